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

int ObjectCount(const QWidget* Control)
{
    return Control ? int(Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()) : 0;
}

} // namespace VclUtils
