/*
 * Finds the active window and resizes it to a width and height typed in by the user; the queries
 * about inner windows return fixed answers.
 */
#include "client/ui/ScreenUtils.h"

#include <QApplication>
#include <QInputDialog>
#include <QWidget>

namespace ScreenUtils {

QWidget* ActiveForm()
{
    return QApplication::activeWindow();
}

void SetFormSize(QWidget* Form, int Width, int Height)
{
    if (!Form)
        return;
    // With the old limits in place, resize would clamp the new size to them.
    Form->setMinimumSize(0, 0);
    Form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Form->resize(Width, Height);
}

void SetActiveFormPosition()
{
    // Taken once before the dialogs, since an open dialog becomes the active window itself.
    QWidget* form = ActiveForm();
    if (!form)
        return;
    bool ok = false;
    const int width = QInputDialog::getInt(form, QStringLiteral("Width"), QStringLiteral("Width"),
                                           form->width(), 0, QWIDGETSIZE_MAX, 1, &ok);
    if (!ok)
        return;
    const int height = QInputDialog::getInt(form, QStringLiteral("Height"), QStringLiteral("Height"),
                                            form->height(), 0, QWIDGETSIZE_MAX, 1, &ok);
    if (ok)
        SetFormSize(form, width, height);
}

QWidget* GetMDIChildren(int)
{
    return nullptr;
}

int MDIChildCount()
{
    return 0;
}

bool IsPickerFromParent(const QWidget*)
{
    return false;
}

} // namespace ScreenUtils
