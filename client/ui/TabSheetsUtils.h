#pragma once
// A tab set of drawn tab buttons over pages. Initialising selects the first
// tab; a click on a tab reports a change even when the tab is active already
// (the service view reads its tab again then). Buttons line up from the left,
// or from the right edge with the last tab rightmost.
#include "core/ColorUtilsFMX.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class TButtonControl;
namespace MyControlsUtils {
class TScrollBox;
}

struct TTabSheet
{
    QString Caption;
    int ButtonWidth = 100;
    bool TabVisible = true;
    QPointer<TButtonControl> TabButton;
    QPointer<QWidget> Page;
    // With the set's WithScrollBox: the scroll box on the page.
    QPointer<MyControlsUtils::TScrollBox> ScrollBox;

    // The page's visibility; false before the page exists.
    bool Visible() const;
    void SetVisible(bool Value);
};

class TTabSheets : public QObject
{
    Q_OBJECT

public:
    enum class TButtonAlign { Left, Right };
    static constexpr TAlphaColor TabSheetColor = 0xFFF3F3F3;

    // Buttons go into ButtonsParent along its bottom, pages fill PagesParent.
    TTabSheets(QWidget* ButtonsParent, QWidget* PagesParent);
    ~TTabSheets() override;

    TTabSheet* Add(const QString& Caption, int ButtonWidth = 0);
    int Count() const { return int(FSheets.size()); }
    TTabSheet* Sheet(int Index) const;
    // Builds the buttons and pages of the visible tabs and selects the first.
    void InitialisizeTabButtons();
    void SetTabVisible(TTabSheet* Sheet, bool Visible);

    int TabIndex() const { return FTabIndex; }
    // An index out of range is ignored.
    void SetTabIndex(int Value);
    TTabSheet* SelectedTabSheet() const;
    TTabSheet* LastVisibleTabSheet() const;

    // Shows the buttons of the tabs that may show (the active one open) or
    // hides all buttons; the pages stay as they are.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    TButtonAlign ButtonAlign = TButtonAlign::Left;
    int ButtonWidth = 100;
    int ButtonHeight = 24;
    int LeftDistance = 1;
    int RightDistance = 60;
    // Each page gets a scroll box at (100, 100) that reaches to 50 pixels
    // short of the page's right edge; a press on it closes any popup.
    bool WithScrollBox = false;

signals:
    void Changed(TTabSheets* Sender);

private:
    void Arrange();
    void Select(int Index);
    QPointer<QWidget> FButtonsParent;
    QPointer<QWidget> FPagesParent;
    std::vector<std::unique_ptr<TTabSheet>> FSheets;
    int FTabIndex = -1;
    bool FVisible = true;
};
