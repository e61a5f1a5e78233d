/*
 * Keeps a list of tabs and builds, for each one allowed to show, a drawn button in one parent and
 * a page in another. Add only records a tab; InitialisizeTabButtons makes the widgets, so it has
 * to run after the Add calls, and again after a later one. Clicks and SetTabIndex both end in
 * Select, which stores the index, opens that tab's button and page, closes the others and reports
 * Changed. Arrange places the buttons again after a build or a change of a tab's visibility.
 */
#include "client/ui/TabSheetsUtils.h"

#include "client/ui/FMXDefines.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OrvelControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"

#include <QVBoxLayout>

TTabSheets::TTabSheets(QWidget* ButtonsParent, QWidget* PagesParent)
    : QObject(ButtonsParent), FButtonsParent(ButtonsParent), FPagesParent(PagesParent)
{
    // Pages are added through this layout later, so one must exist; a layout the parent brings
    // along is kept.
    if (FPagesParent && !FPagesParent->layout()) {
        auto* layout = new QVBoxLayout(FPagesParent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
}

TTabSheets::~TTabSheets()
{
    // The widgets are not children of this object, so they are deleted here; the QPointers are
    // null for those a parent has destroyed already.
    for (const auto& sheet : FSheets) {
        delete sheet->TabButton;
        delete sheet->Page;
    }
}

TTabSheet* TTabSheets::Add(const QString& Caption, int Width)
{
    auto sheet = std::make_unique<TTabSheet>();
    sheet->Caption = Caption;
    sheet->ButtonWidth = Width > 0 ? Width : ButtonWidth;
    FSheets.push_back(std::move(sheet));
    // The sheet lives on the heap, so this pointer stays valid while the vector grows.
    return FSheets.back().get();
}

TTabSheet* TTabSheets::Sheet(int Index) const
{
    return Index >= 0 && Index < Count() ? FSheets[size_t(Index)].get() : nullptr;
}

void TTabSheets::InitialisizeTabButtons()
{
    for (size_t i = 0; i < FSheets.size(); ++i) {
        TTabSheet& sheet = *FSheets[i];
        // A repeated call starts afresh; deleting clears the QPointers, so a tab that may not show
        // ends up without button and page.
        delete sheet.TabButton;
        delete sheet.Page;
        if (!sheet.TabVisible || !FButtonsParent || !FPagesParent)
            continue;
        const int index = int(i);
        sheet.TabButton = new TButtonControl(
            FButtonsParent, 0, 0, sheet.ButtonWidth, ButtonHeight, sheet.Caption, TabSheetColor, 0xFFF0FFFF,
            0xFF000000, QStringLiteral("Verdana"), 12, false, [this, index](TButtonControl*) {
                // The active tab again is a change too.
                {
                    // Select emits Changed itself; with that one blocked, a click gives exactly
                    // one signal, sent once the blocker is gone.
                    const QSignalBlocker blocker(this);
                    Select(index);
                }
                emit Changed(this);
            });
        sheet.TabButton->show();
        auto* page = new QWidget(FPagesParent);
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, MyControlsUtils::ToColor(TabSheetColor));
        page->setPalette(palette);
        page->hide();
        FPagesParent->layout()->addWidget(page);
        sheet.Page = page;
        if (WithScrollBox) {
            const QSize size = FPagesParent->size();
            sheet.ScrollBox =
                MyControlsUtils::CreateScrollBox(page, 100, 100, size.width() - 150, size.height() - 100,
                                                 [](MyControlsUtils::TScrollBox*, QMouseEvent*) {
                                                     OrvelControlsUtils::GlobalHelpControl()->MouseDown();
                                                 });
        }
    }
    FTabIndex = -1;
    Arrange();
    if (!FSheets.empty())
        SetTabIndex(0);
}

void TTabSheets::Arrange()
{
    if (!FButtonsParent)
        return;
    const int top = FButtonsParent->height() - ButtonHeight;
    if (ButtonAlign == TButtonAlign::Left) {
        int x = LeftDistance;
        for (const auto& sheet : FSheets)
            if (sheet->TabVisible && sheet->TabButton) {
                sheet->TabButton->move(x, top);
                x += sheet->ButtonWidth;
            }
        return;
    }
    // Filled from the last tab backwards: with a parent 500 wide, RightDistance 60 and two tabs of
    // 100, the last one starts at 340 and the first at 240.
    int right = FButtonsParent->width() - RightDistance;
    for (auto it = FSheets.rbegin(); it != FSheets.rend(); ++it)
        if ((*it)->TabVisible && (*it)->TabButton) {
            right -= (*it)->ButtonWidth;
            (*it)->TabButton->move(right, top);
        }
}

void TTabSheets::SetTabVisible(TTabSheet* Sheet, bool Visible)
{
    if (!Sheet)
        return;
    Sheet->TabVisible = Visible;
    if (Sheet->TabButton)
        Sheet->TabButton->setVisible(Visible);
    Arrange();
}

bool TTabSheet::Visible() const
{
    // isHidden tells whether the page itself was hidden, so the open page counts as visible even
    // while its window is not on screen.
    return Page && !Page->isHidden();
}

void TTabSheet::SetVisible(bool Value)
{
    if (Page)
        Page->setVisible(Value);
}

void TTabSheets::SetVisible(bool Value)
{
    FVisible = Value;
    for (size_t i = 0; i < FSheets.size(); ++i) {
        TButtonControl* button = FSheets[i]->TabButton;
        if (!button)
            continue;
        // FTabIndex is left alone, so showing the buttons again opens the same tab as before.
        const bool shown = Value && FSheets[i]->TabVisible;
        button->TabEffect(shown && int(i) == FTabIndex, FMXDefines::LineColor);
        button->setVisible(shown);
    }
}

void TTabSheets::Select(int Index)
{
    FTabIndex = Index;
    for (size_t i = 0; i < FSheets.size(); ++i) {
        const bool active = int(i) == Index;
        if (FSheets[i]->TabButton)
            FSheets[i]->TabButton->TabEffect(active, FMXDefines::LineColor);
        if (FSheets[i]->Page)
            FSheets[i]->Page->setVisible(active);
    }
    emit Changed(this);
}

void TTabSheets::SetTabIndex(int Value)
{
    if (Value < 0 || Value >= Count())
        return;
    Select(Value);
}

TTabSheet* TTabSheets::SelectedTabSheet() const
{
    return Sheet(FTabIndex);
}

TTabSheet* TTabSheets::LastVisibleTabSheet() const
{
    for (auto it = FSheets.rbegin(); it != FSheets.rend(); ++it)
        if ((*it)->TabVisible)
            return it->get();
    return nullptr;
}
