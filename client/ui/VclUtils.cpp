/*
 * Helpers for setting values in controls without firing their signals, for finding free object
 * names, for moving the focus, and for turning a tree of objects into text and back. The setters
 * for text, dates and numbers all end in SetValueNoEvent, which picks the right call by the
 * control's class. For the text form, WriteComponent and StringToComponent share the class table
 * of Makers and the choice made by StreamForm, so a change to either affects writing and reading
 * alike. Reading and writing properties needs PropMannagerUtils::PropManager to be set, as it is
 * used without a test; ProtocolManager may be null.
 */
#include "client/ui/VclUtils.h"

#include "core/FormatUtils.h"
#include "core/PropMannagerUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/DateFormat.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <optional>

namespace VclUtils {

// Which argument counts depends on the class: Text for edits, Value for date and time fields,
// IntValue for lists and sliders; spin and combo boxes use Text and fall back to IntValue. The
// order of the tests matters: QDateEdit and QTimeEdit derive from QDateTimeEdit and must be tried
// before it. A class not handled here, QCheckBox for one, is reported and gives false.
bool SetValueNoEvent(QWidget* Control, const QString& Text, double Value, int IntValue)
{
    if (!Control)
        return false;
    // Blocks until the function returns and then restores the earlier state, so a caller that had
    // already blocked the signals keeps them blocked.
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
            // The match is exact, including case. A text that is not in the list leaves a fixed
            // combo box on its old item, and the result is still true; an editable one shows the
            // text anyway.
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

// SelectAll has an effect on a QLineEdit; other controls ignore it, and the result stays that of
// setting the text.
bool SetTextNoEvent(QWidget* Control, const QString& Text, bool SelectAll)
{
    const bool set = SetValueNoEvent(Control, Text);
    if (set && SelectAll)
        if (auto* edit = qobject_cast<QLineEdit*>(Control))
            edit->selectAll();
    return set;
}

// For controls that show text: the date is passed as Text, while a QDateEdit takes its date from
// Value.
bool SetDateText(QWidget* Control, const QDate& Date)
{
    return SetTextNoEvent(Control, DateFormat::DateToStr(DateFormat::FromQDate(Date)));
}

bool SetTimeText(QWidget* Control, const QTime& Time)
{
    return SetTextNoEvent(Control, Time.toString(QStringLiteral("hh:mm")));
}

// Characters that cannot belong to a number are dropped first, so "12,5 kg" is read as "12,5".
// What still cannot be read counts as 0. With EmptyWhenEmpty an empty text clears the field
// instead of showing 0.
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
    // A negative Decimals means that no fixed number of places was asked for.
    SetTextNoEvent(Edit, Decimals < 0 ? FormatUtils::FloatToTextDigits(0, 20, true, value)
                                      : FormatUtils::FloatToTextDigits(0, Decimals, false, value));
}

// Here EmptyWhenEmpty applies to the value 0, as a number has no empty state. The value takes the
// way through text so that SetNumericText does the final formatting for both.
void SetNumericValue(QLineEdit* Edit, double Value, bool EmptyWhenEmpty, int Decimals)
{
    if (EmptyWhenEmpty && Value == 0) {
        SetTextNoEvent(Edit, QString());
        return;
    }
    SetNumericText(Edit, FormatUtils::FloatToTextDigits(0, 10, true, Value), EmptyWhenEmpty, Decimals);
}

namespace {

// Looks at the form itself and at its descendants of any depth, including objects that are no
// widgets, such as timers. Without a form no name is taken.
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

// Takes the lowest free number, so gaps are filled: with Edit1 and Edit3 present, "Edit" gives
// "Edit2". Nothing is reserved; the name stays free until an object on the form gets it, and two
// calls in a row return the same one.
QString MakeNewComponentIncName(const QObject* Form, const QString& Name)
{
    for (int i = 1;; ++i) {
        const QString candidate = Name + QString::number(i);
        if (!HoldsName(Form, candidate))
            return candidate;
    }
}

QString CreateObjectName(const QObject* Form, const QString& ComponentName)
{
    return MakeNewComponentIncName(Form, ComponentName);
}

// An empty name or a missing form counts as no conflict. ErrorText is written on refusal only, so
// the caller must not read it after a result of true.
bool IsNewComponentNameOk(const QObject* Form, const QString& Name, QString* ErrorText)
{
    if (!Form || Name.isEmpty() || !HoldsName(Form, Name))
        return true;
    if (ErrorText)
        *ErrorText = QStringLiteral("Dieser Name ist bereits vergeben!");
    return false;
}

// An index outside the pages selects the first page instead of leaving the current one.
void SetPageControlActivePageIndex(QTabWidget* Tabs, int Index)
{
    if (Tabs)
        Tabs->setCurrentIndex(Index < 0 || Index >= Tabs->count() ? 0 : Index);
}

// An index outside the list is ignored; the list never grows.
void ChangeListItem(QStringList& List, int Index, const QString& Value)
{
    if (Index >= 0 && Index < List.size())
        List[Index] = Value;
}

// Reaches QTimer objects below the form at any depth. Timers started with QObject::startTimer are
// no such objects and go on running.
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

// Walks Qt's focus chain, which is a ring through the whole window, so widgets outside the form
// have to be skipped and the walk wraps from the last field to the first.
bool NextFocusControl(QWidget* Form, bool Previous)
{
    if (!Form)
        return false;
    QWidget* start = Form->focusWidget() ? Form->focusWidget() : Form;
    QWidget* next = start;
    do {
        next = Previous ? next->previousInFocusChain() : next->nextInFocusChain();
        // A widget with a focus proxy is passed over, since it would hand the focus on to another
        // widget. Visibility is asked relative to the form, which leaves out fields on tab pages
        // that are not showing.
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
    // Remembered before the sink takes over, as the form's focus widget changes with it. It is
    // null when nothing on the form had the focus.
    QWidget* focused = Form->focusWidget();
    auto* sink = new QLineEdit(Form);
    sink->setGeometry(-10, -10, 5, 5);
    // A child added to a form that is already showing stays hidden until shown, and a hidden
    // widget would not take the focus now. Its place outside the form's area keeps it unseen.
    sink->show();
    sink->setFocus(Qt::OtherFocusReason);
    // Cleared first: a deleted focus widget would pass the focus on.
    sink->clearFocus();
    delete sink;
    return focused;
}

} // namespace

// Makes the focused control go through losing and regaining the focus, so that whatever it does on
// leaving happens now while the operator stays in the field. The handlers may have disabled or
// hidden it meanwhile, hence the tests before the focus goes back.
void ReFocus(QWidget* Form)
{
    if (!Form)
        return;
    const QPointer<QWidget> focused = TakeFocus(Form);
    if (focused && focused->isEnabled() && focused->isVisibleTo(Form) &&
        focused->focusPolicy() != Qt::NoFocus)
        focused->setFocus(Qt::OtherFocusReason);
}

// Like ReFocus, but the focus is not given back.
void ReFocusEx(QWidget* Form)
{
    if (Form)
        TakeFocus(Form);
}

// Both results are cleared first, so they are null when the point hits no widget of this
// application. Control also stays null when the point hits the window itself and no child of it.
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

// An index outside the list is stored as it is and leaves the text alone, which serves to
// deselect. An item inside the list is taken if it has at least six parts and the sixth is "0";
// otherwise the old selection stays.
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
    // The item "A|B||||0" is shown as "A|B", or as "A" with FirstPartOnly; with an empty second
    // part it is shown as "A" too.
    const bool detail = parts.at(1).size() > 0 && !Lookup.FirstPartOnly;
    SetTextNoEvent(Lookup.Edit, detail ? parts.at(0) + QLatin1Char('|') + parts.at(1) : parts.at(0));
}

// Counts child widgets one level down; grandchildren, layouts and other objects that are no
// widgets do not count.
int ObjectCount(const QWidget* Control)
{
    return Control ? int(Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()) : 0;
}

} // namespace VclUtils

namespace VclUtils {

namespace {

using TMaker = std::function<QObject*()>;

// The classes a component text may name.
const QHash<QByteArray, TMaker>& Makers()
{
    // The key is the exact class name, so a class derived from one of these is not covered by its
    // base's entry. The objects are made without a parent and belong to the caller.
    static const QHash<QByteArray, TMaker> makers = {
        {"QObject", [] { return new QObject; }},
        {"QWidget", [] { return new QWidget; }},
        {"QFrame", [] { return new QFrame; }},
        {"QLabel", [] { return new QLabel; }},
        {"QLineEdit", [] { return new QLineEdit; }},
        {"QTextEdit", [] { return new QTextEdit; }},
        {"QPlainTextEdit", [] { return new QPlainTextEdit; }},
        {"QPushButton", [] { return new QPushButton; }},
        {"QCheckBox", [] { return new QCheckBox; }},
        {"QRadioButton", [] { return new QRadioButton; }},
        {"QSpinBox", [] { return new QSpinBox; }},
        {"QDoubleSpinBox", [] { return new QDoubleSpinBox; }},
        {"QComboBox", [] { return new QComboBox; }},
        {"QGroupBox", [] { return new QGroupBox; }},
        {"QSlider", [] { return new QSlider; }},
        {"QTimer", [] { return new QTimer; }},
    };
    return makers;
}

// How a property is written: by the published-property helper (numbers,
// texts, enumerations), as a number of known flags (alignment), or as a
// list of numbers in brackets (geometry and other sizes); None: left out.
enum class TStreamForm { None, Published, Flags, Numbers };

// Asked both when writing and when reading, so a line written for a property is accepted for the
// same class later. The object name is left out because it stands in the "object" line. Dropping
// properties that are not stored leaves out QWidget's pos and size, which only repeat its
// geometry.
TStreamForm StreamForm(const QMetaProperty& Property, const QObject* O)
{
    if (!Property.isStored() || !Property.isWritable() || qstrcmp(Property.name(), "objectName") == 0)
        return TStreamForm::None;
    switch (PropMannagerUtils::PropManager->KindOf(O, QString::fromLatin1(Property.name()))) {
    case TPublishedKind::Integer:
    case TPublishedKind::Character:
    case TPublishedKind::Enumeration:
    case TPublishedKind::Float:
    case TPublishedKind::Text:
        return TStreamForm::Published;
    case TPublishedKind::Set:
        return TStreamForm::Flags;
    default:
        break;
    }
    switch (Property.metaType().id()) {
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return TStreamForm::Numbers;
    default:
        return TStreamForm::None;
    }
}

// A rectangle is written as position and size, not as two corners: "(10, 20, 100, 24)" is 100
// wide. NumbersValue must read the same order. The default branch is for QPoint, the one other
// type that StreamForm lets through.
QString NumbersText(const QVariant& Value)
{
    QList<int> numbers;
    switch (Value.metaType().id()) {
    case QMetaType::QRect: {
        const QRect r = Value.toRect();
        numbers = {r.x(), r.y(), r.width(), r.height()};
        break;
    }
    case QMetaType::QSize:
        numbers = {Value.toSize().width(), Value.toSize().height()};
        break;
    default:
        numbers = {Value.toPoint().x(), Value.toPoint().y()};
        break;
    }
    QStringList texts;
    for (const int n : std::as_const(numbers))
        texts << QString::number(n);
    return QLatin1Char('(') + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The value of a bracketed list for the property's type; invalid when the
// text is no such list.
QVariant NumbersValue(const QMetaProperty& Property, QStringView Text)
{
    if (!Text.startsWith(QLatin1Char('(')) || !Text.endsWith(QLatin1Char(')')))
        return {};
    QList<int> numbers;
    // Blanks around a number are accepted, a missing number is not: "()" and "(1,,2)" both fail.
    for (const QStringView part : Text.mid(1, Text.size() - 2).split(QLatin1Char(','))) {
        bool ok = false;
        numbers << part.trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    switch (Property.metaType().id()) {
    case QMetaType::QRect:
        return numbers.size() == 4 ? QVariant(QRect(numbers[0], numbers[1], numbers[2], numbers[3]))
                                   : QVariant();
    case QMetaType::QSize:
        return numbers.size() == 2 ? QVariant(QSize(numbers[0], numbers[1])) : QVariant();
    default:
        return numbers.size() == 2 ? QVariant(QPoint(numbers[0], numbers[1])) : QVariant();
    }
}

// Writes a flags value made only of flags its type names.
bool WriteFlags(QObject* O, const QMetaProperty& Property, QStringView Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok);
    if (!ok)
        return false;
    const QMetaEnum flags = Property.enumerator();
    // A bit without a name is lost in the text of keys, so the value read back differs and is
    // refused. 0 sets no flag and passes without this test.
    if (value != 0 && flags.keysToValue(flags.valueToKeys(value).constData()) != value)
        return false;
    return Property.write(O, QVariant(value));
}

// A child of its own: named, of a class that can be made, and not one of the
// parts Qt's controls make for themselves ("qt_spinbox_lineedit").
bool StreamedChild(const QObject* Child)
{
    // A child refused here takes its own children with it, as WriteComponent goes down through
    // accepted ones only.
    return !Child->objectName().isEmpty() && !Child->objectName().startsWith(QLatin1String("qt_")) &&
           Makers().contains(Child->metaObject()->className());
}

// Control characters are put outside the quotes as their code and quotes are doubled, so a, line
// feed, b's becomes 'a'#10'b''s'. This keeps each value on one line, which the reader needs
// because it splits at line feeds. The quotes also protect blanks at the ends from its trimming.
QString QuoteText(const QString& Text)
{
    QString out;
    bool open = false;
    for (const QChar c : Text) {
        if (c.unicode() < 0x20) {
            if (open)
                out += QLatin1Char('\'');
            open = false;
            out += QLatin1Char('#') + QString::number(c.unicode());
            continue;
        }
        if (!open)
            out += QLatin1Char('\'');
        open = true;
        out += c == QLatin1Char('\'') ? QStringLiteral("''") : QString(c);
    }
    if (open)
        out += QLatin1Char('\'');
    return out.isEmpty() ? QStringLiteral("''") : out;
}

// The text of a quoted value; nullopt when it is malformed.
std::optional<QString> UnquoteText(QStringView Value)
{
    QString text;
    qsizetype i = 0;
    while (i < Value.size()) {
        // The digits end at the next quote or #, so a digit that belongs to the text cannot run
        // into the code: a line feed followed by 5 is written #10'5'.
        if (Value[i] == QLatin1Char('#')) {
            qsizetype end = i + 1;
            while (end < Value.size() && Value[end].isDigit())
                ++end;
            bool ok = false;
            const uint code = Value.mid(i + 1, end - i - 1).toUInt(&ok);
            if (!ok || code > 0xFFFF)
                return std::nullopt;
            text += QChar(char16_t(code));
            i = end;
            continue;
        }
        if (Value[i] != QLatin1Char('\''))
            return std::nullopt;
        ++i;
        for (;;) {
            if (i >= Value.size())
                return std::nullopt;
            if (Value[i] == QLatin1Char('\'')) {
                // Two quotes in a row stand for one in the text; a single one ends the quoted
                // part, after which another part may follow directly.
                if (i + 1 < Value.size() && Value[i + 1] == QLatin1Char('\'')) {
                    text += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            text += Value[i++];
        }
    }
    return text;
}

// Writes the object line, the properties, the children two blanks further in, and "end". The root
// is not tested against Makers as children are, so one of another class is written but cannot be
// read back.
void WriteComponent(const QObject* O, int Depth, QString& Out)
{
    const QString indent(Depth * 2, QLatin1Char(' '));
    const QByteArray className = O->metaObject()->className();
    Out += indent + QStringLiteral("object ") + O->objectName() + QStringLiteral(": ") +
           QString::fromLatin1(className) + QLatin1Char('\n');
    // A newly made object of the same class supplies the defaults, and properties equal to them
    // are left out; the reader starts from such an object too, so nothing is lost. Without one,
    // for a root of another class, each property that can be streamed is written.
    const std::unique_ptr<QObject> fresh(Makers().value(className, [] { return nullptr; })());
    const TPublishedPropManager* props = PropMannagerUtils::PropManager;
    const QMetaObject* meta = O->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const TStreamForm form = StreamForm(property, O);
        if (form == TStreamForm::None)
            continue;
        const QString name = QString::fromLatin1(property.name());
        if (fresh && property.read(fresh.get()) == property.read(O))
            continue;
        const TPublishedKind kind = props->KindOf(O, name);
        QString value;
        if (form == TStreamForm::Numbers)
            value = NumbersText(property.read(O));
        else if (kind == TPublishedKind::Text || kind == TPublishedKind::Character)
            value = QuoteText(props->GetPropertyStr(O, name));
        else
            value = props->GetProperty(O, name);
        Out += indent + QStringLiteral("  ") + name + QStringLiteral(" = ") + value + QLatin1Char('\n');
    }
    for (const QObject* child : O->children())
        if (StreamedChild(child))
            WriteComponent(child, Depth + 1, Out);
    Out += indent + QStringLiteral("end\n");
}

} // namespace

QString ComponentToString(const QObject* Component)
{
    QString out;
    if (Component)
        WriteComponent(Component, 0, out);
    return out;
}

// Reads line by line with a stack of open objects: "object" pushes, "end" pops, and a property
// line applies to the innermost. Properties are set in the order of the lines, so a spin box needs
// its range before its value. The first bad line ends the reading with a protocol entry and null.
std::unique_ptr<QObject> StringToComponent(const QString& Value)
{
    // Owns the whole tree, as the other objects become descendants of the root. Each failure
    // therefore frees what was built so far.
    std::unique_ptr<QObject> root;
    QList<QObject*> open;
    const QStringList lines = Value.split(QLatin1Char('\n'));
    auto fail = [&](qsizetype Line, const QString& Why) {
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError,
                                              QStringLiteral("VclUtils.StringToComponent... Zeile ") +
                                                  QString::number(Line + 1) + QStringLiteral(": ") + Why);
        return nullptr;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("object "))) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            // Once the root has been closed a second top-level object is refused, since there is
            // one result to return.
            if (colon < 0 || (root && open.isEmpty()))
                return fail(i, line);
            const QByteArray className = line.mid(colon + 1).trimmed().toLatin1();
            const auto maker = Makers().constFind(className);
            if (maker == Makers().constEnd())
                return fail(i, QStringLiteral("unbekannte Klasse ") + QString::fromLatin1(className));
            QObject* made = (*maker)();
            made->setObjectName(line.mid(7, colon - 7).trimmed());
            if (open.isEmpty()) {
                root.reset(made);
            } else if (made->isWidgetType() && open.last()->isWidgetType()) {
                // setParent is not virtual, so the widget version has to be chosen by the cast.
                static_cast<QWidget*>(made)->setParent(static_cast<QWidget*>(open.last()));
            } else {
                made->setParent(open.last());
            }
            open.append(made);
            continue;
        }
        if (line == QLatin1String("end")) {
            if (open.isEmpty())
                return fail(i, line);
            open.removeLast();
            continue;
        }
        // Split at the first equals sign, so the value itself may contain more of them.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || open.isEmpty())
            return fail(i, line);
        QObject* target = open.last();
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        const int index = target->metaObject()->indexOfProperty(name.toLatin1().constData());
        const QMetaProperty property = target->metaObject()->property(index);
        // An index below 0 means that the class has no such property; StreamForm is then not
        // asked. An unknown name stops the reading instead of being skipped.
        const TStreamForm form = index < 0 ? TStreamForm::None : StreamForm(property, target);
        if (form == TStreamForm::None)
            return fail(i, QStringLiteral("unbekannte Eigenschaft ") + name);
        if (form == TStreamForm::Flags) {
            if (!WriteFlags(target, property, value))
                return fail(i, QStringLiteral("Wert nicht gesetzt: ") + line);
            continue;
        }
        if (form == TStreamForm::Numbers) {
            const QVariant numbers = NumbersValue(property, value);
            if (!numbers.isValid() || !property.write(target, numbers))
                return fail(i, QStringLiteral("Wert nicht gesetzt: ") + line);
            continue;
        }
        const TPublishedKind kind = PropMannagerUtils::PropManager->KindOf(target, name);
        QString text = value;
        if (kind == TPublishedKind::Text || kind == TPublishedKind::Character) {
            const std::optional<QString> unquoted = UnquoteText(value);
            if (!unquoted)
                return fail(i, line);
            text = *unquoted;
        }
        if (!PropMannagerUtils::PropManager->SetProperty(target, name, text, text.toInt(), 0))
            return fail(i, QStringLiteral("Wert nicht gesetzt: ") + line);
    }
    // Catches a text without any object as well as one with a missing "end". The empty text that
    // ComponentToString gives for null fails here too.
    if (!root || !open.isEmpty())
        return fail(lines.size() - 1, QStringLiteral("unvollständig"));
    return root;
}

// The control's top left corner in the coordinates of its window, not of the screen; for a window
// itself it is (0, 0), as it is for null.
QPoint GetScreenClient(const QWidget* Control)
{
    if (!Control)
        return {};
    return Control->mapTo(Control->window(), QPoint(0, 0));
}

// Gives HTML with the formatting. SetValueNoEvent puts its text in as plain text, so passing this
// result to it would show the tags.
QString CopyRichEditTextToString(const QTextEdit* RichEdit)
{
    return RichEdit ? RichEdit->toHtml() : QString();
}

} // namespace VclUtils
