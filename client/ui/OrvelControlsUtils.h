#pragma once
// The popups of the client's screens and the call that closes all of them.
// Every view and editor closes all popups before it opens one of its own, so
// at most one is open at a time. An open popup also closes on a mouse press
// anywhere outside it and on Escape, wherever the focus is: a list opened by
// its arrow holds no focus that could tell it the operator went on.
#include "core/ColorUtilsFMX.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QListWidgetItem;
class QMouseEvent;
class QWidget;
class THintControl;
class TListPanel;

// A drop-down menu of rows in its parent (the main menu of the hosted main
// form): it opens at the mouse, as tall as its rows up to MaxItems rows.
class TFMXPopupMenu : public QObject
{
    Q_OBJECT

public:
    using TOnClick = std::function<void(QListWidgetItem*)>;

    TFMXPopupMenu(QWidget* Parent, bool WithShadow, const QString& FontFamily = {}, int FontSize = 0);
    ~TFMXPopupMenu() override;

    // A row of ItemHeight with the caption at (X, Y) and, when given, the
    // image file at (2, 4).
    QListWidgetItem* AddItem(int X, int Y, const QString& Caption, const QByteArray& ID, int Tag,
                             TOnClick OnClick, const QString& ImageFileName = {});
    // The same row without label and image.
    QListWidgetItem* AddItemSmall(const QString& Caption, const QByteArray& ID, int Tag, TOnClick OnClick);
    void Clear();
    int Count() const;

    // Opens at the mouse, moved by OffsetX and OffsetY.
    void Popup();
    // Opens with its left edge at X and its top at the mouse.
    void ChildPopup(int X);
    bool Visible() const;
    void SetVisible(bool Value);
    TListPanel* ListPanel() const;

    int ItemHeight = 30;
    int MaxItems = 16;
    int OffsetX = 0;
    int OffsetY = 0;

private:
    void Open(int Left, int Top, int Height);

    QPointer<QWidget> FParent;
    QPointer<TListPanel> FList;
    QString FFamily;
    int FSize;
    QHash<QListWidgetItem*, TOnClick> FClicks;
};

// Closes a popup on a click into the widgets it watches (the backgrounds
// and scroll boxes of views and editors), and, while a popup is open, on any
// mouse press outside it and on Escape.
class TOrvelHelpControl : public QObject
{
    Q_OBJECT

public:
    void Click();
    void MouseDown();
    // A press on the widget (the background of a view, a scroll box) closes
    // all popups unless it lands in one of them.
    void Watch(QWidget* Widget);
    // Called when a popup opens: until all are closed, presses outside them
    // and Escape close them.
    void PopupOpened();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool FWatchingApplication = false;
};

namespace OrvelControlsUtils {

// The popups the hosted main form creates; each may be nullptr.
extern QPointer<TFMXPopupMenu> GlobalFMXPopupMenu;
extern QPointer<TFMXPopupMenu> GlobalFMXPopupMenu2;
extern QPointer<THintControl> GlobalHintControl;

TOrvelHelpControl* GlobalHelpControl();

// Closes the two popup menus, the hint, the open combo list and the shown
// drop-down.
void CloseAllPopups();
// Whether any of them is open.
bool AnyPopupOpen();
// Whether the widget is part of an open popup (its list, its edit line).
bool IsInOpenPopup(const QWidget* Widget);
// Whether an open popup lies in the window.
bool IsPopupWindow(const QWidget* Window);

} // namespace OrvelControlsUtils
