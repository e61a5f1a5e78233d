#pragma once
// Placement of the main window and the edit windows, the house fonts of a
// form's controls, and the bottom button bar of a dialog.
#include <QColor>
#include <QGuiApplication>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>

class QWidget;
class TActionEx;
class TApplicationFonts;

namespace FormManagerUtils {

// Centres the window on its screen (the primary screen before it is shown),
// moved by the offsets; a window larger than the screen keeps its top-left
// corner on the screen instead of going off its left or top edge.
void CenterFormFromScreen(QWidget* Form, int XOffset = 0, int YOffset = 0);

// Centres the window over the main form's outer frame (CenterForm) or its
// client area (CenterFormFromMainForm), moved by the offsets. Without a main
// form the window's parent window serves; without either it is centred on
// the screen.
void CenterForm(QWidget* Form, const QWidget* MainForm, int XOffset = 0, int YOffset = 0);
void CenterFormFromMainForm(QWidget* Form, const QWidget* MainForm, int XOffset = 0, int YOffset = 0);

// The first top-level window of the class or of a class derived from it;
// nullptr when there is none.
QWidget* FindForm(const QMetaObject& FormClass);
template <class T> T* FindForm()
{
    return static_cast<T*>(FindForm(T::staticMetaObject));
}

// Gives every control of the form its house font: labels and group boxes the
// label font, buttons the button font, all other controls the edit font.
// Controls named "HelpWindow" and tree or table lists keep theirs.
void SetDefaultFormDesign(QWidget* Form, const TApplicationFonts& Fonts);
// Makes the texts of the form's edits, combo boxes, text and date edits bold.
void SetControlsBold(QWidget* Form);

// True for a window shown modally; false for none.
bool IsModal(const QWidget* Form);

// Ctrl+Tab: from the focused control up to the first tab widget with more
// than one page, the next page (the previous one with Shift; both wrap
// around). Else, when the active window stays on top, the next (previous)
// visible window of the application is activated. True when either was done.
bool HandleStrgTab(Qt::KeyboardModifiers Modifiers = QGuiApplication::queryKeyboardModifiers());

// How a window sits among the others. This client has no MDI frame: a form
// that would become an MDI child stays a window of its own.
enum class TFormStyle { Normal, StayOnTop };
TFormStyle FormStyle(const QWidget* Form);
// A stay-on-top window is a sizeable tool window above the others. The
// window keeps its place and size, and is shown again when it was shown.
void SetFormStyle(QWidget* Form, TFormStyle Style);
// Reads "StayOnTop" (default false) from the form's ini file (named after the
// form, or IniFileName) and makes the window stay on top when it is set.
// A file that cannot be read leaves the window as it is.
void CheckStayOnTopMode(QWidget* Form, bool Local, const QString& IniFileName = {});
// StayOnTop: the window stays on top. ElseMDI asks for an MDI child, which
// this client cannot have (CheckCanMDI): the window stays as it is.
void CheckStayOnTopModeEx(QWidget* Form, bool StayOnTop, bool ElseMDI);
// Whether the form can be an MDI child: never here, there is no MDI frame.
// The form, which is then no MDI child, keeps its style.
bool CheckCanMDI(QWidget* Form, TFormStyle AlternateFormStyle);
// Stay-on-top windows become normal ones and the others stay on top, in the
// same place and size.
void ToggleWindowFormStyle(QWidget* Form);
// Gives the form the background colour; without an MDI client area that is
// all there is to paint.
void SetMDIMainFormColor(QWidget* Form, const QColor& Color);

// Widens each control to its parent's width less its left edge and
// DefaultLeftBorder, or, for a control near the left edge (Left <= 20) that
// already fills its parent (width above parent width - 52), to the parent's
// width less twice its left edge. StretchGraficControls does the same with
// the limits 16 (Left < 16) and 42. A control without parent ends the work.
void StretchControls(const QList<QWidget*>& Controls, int DefaultLeftBorder);
void StretchGraficControls(const QList<QWidget*>& Controls, int DefaultLeftBorder);

// Called with the action whose entry the operator toggled in the bar's menu,
// or with nullptr for the menu's "Standardschaltflächen".
using TBottomBarMenuEvent = std::function<void(TActionEx* Action)>;

// The bottom button bar of a dialog: one button per action (the given ones,
// else every TActionEx of the form), 41 high along the form's lower edge,
// 12 in from the sides. Closing, cancelling and taking ("actClose",
// "actCancel", "actTake"), the quick help ("actQuickHelp", 20 wide) and
// actions tagged 99 line up from the right edge leftwards; the others from
// the left, 96 wide (18 less without icon; the right-hand ones 8 wider; any
// caption that would not fit widens its button); a
// nullptr in Actions leaves a gap. With ShowDefaultButtons the actions shown
// by default appear (the others are marked not shown), else the ones marked
// shown. With OnMenu the bar's context menu lists the actions that may be
// shown, checked when shown. MoveTopComponent, when given, fills the form
// above the bar. An existing bar (ExistParent) is emptied and reused.
QWidget* CreateFormControlCenterGroupBox(QWidget* Form, const QList<TActionEx*>& Actions,
                                         QWidget* MoveTopComponent = nullptr, QWidget* ExistParent = nullptr,
                                         TBottomBarMenuEvent OnMenu = {}, bool ShowDefaultButtons = false);

} // namespace FormManagerUtils
