#pragma once
// The page bar at the left edge of the main form: a header button, the top
// buttons from the top down and the bottom buttons from the bottom up. A
// button with sub-buttons opens them in its place (20 narrower, 20 further
// right) and the arrow leads back. The selected button keeps the mouse-over
// colour. Once a button has been selected, the one selected before fades back
// to the button colour and all others take the bar's colour until the mouse
// has passed over them, which leaves them in the button colour.
#include "core/ColorUtilsFMX.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class TMainBar;
class TMainButtonControl;

struct TMainButton
{
    QByteArray ID;
    QString Caption;
    QString Hint;
    int Height = 50;
    bool Visible = true;
    bool Active = false;
    // What the button shows when it is neither selected nor under the mouse.
    TAlphaColor Fill = 0;
    std::vector<std::unique_ptr<TMainButton>> MainButtons;
    TMainButton* Parent = nullptr;

    TMainButton* Add(const QByteArray& ID, const QString& Caption, int Height = 50);
    QPointer<TMainButtonControl> Control;
    QPointer<QWidget> Line;
};

// A new button at the end of Buttons.
TMainButton* AppendMainButton(std::vector<std::unique_ptr<TMainButton>>& Buttons, const QByteArray& ID,
                              const QString& Caption, int Height, TMainButton* Parent = nullptr);

class TMainBar : public QWidget
{
    Q_OBJECT

public:
    TMainBar(QWidget* Parent, int Width, TAlphaColor Color, TAlphaColor ButtonColor,
             TAlphaColor MouseOverColor, TAlphaColor LineColor);
    ~TMainBar() override;

    TMainButton& HeaderMainButton() { return FHeader; }
    TMainButton* AddButton(const QByteArray& ID, const QString& Caption, int Height = 50);
    TMainButton* AddBottomButton(const QByteArray& ID, const QString& Caption, int Height = 50);

    // Builds the buttons and selects the button of the page shown now (none
    // for an empty or unknown identifier).
    void InitialisizeButtons(const QByteArray& ShownID = {});
    void Draw();
    void SetSelectedButton(TMainButton* Button);
    TMainButton* SelectedButton() const;
    // One level back; at the top level only the selection is cleared.
    void SwitchToFirstLevel();
    // A button of any level by identifier, ignoring case.
    TMainButton* ButtonOfID(const QByteArray& ID);
    // The first button of the bar's buttons and their sub-buttons, depth
    // first, whose caption is Caption ignoring case; nullptr when none is.
    TMainButton* SearchButton(const QString& Caption) const;

    int MenuLevel() const { return FMenuLevel; }
    QWidget* Dart() const { return FDart; }

    TAlphaColor Color;
    TAlphaColor ButtonColor;
    TAlphaColor MouseOverColor;
    TAlphaColor LineColor;
    int ButtonLeftOffset = 0;
    int ButtonWidth;
    int ButtonDistance = 1;
    QString FontName = QStringLiteral("Verdana");
    int FontSize = 13;
    TAlphaColor FontColor = 0xFFFFFFFF;

signals:
    // A button without sub-buttons was clicked: show its page.
    void Executed(TMainBar* Sender, TMainButton* Button);
    // The arrow led back a level.
    void DartExecuted(TMainBar* Sender);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    friend class TMainButtonControl;
    void Initialise(TMainButton& Button);
    void Clicked(TMainButton* Button);
    void Arrange(const std::vector<std::unique_ptr<TMainButton>>& Buttons);
    void HideAll(TMainButton& Button);

    TMainButton FHeader;
    std::vector<std::unique_ptr<TMainButton>> FMainButtons;
    std::vector<std::unique_ptr<TMainButton>> FBottomButtons;
    TMainButton* FParentMainButton = nullptr;
    TMainButton* FSelected = nullptr;
    int FMenuLevel = 0;
    QWidget* FDart;
};

// The drawn button of the bar.
class TMainButtonControl : public QWidget
{
    Q_OBJECT

public:
    TMainButtonControl(TMainBar* Bar, TMainButton* Button);
    TAlphaColor CurrentFill() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    TMainBar* FBar;
    TMainButton* FButton;
    bool FHover = false;
};
