#pragma once
// The tool bar at the top of every list view and editor: drawn buttons with
// an icon over the caption, laid out from the left as they are added, and
// right-aligned buttons that OnResize lines up from the right: the last one
// added rightmost, each one before it to its left by its own width. In a
// narrow window the left run moves left towards MinX rather than under the
// right-aligned buttons, and when even that leaves too little room the whole
// bar goes to a row of its own below, from WrapX; the page puts what lies
// below the bar under its bottom.
#include "core/ColorUtilsFMX.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class TButtonControl;

class TToolBarEx
{
public:
    using TOnClick = std::function<void(TButtonControl*)>;

    TToolBarEx(QWidget* Parent, TOnClick OnClick);

    // A button at RunX (left-aligned ones stay there); an ExtraWidth above 1
    // is its width instead of ButtonWidth.
    TButtonControl* Add(const QString& Caption, const QIcon& Icon, bool RightAlign, const QString& Hint = {},
                        int ExtraWidth = 0);
    // Lines the right-aligned buttons up: the last one added starts at
    // RightBegin, each earlier one ends Gap before the next one starts.
    // RunX stays: a left-aligned button added later joins the left run.
    // Returns the bar's bottom.
    int OnResize(int RightBegin);
    void Reset();

    int ButtonWidth = 84;
    int ButtonHeight = 48;
    int DeltaX = 94;
    static constexpr int Gap = 10;
    TAlphaColor FrameColor = 0xFFF3F3F3;
    TAlphaColor FrameColorOver = 0xFFFFFFFF;
    int RunX = 10;
    int Y = 12;
    // How far left the left run may move to make room (-1: it stays where
    // it was added), and where the bar's own row starts (-1: it never wraps).
    int MinX = -1;
    int WrapX = -1;
    QString FontName = QStringLiteral("Calibri");
    int FontSize = 14;

private:
    struct TToolButton
    {
        QPointer<TButtonControl> Button;
        bool RightAlign = false;
        // Where it was added: the left run's place while there is room.
        int HomeX = 0;
    };
    QPointer<QWidget> FParent;
    TOnClick FOnClick;
    QList<TToolButton> FButtons;
};
