#include "client/ui/VclUtils.h"

#include "core/FormatUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/DateFormat.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

namespace VclUtils {

bool SetValueNoEvent(QWidget* Control, const QString& Text, double Value, int IntValue)
{
    if (!Control)
        return false;
    const QSignalBlocker blocker(Control);
    if (auto* edit = qobject_cast<QLineEdit*>(Control))
        edit->setText(Text);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(Control))
        memo->setPlainText(Text);
    else if (auto* rich = qobject_cast<QTextEdit*>(Control))
        rich->setPlainText(Text);
    else if (auto* spin = qobject_cast<QSpinBox*>(Control))
        spin->setValue(Text.isEmpty() ? IntValue : FormatUtils::TextToIntDef(Text, IntValue));
    else if (auto* dateEdit = qobject_cast<QDateEdit*>(Control))
        dateEdit->setDate(DateFormat::ToQDate(Value));
    else if (auto* timeEdit = qobject_cast<QTimeEdit*>(Control))
        timeEdit->setTime(DateFormat::ToQTime(Value));
    else if (auto* dateTimeEdit = qobject_cast<QDateTimeEdit*>(Control))
        dateTimeEdit->setDateTime(DateFormat::ToQDateTime(Value));
    else if (auto* combo = qobject_cast<QComboBox*>(Control)) {
        if (Text.isEmpty())
            combo->setCurrentIndex(IntValue);
        else {
            const int index = combo->findText(Text);
            if (index >= 0)
                combo->setCurrentIndex(index);
            if (combo->isEditable())
                combo->setEditText(Text);
        }
    } else if (auto* list = qobject_cast<QListWidget*>(Control))
        list->setCurrentRow(IntValue);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(Control))
        slider->setValue(IntValue);
    else {
        // An operator cannot act on this; whoever wrote the call can.
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError,
                                              QStringLiteral("SVNE ist unbekannt! ") +
                                                  QString::fromLatin1(Control->metaObject()->className()));
        return false;
    }
    return true;
}

bool SetTextNoEvent(QWidget* Control, const QString& Text, bool SelectAll)
{
    const bool set = SetValueNoEvent(Control, Text);
    if (set && SelectAll)
        if (auto* edit = qobject_cast<QLineEdit*>(Control))
            edit->selectAll();
    return set;
}

bool SetDateText(QWidget* Control, const QDate& Date)
{
    return SetTextNoEvent(Control, DateFormat::DateToStr(DateFormat::FromQDate(Date)));
}

bool SetTimeText(QWidget* Control, const QTime& Time)
{
    return SetTextNoEvent(Control, Time.toString(QStringLiteral("hh:mm")));
}

void SetNumericText(QLineEdit* Edit, const QString& Text, bool EmptyWhenEmpty, int Decimals)
{
    if (!Edit)
        return;
    if (EmptyWhenEmpty && Text.isEmpty()) {
        SetTextNoEvent(Edit, QString());
        return;
    }
    QString kept;
    for (QChar c : Text)
        if (QStringLiteral("0123456789,.+-").contains(c))
            kept.append(c);
    const double value = FormatUtils::TextToFloatDef(kept, 0);
    SetTextNoEvent(Edit, Decimals < 0 ? FormatUtils::FloatToTextDigits(0, 20, true, value)
                                      : FormatUtils::FloatToTextDigits(0, Decimals, false, value));
}

void SetNumericValue(QLineEdit* Edit, double Value, bool EmptyWhenEmpty, int Decimals)
{
    if (EmptyWhenEmpty && Value == 0) {
        SetTextNoEvent(Edit, QString());
        return;
    }
    SetNumericText(Edit, FormatUtils::FloatToTextDigits(0, 10, true, Value), EmptyWhenEmpty, Decimals);
}

namespace {

bool HoldsName(const QObject* Form, const QString& Name)
{
    if (!Form)
        return false;
    if (Form->objectName().compare(Name, Qt::CaseInsensitive) == 0)
        return true;
    for (const QObject* child : Form->findChildren<QObject*>())
        if (child->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString MakeNewComponentIncName(const QObject* Form, const QString& Name)
{
    for (int i = 1;; ++i) {
        const QString candidate = Name + QString::number(i);
        if (!HoldsName(Form, candidate))
            return candidate;
    }
}

bool IsNewComponentNameOk(const QObject* Form, const QString& Name, QString* ErrorText)
{
    if (!Form || Name.isEmpty() || !HoldsName(Form, Name))
        return true;
    if (ErrorText)
        *ErrorText = QStringLiteral("Dieser Name ist bereits vergeben!");
    return false;
}

void SetPageControlActivePageIndex(QTabWidget* Tabs, int Index)
{
    if (Tabs)
        Tabs->setCurrentIndex(Index < 0 || Index >= Tabs->count() ? 0 : Index);
}

void ChangeListItem(QStringList& List, int Index, const QString& Value)
{
    if (Index >= 0 && Index < List.size())
        List[Index] = Value;
}

void DisableAllTimer(QObject* Form)
{
    if (Form)
        for (QTimer* timer : Form->findChildren<QTimer*>())
            timer->stop();
}

void DeadFocus()
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

bool NextFocusControl(QWidget* Form, bool Previous)
{
    if (!Form)
        return false;
    QWidget* start = Form->focusWidget() ? Form->focusWidget() : Form;
    QWidget* next = start;
    do {
        next = Previous ? next->previousInFocusChain() : next->nextInFocusChain();
        if (next != Form && Form->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
            next->isEnabled() && next->isVisibleTo(Form) && !next->focusProxy()) {
            next->setFocus(Previous ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
    } while (next != start);
    return false;
}

namespace {

// Focuses a hidden edit on the form and drops it: the focused control loses
// the focus as it would to a click elsewhere. Returns the control.
QWidget* TakeFocus(QWidget* Form)
{
    QWidget* focused = Form->focusWidget();
    auto* sink = new QLineEdit(Form);
    sink->setGeometry(-10, -10, 5, 5);
    sink->show();
    sink->setFocus(Qt::OtherFocusReason);
    // Cleared first: a deleted focus widget would pass the focus on.
    sink->clearFocus();
    delete sink;
    return focused;
}

} // namespace

void ReFocus(QWidget* Form)
{
    if (!Form)
        return;
    const QPointer<QWidget> focused = TakeFocus(Form);
    if (focused && focused->isEnabled() && focused->isVisibleTo(Form) &&
        focused->focusPolicy() != Qt::NoFocus)
        focused->setFocus(Qt::OtherFocusReason);
}

void ReFocusEx(QWidget* Form)
{
    if (Form)
        TakeFocus(Form);
}

bool GetVclFormAndControlOfPoint(QWidget*& Form, QWidget*& Control, const QPoint& GlobalPos)
{
    Form = nullptr;
    Control = nullptr;
    QWidget* hit = QApplication::widgetAt(GlobalPos);
    if (!hit)
        return false;
    Form = hit->window();
    Control = hit == Form ? nullptr : hit;
    return true;
}

void SetLookupItemIndex(TLookupEdit& Lookup, int Index)
{
    if (Index < 0 || Index >= Lookup.Items.size()) {
        Lookup.ItemIndex = Index;
        return;
    }
    const QStringList parts = Lookup.Items.at(Index).split(QLatin1Char('|'));
    if (parts.size() < 6 || parts.at(5) != QLatin1String("0"))
        return;
    Lookup.ItemIndex = Index;
    if (Lookup.NoText || !Lookup.Edit)
        return;
    const bool detail = parts.at(1).size() > 0 && !Lookup.FirstPartOnly;
    SetTextNoEvent(Lookup.Edit, detail ? parts.at(0) + QLatin1Char('|') + parts.at(1) : parts.at(0));
}

int ObjectCount(const QWidget* Control)
{
    return Control ? int(Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()) : 0;
}

} // namespace VclUtils
