#include "client/ui/ShowWartenFrm.h"

#include <QLabel>
#include <QPointer>

TfrmShowWarten::TfrmShowWarten(QWidget* Parent, const QString& Text) : TCardForm(Parent, Text)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

namespace ShowWartenFrm {

namespace {

// The parent may take the notice with it; the pointer then clears itself.
QPointer<TfrmShowWarten> Shown;

} // namespace

void ShowWarten(const QString& Text, QWidget* Parent)
{
    if (Shown) {
        Shown->Label()->setText(Text);
        return;
    }
    Shown = new TfrmShowWarten(Parent, Text);
    Shown->show();
}

void HideWarten()
{
    if (Shown)
        Shown->close();
    Shown = nullptr;
}

void ToggleWarten(const QString& Text, QWidget* Parent)
{
    if (Shown)
        HideWarten();
    else
        ShowWarten(Text, Parent);
}

TfrmShowWarten* Warten()
{
    return Shown;
}

} // namespace ShowWartenFrm
