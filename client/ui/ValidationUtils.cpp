/*
 * Decides whether texts typed into input fields are acceptable and marks the fields that fail. The
 * rule functions work on plain text and know nothing of widgets; a caller wraps one in a TRule and
 * hands it to Check, or to AttachRule, which also repeats the check after each change of text. A
 * failed check ends in CreateErrorBox, which returns false, a passed one in DeleteErrorBox, which
 * returns true, so both serve directly as the result. The marks are found again by object name
 * instead of being stored, so a control needs a name that is unique in its window.
 */
#include "client/ui/ValidationUtils.h"

#include "client/ui/VclUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FormatUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "messaging/TCPIPUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QRegion>
#include <QRegularExpression>
#include <QTabWidget>

namespace ValidationUtils {

namespace {

// Unreadable numbers read as this value, as the number fields have always done.
constexpr double Unreadable = -1234567;

bool IsEmpty(const QString& Text)
{
    return Text.trimmed().isEmpty();
}

// The length is that of the trimmed text, while IsDigitText gets the text as typed. With {7, 9,
// 10} a text of eight digits fails although it lies between allowed lengths.
bool DigitsOfLength(const QString& Text, std::initializer_list<int> Lengths)
{
    const qsizetype length = Text.trimmed().size();
    if (!StringsAndCharsUtils::IsDigitText(Text))
        return false;
    for (int allowed : Lengths)
        if (length == allowed)
            return true;
    return false;
}

// Two zero bounds mean no limit, so a range of exactly 0 to 0 cannot be asked for. A single zero
// is an ordinary bound: with 0 and 10 the value 11 fails.
bool InBounds(double Value, double MinValue, double MaxValue)
{
    return (MinValue == 0 && MaxValue == 0) || (MinValue <= Value && Value <= MaxValue);
}

const QColor ErrorColor(255, 160, 160);
// The suffixes tie a control to its marks: TErrorShape names itself with them and FindErrorShape
// builds the same name to find it again.
const QString FrameSuffix = QStringLiteral("_ErrorBox");
const QString CircleSuffix = QStringLiteral("_ErrorBoxCircle");

// A mark: the frame is a two-pixel-wide ring masked so that clicks reach the
// control inside it; both follow the control's geometry and visibility.
class TErrorShape : public QWidget
{
public:
    // The shape is a sibling of the control, not a child, because it reaches beyond the control's
    // edges, where a child would be clipped. The common parent owns it. Neither Control nor its
    // parent may be null; CreateErrorBox tests both.
    TErrorShape(QWidget* Control, bool Circle, const QString& Hint)
        : QWidget(Control->parentWidget()), FControl(Control), FCircle(Circle)
    {
        setObjectName(Control->objectName() + (Circle ? CircleSuffix : FrameSuffix));
        setToolTip(Hint);
        Control->installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == FControl) {
            switch (Event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                // Geometry and visibility are read afresh from the control, not from the event, so
                // one call serves all four kinds.
                Follow();
                break;
            default:
                break;
            }
        }
        // False passes the event on, so the control still handles it itself.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, FCircle);
        if (FCircle) {
            painter.setPen(ErrorColor);
            painter.setBrush(ErrorColor);
            painter.drawEllipse(rect().adjusted(0, 0, -1, -1));
        } else {
            // The pen is centred on its path, so a path one pixel inside the edge makes the
            // two-pixel line fill exactly the ring that the mask leaves.
            painter.setPen(QPen(ErrorColor, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect().adjusted(1, 1, -1, -1));
        }
    }

private:
    void Follow()
    {
        const QRect control = FControl->geometry();
        if (FCircle) {
            // The dot sits on the top right corner: for a control at (10, 20), 100 wide, it starts
            // at (109, 13) and ends at (116, 20), sharing one pixel with the control.
            setGeometry(control.left() + control.width() - 1, control.top() - 7, 8, 8);
            setMask(QRegion(rect(), QRegion::Ellipse));
        } else {
            // A control at (10, 20) of 100 x 24 gets a frame at (8, 18) of 104 x 28. Taking two
            // pixels off each side for the hole leaves just the control's own area open.
            setGeometry(control.adjusted(-2, -2, 2, 2));
            setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(2, 2, -2, -2))));
        }
        // Asked relative to the parent: on a tab page that is not showing, isVisible() would be
        // false and the mark would stay hidden when the page comes up.
        setVisible(FControl->isVisibleTo(FControl->parentWidget()));
        raise();
    }

    QWidget* FControl;
    bool FCircle;
};

} // namespace

// The texts for the three known values are read back to the same value by StringToGeschlecht;
// those for an unknown number come back as GeschlechtError.
QString GeschlechtToString(int Geschlecht, bool Short)
{
    switch (Geschlecht) {
    case GeschlechtUnbekannt:
        return Short ? QStringLiteral("u") : QStringLiteral("unbekannt");
    case GeschlechtMaennlich:
        return Short ? QStringLiteral("m") : QStringLiteral("männlich");
    case GeschlechtWeiblich:
        return Short ? QStringLiteral("w") : QStringLiteral("weiblich");
    default:
        return Short ? QStringLiteral("?") : QStringLiteral("Definition unbekannt!");
    }
}

TGeschlecht StringToGeschlecht(const QString& Text)
{
    const QString text = Text.trimmed().toLower();
    if (text == u"0" || text == u"u" || text == u"unbekannt")
        return GeschlechtUnbekannt;
    if (text == u"1" || text == u"m" || text == u"männlich")
        return GeschlechtMaennlich;
    if (text == u"2" || text == u"w" || text == u"f" || text == u"weiblich")
        return GeschlechtWeiblich;
    return GeschlechtError;
}

// Only the length is tested, not which characters are used. A GUID written with its hyphens has 36
// characters and fails.
bool IsValidGUID(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || Text.trimmed().size() == 32;
}

bool IsValidBrelmoxID(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || Text.trimmed().size() == 9;
}

// With MinEditChars 0 an empty text passes even without CanEmptyValue. BadChars is looked for in
// the untrimmed text, so a blank listed there also refuses leading and trailing blanks.
bool IsValidNormalText(const QString& Text, bool CanEmptyValue, const QString& BadChars, int MinEditChars)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    const int minimum = MinEditChars < 0 ? DefaultMinEditChars : MinEditChars;
    if (Text.trimmed().size() < minimum)
        return false;
    const QString upper = Text.toUpper();
    for (QChar c : BadChars.toUpper())
        if (upper.contains(c))
            return false;
    return true;
}

bool IsValidNumeric(const QString& Text, double MinValue, double MaxValue, bool CanEmptyValue)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    if (Text.isEmpty() || !StringsAndCharsUtils::IsNumberText(Text))
        return false;
    // Unreadable is handed in as the default, so getting it back means that the text was not read.
    // It has to be sorted out before InBounds, which lets any value pass when both bounds are 0.
    const double value = FormatUtils::TextToFloatDef(Text, Unreadable);
    return value != Unreadable && InBounds(value, MinValue, MaxValue);
}

// Unlike IsValidNumeric, no test of the characters comes first; CurrencyTextToFloat alone decides
// what can be read.
bool IsValidCurrency(const QString& Text, double MinValue, double MaxValue, bool CanEmptyValue)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    const double value = FormatUtils::CurrencyTextToFloat(Text, Unreadable);
    return value != Unreadable && InBounds(value, MinValue, MaxValue);
}

bool IsValidDate(const QString& Text, const QDate& MinDate, const QDate& MaxDate, QDate* Date,
                 bool CanEmptyValue)
{
    // Cleared before the first return, so an old date never survives a failure. An accepted empty
    // text also leaves it invalid: a result of true does not by itself mean that there is a date.
    if (Date)
        *Date = QDate();
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    const auto read = DateFormat::TryStrToDate(Text);
    if (!read)
        return false;
    const QDate date = DateFormat::ToQDate(*read);
    if (!date.isValid() || date < MinDate || date > MaxDate)
        return false;
    if (Date)
        *Date = date;
    return true;
}

// Works like IsValidDate, but it is the quarter's first day that must lie within the bounds:
// "3/2024" stands for 1 July 2024 and fails with a MinDate of 15 July 2024.
bool IsValidQuarter(const QString& Text, const QDate& MinDate, const QDate& MaxDate, QDate* Date,
                    bool CanEmptyValue)
{
    if (Date)
        *Date = QDate();
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    const double first = WMisc::QuarterTextToDate(CodePage::UnicodeToAnsi(Text.trimmed()));
    // An unreadable quarter reads as day 0; it is no quarter, whatever the bounds.
    if (first == 0)
        return false;
    const QDate date = DateFormat::ToQDate(first);
    if (!date.isValid() || date < MinDate || date > MaxDate)
        return false;
    if (Date)
        *Date = date;
    return true;
}

bool IsValidPlz(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || DigitsOfLength(Text, {PlzLength});
}

bool IsValidEMail(const QString& Text, bool CanEmptyValue)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    static const QRegularExpression mail(
        QStringLiteral("^[A-Z0-9._%+-]*[A-Z0-9_%+-]@([A-Z0-9]([A-Z0-9-]*[A-Z0-9])?\\.)+[A-Z0-9]{2,}$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = Text.trimmed();
    return !text.startsWith(QLatin1Char('.')) && !text.contains(QStringLiteral("..")) &&
           mail.match(text).hasMatch();
}

// Normalised is written on success with a non-empty text and otherwise left as it was.
// CheckIPAddress relies on this to tell an accepted empty field from an address.
bool IsValidIPAddress(const QString& Text, bool CanEmptyValue, QString* Normalised)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    QByteArray normal;
    const QByteArray text = CodePage::UnicodeToAnsi(Text.trimmed());
    // Exactly four parts: the lookup of addresses in web pages reads past a
    // fourth, an operator's field must not hold more.
    if (text.isEmpty() || text.count('.') != 3 || !TCPIPUtils::IsValidIPAddress(text, normal))
        return false;
    if (Normalised)
        *Normalised = QString::fromLatin1(normal);
    return true;
}

bool IsValidDateInRange(const QDate& Date, const QDate& MinDate, const QDate& MaxDate)
{
    return Date.isValid() && Date >= MinDate && Date <= MaxDate;
}

bool IsValidObjectID(const QString& Text, bool CanEmptyValue)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    QByteArray normal;
    const QByteArray text = CodePage::UnicodeToAnsi(Text.trimmed());
    return !text.isEmpty() && TCPIPUtils::IsValidObjectID(text, normal);
}

bool IsValidPort(const QString& Text, bool CanEmptyValue)
{
    if (CanEmptyValue && (Text.isEmpty() || Text == u"0"))
        return true;
    // Five digits are enough for 65535 and keep toInt() far from overflowing; a larger number such
    // as 70000 then fails on the range.
    if (Text.isEmpty() || Text.size() > 5 || !StringsAndCharsUtils::IsDigitText(Text))
        return false;
    const int port = Text.toInt();
    return port >= 1 && port <= 65535;
}

bool IsValidPortValue(int Value, bool CanEmptyValue)
{
    return Value != 0 || CanEmptyValue;
}

bool IsValidBSNR(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || DigitsOfLength(Text, {9});
}

bool IsValidIK(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || DigitsOfLength(Text, {7, 9, 10});
}

bool IsValidVKNR(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || DigitsOfLength(Text, {5});
}

bool IsValidLand(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || !Text.isEmpty();
}

bool IsValidGeschlecht(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || StringToGeschlecht(Text) != GeschlechtError;
}

// Six characters or more of any kind; no digit test, so separators and a leading plus pass.
bool IsValidTelefon(const QString& Text, bool CanEmptyValue)
{
    return (CanEmptyValue && IsEmpty(Text)) || Text.trimmed().size() > 5;
}

// With the list "admin,1,guest,2" the name "Admin" is valid for user 1 and refused for user 2. An
// empty list takes no name.
bool IsValidUserName(const QString& Text, int UserIndex, const QString& UserList, bool CanEmptyValue)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    if (Text.trimmed().size() <= 2)
        return false;
    const QStringList parts = UserList.split(QLatin1Char(','));
    // Steps through pairs; a last name without an index is ignored. A match with the user's own
    // index does not end the search, since the same name may stand again under another index.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].compare(Text, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int index = parts[i + 1].trimmed().toInt(&ok);
        if (!ok || index != UserIndex)
            return false;
    }
    return true;
}

bool IsValidPassword(const QString& Text, bool CanEmptyValue, int MinSize)
{
    return (CanEmptyValue && IsEmpty(Text)) || Text.trimmed().size() >= MinSize;
}

// The names are checked before the disk is asked, so a malformed path fails even when MustExist is
// false.
bool IsValidFolder(const QString& Text, bool CanEmptyValue, bool MustExist)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    // Folders here are paths: "/" separates names instead of being one of the
    // characters a name must not hold.
    for (const QString& name : Text.split(QLatin1Char('/')))
        if (!FilesAndFoldersUtils::IsValidFileName(name))
            return false;
    return !MustExist || QFileInfo(Text).isDir();
}

bool IsValidFile(const QString& Text, bool CanEmptyValue, bool MustExist)
{
    if (CanEmptyValue && IsEmpty(Text))
        return true;
    return !MustExist || QFileInfo(Text).isFile();
}

QString NotStorableChars(const QString& Text)
{
    QString chars;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (CodePage::IsAnsiChar(Text[i]))
            continue;
        // A character beyond the first plane is a pair of halves: one character.
        const qsizetype length =
            Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = Text.mid(i, length);
        if (!chars.contains(character))
            chars += character;
        // The loop adds one more, so a pair is stepped over as a whole and its second half is not
        // reported again.
        i += length - 1;
    }
    return chars;
}

QString NotStorableHint(const QString& Chars)
{
    const QString refused = QStringLiteral(": die Eingabe wird nicht gespeichert.");
    if (Chars.isEmpty())
        return QStringLiteral("Ein Zeichen kann nicht gespeichert werden") + refused;
    QStringList named;
    // Taken as whole code points, so a character made of two halves is named once and not as two
    // unreadable pieces.
    for (const char32_t c : Chars.toUcs4()) {
        // A handful named is enough to find them.
        if (named.size() == 5) {
            named << QStringLiteral("…");
            break;
        }
        // A printable character is shown in quotes; blanks and invisible ones would not be seen
        // there and appear as at least four hex digits, 7 as "U+0007".
        named << (QChar::isPrint(c) && !QChar::isSpace(c)
                      ? QStringLiteral("„") + QString::fromUcs4(&c, 1) + QStringLiteral("“")
                      : QStringLiteral("U+") +
                            QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
    }
    const bool one = named.size() == 1;
    return (one ? QStringLiteral("Nicht speicherbares Zeichen ")
                : QStringLiteral("Nicht speicherbare Zeichen ")) +
           named.join(QLatin1Char(' ')) + refused;
}

TRuleValidator::TRuleValidator(TRule Rule, QObject* Parent) : QValidator(Parent), FRule(std::move(Rule)) {}

QValidator::State TRuleValidator::validate(QString& Input, int&) const
{
    // An empty rule counts as broken; calling an empty std::function would throw.
    return FRule && FRule(Input) ? Acceptable : Intermediate;
}

QWidget* FindErrorShape(QWidget* Control, bool Circle)
{
    if (!Control || !Control->parentWidget() || Control->objectName().isEmpty())
        return nullptr;
    const QString name = Control->objectName() + (Circle ? CircleSuffix : FrameSuffix);
    // TErrorShape has no Q_OBJECT, so qobject_cast cannot recognise it and dynamic_cast is used.
    // The type test keeps an ordinary control that happens to bear such a name from being taken
    // for a mark.
    for (QWidget* child : Control->window()->findChildren<QWidget*>())
        if (dynamic_cast<TErrorShape*>(child) && child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

bool DeleteErrorBox(QWidget* Control)
{
    for (bool circle : {false, true})
        if (QWidget* shape = FindErrorShape(Control, circle)) {
            shape->hide();
            // Deleted at once and not by deleteLater(), so that CreateErrorBox can make new shapes
            // of the same names without the old ones still being found.
            delete shape;
        }
    return true;
}

bool CreateErrorBox(QWidget* Control, const QString& ErrorHint)
{
    DeleteErrorBox(Control);
    if (Control && Control->parentWidget() && !Control->objectName().isEmpty()) {
        new TErrorShape(Control, false, ErrorHint);
        new TErrorShape(Control, true, ErrorHint);
    }
    return false;
}

void DeleteAllErrorControls(QWidget* Form)
{
    if (!Form)
        return;
    const QList<QWidget*> children = Form->findChildren<QWidget*>();
    // The list is a snapshot and the shapes have no children, so deleting one leaves no dangling
    // entry behind.
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        if (dynamic_cast<TErrorShape*>(children[i]))
            delete children[i];
}

// First means first in the order of findChildren(), which need not be the tab order. The search
// ends at that control even when it cannot take the focus.
void FocusedFirstInvalideControl(QWidget* Form)
{
    if (!Form)
        return;
    for (QWidget* control : Form->findChildren<QWidget*>()) {
        if (dynamic_cast<TErrorShape*>(control) || !FindErrorShape(control, false))
            continue;
        // The nearest enclosing tab page first, so that the control can be seen.
        for (QWidget* w = control; w && w != Form; w = w->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget()
                                                                         : nullptr)) {
                // A page's parent is the tab widget's inner stack, and the tab widget comes one
                // level above it; that is why the grandparent is tested.
                const int page = tabs->indexOf(w);
                if (page >= 0) {
                    tabs->setCurrentIndex(page);
                    break;
                }
            }
        // Still false when an outer tab page or the form itself is hidden, as only the nearest tab
        // widget is switched.
        if (control->isVisible())
            control->setFocus();
        return;
    }
}

// Rule must hold a function, as it is called without a test. A null edit gives false.
bool Check(QLineEdit* Edit, const TRule& Rule)
{
    if (!Edit)
        return false;
    return Rule(Edit->text()) ? DeleteErrorBox(Edit) : CreateErrorBox(Edit, {});
}

bool CheckIPAddress(QLineEdit* Edit, bool CanEmptyValue)
{
    if (!Edit)
        return false;
    QString normalised;
    if (!IsValidIPAddress(Edit->text(), CanEmptyValue, &normalised))
        return CreateErrorBox(Edit, {});
    // Written only when different, because setText() would move the cursor to the end.
    if (!normalised.isEmpty() && normalised != Edit->text())
        VclUtils::SetTextNoEvent(Edit, normalised);
    return DeleteErrorBox(Edit);
}

// Meant to be called once per edit: a second call adds another connection, and the earlier rule
// would go on marking the field too. The validator and the connection end with the edit.
void AttachRule(QLineEdit* Edit, TRule Rule)
{
    if (!Edit)
        return;
    Edit->setValidator(new TRuleValidator(Rule, Edit));
    // textChanged also comes from setText() in code, but not while signals are blocked: after
    // VclUtils::SetTextNoEvent the marks stay as they were until Check is called.
    QObject::connect(Edit, &QLineEdit::textChanged, Edit, [Edit, Rule] { Check(Edit, Rule); });
    Check(Edit, Rule);
}

} // namespace ValidationUtils
