#pragma once
// Small routines for forms: setting a control's value without firing its change
// signals (so that code can fill a form without triggering its own handlers),
// numeric edit texts, free object names, tab pages, timers and focus.
#include <QCursor>
#include <QDate>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>

class QLineEdit;
class QObject;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace VclUtils {

// Sets the control's value by its class with its signals blocked:
//   QLineEdit, QPlainTextEdit, QTextEdit      text := Text
//   QSpinBox                                  Text read as number when given, else IntValue
//   QDateEdit / QTimeEdit / QDateTimeEdit     the day / time of day / both of the day count Value
//   QComboBox                                 with Text: the item of that text and the text;
//                                             without: item index := IntValue
//   QListWidget                               current row := IntValue
//   QAbstractSlider (scroll bars, sliders)    value := IntValue
// Another class changes nothing and gives the ptError entry "SVNE ist unbekannt! "
// followed by its class name; the result is then false.
bool SetValueNoEvent(QWidget* Control, const QString& Text, double Value = 0, int IntValue = 0);
// SetValueNoEvent with the text; SelectAll then selects an edit's whole text.
bool SetTextNoEvent(QWidget* Control, const QString& Text, bool SelectAll = false);
// The date in the short date format, the time as "hh:mm".
bool SetDateText(QWidget* Control, const QDate& Date);
bool SetTimeText(QWidget* Control, const QTime& Time);

// The text of a numeric edit: with EmptyWhenEmpty an empty Text stays empty;
// otherwise Text is kept to "0123456789,.+-", read as a number (0 when it is
// none) and written with Decimals decimals, or with -1 with up to 20 and no
// trailing zeros. Signals stay blocked.
void SetNumericText(QLineEdit* Edit, const QString& Text, bool EmptyWhenEmpty, int Decimals = -1);
// The same for a number: with EmptyWhenEmpty a 0 gives an empty text.
void SetNumericValue(QLineEdit* Edit, double Value, bool EmptyWhenEmpty, int Decimals = -1);

// Name followed by 1, 2, ...: the first that no object of the form holds.
QString MakeNewComponentIncName(const QObject* Form, const QString& Name);
// The same search: ComponentName followed by the first number from 1 on that
// no object of the form holds.
QString CreateObjectName(const QObject* Form, const QString& ComponentName);
// True when no object of the form is called Name (or either is empty);
// otherwise false and ErrorText "Dieser Name ist bereits vergeben!".
bool IsNewComponentNameOk(const QObject* Form, const QString& Name, QString* ErrorText = nullptr);

// An index outside the pages selects the first page.
void SetPageControlActivePageIndex(QTabWidget* Tabs, int Index);
// Replaces the entry when the index lies within the list.
void ChangeListItem(QStringList& List, int Index, const QString& Value);
// Stops every timer among the form's objects.
void DisableAllTimer(QObject* Form);
// Takes the focus from whatever control of the active window holds it.
void DeadFocus();
// Moves the focus of the form to its next control in tab order (Previous:
// to the one before), as Tab and Shift+Tab do; false when no control of the
// form can take it.
bool NextFocusControl(QWidget* Form, bool Previous = false);
// Takes the focus away from the form's focused control and gives it back,
// so that the control finishes its input (an edit reports its change); the
// focus stays away when the control can no longer take it (ReFocusEx:
// always).
void ReFocus(QWidget* Form);
void ReFocusEx(QWidget* Form);

// The window and the control in it under the point (the mouse by default);
// Control is nullptr when the point is on the window's own background.
// False, with both nullptr, when no window of the program is there.
bool GetVclFormAndControlOfPoint(QWidget*& Form, QWidget*& Control, const QPoint& GlobalPos = QCursor::pos());

// A lookup edit: its items are records of six parts separated by "|"
// (text, detail, ..., and a sixth part "0" for a record that may be chosen).
struct TLookupEdit
{
    QLineEdit* Edit = nullptr;
    QStringList Items;
    int ItemIndex = -1;
    // The edit's text is left as it is.
    bool NoText = false;
    // The edit shows the first part only, not "text|detail".
    bool FirstPartOnly = false;
};
// Chooses the record: an index outside the items is only stored; a record
// whose sixth part is not "0" is not taken; otherwise the index is stored
// and the edit shows the record's text (with its detail after "|" when it
// has one), without reporting a change.
void SetLookupItemIndex(TLookupEdit& Lookup, int Index);
// The number of child widgets of a widget.
int ObjectCount(const QWidget* Control);

// An object and its named children as text, one block per object:
//   object Name: QLineEdit
//     text = 'Zeile'#13#10'zwei'
//     maxLength = 20
//   end
//     alignment = 130
//     geometry = (30, 40, 120, 24)
// Properties are the stored and writable numbers, texts, enumerations, flags
// (as their number) and geometries (rectangles, sizes and points as numbers
// in brackets), where they differ from a new object of the class; texts are
// quoted with '' for a quote and #n for a control character. Children of classes StringToComponent cannot
// make are left out.
QString ComponentToString(const QObject* Component);
// A new object (owned by the caller, no parent) with its children from that
// text. Widgets, the common input controls, labels, buttons, frames and
// timers can be made; an unknown class, a property the class does not take
// or a malformed line gives nullptr and a ptError entry naming the line.
std::unique_ptr<QObject> StringToComponent(const QString& Value);

// Where the control's origin lies in its window's client area; a null point
// without a control.
QPoint GetScreenClient(const QWidget* Control);
// The rich edit's content in its rich text form (HTML); empty without one.
QString CopyRichEditTextToString(const QTextEdit* RichEdit);

} // namespace VclUtils
