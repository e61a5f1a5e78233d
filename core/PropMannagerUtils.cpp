/*
 * Looks a property up by name in the object's Qt meta-object, sorts its type into a TPublishedKind
 * and reads or writes the value through QVariant in the way that kind needs. FindProperty comes
 * first, then KindOfProperty, then the shared Read and Write helpers, which hold the range checks,
 * the enumeration checks and the code page conversion. A value refused by these checks leaves the
 * property as it was. SetProperty reports refused texts and enumeration numbers to
 * ProtocolManager, while the typed setters just return false.
 */
#include "core/PropMannagerUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/NumberFormat.h"

#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>

#include <optional>

namespace {

TPublishedPropManager GlobalPublishedPropManager;

// A null object counts as having no properties, which is why the public methods can pass theirs on
// unchecked. Qt's property index starts with the base classes, so an inherited property is met
// before one of the same name in the derived class.
std::optional<QMetaProperty> FindProperty(const QObject* O, const QString& Name, bool PersistedOnly)
{
    if (!O)
        return std::nullopt;
    const QMetaObject* meta = O->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        // Skipped before the names are compared, so an unstored property does not hide a stored
        // one of the same name further on.
        if (PersistedOnly && !p.isStored())
            continue;
        if (QString::compare(QLatin1String(p.name()), Name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return std::nullopt;
}

TPublishedKind KindOfProperty(const QMetaProperty& p)
{
    // Must be asked before isEnumType, because Qt counts a flag type as an enumeration too and
    // sets would otherwise be treated as single values.
    if (p.isFlagType())
        return TPublishedKind::Set;
    if (p.isEnumType())
        return TPublishedKind::Enumeration;
    const QMetaType type = p.metaType();
    if (type.flags().testFlag(QMetaType::PointerToQObject))
        return TPublishedKind::Class;
    // Types without a case, 64-bit integers among them, end as Other and are then neither read nor
    // written.
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TPublishedKind::Integer;
    case QMetaType::Char:
    case QMetaType::Char16:
    case QMetaType::QChar:
        return TPublishedKind::Character;
    // A bool is handled as an enumeration with the numbers 0 and 1, so the integer and the bool
    // operations both reach it.
    case QMetaType::Bool:
        return TPublishedKind::Enumeration;
    case QMetaType::Double:
    case QMetaType::Float:
        return TPublishedKind::Float;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return TPublishedKind::Text;
    default:
        return TPublishedKind::Other;
    }
}

bool IsTextKind(TPublishedKind Kind)
{
    return Kind == TPublishedKind::Text || Kind == TPublishedKind::Character;
}

QString ReadText(const QMetaProperty& p, const QObject* O)
{
    const QVariant v = p.read(O);
    switch (p.metaType().id()) {
    // The cast keeps bytes above 127 positive: the byte 0xE4 goes into the conversion as 228, not
    // as -28.
    case QMetaType::Char:
        return QString(CodePage::AnsiToChar(static_cast<unsigned char>(v.value<char>())));
    case QMetaType::Char16:
        return QString(QChar(v.value<char16_t>()));
    case QMetaType::QByteArray:
        return CodePage::AnsiToUnicode(v.toByteArray());
    default:
        return v.toString();
    }
}

qint64 ReadOrdinal(const QMetaProperty& p, const QObject* O)
{
    const QVariant v = p.read(O);
    // Read as unsigned and then widened, so 4000000000 stays positive in the 64-bit result.
    if (p.metaType().id() == QMetaType::UInt)
        return qint64(v.toUInt());
    return v.toLongLong();
}

// Writes a number into an integer property only when the property's type can
// hold it, so that a narrow property never receives a cut-off value.
bool WriteInteger(QObject* O, const QMetaProperty& p, qint64 Value)
{
    // The 32-bit signed range holds unless a case below replaces it. With a UShort property the
    // limits become 0..65535, so 70000 and -1 are both refused.
    qint64 lo = INT32_MIN;
    qint64 hi = INT32_MAX;
    switch (p.metaType().id()) {
    case QMetaType::UInt:
        lo = 0;
        hi = UINT32_MAX;
        break;
    case QMetaType::Short:
        lo = INT16_MIN;
        hi = INT16_MAX;
        break;
    case QMetaType::UShort:
        lo = 0;
        hi = UINT16_MAX;
        break;
    case QMetaType::SChar:
        lo = INT8_MIN;
        hi = INT8_MAX;
        break;
    case QMetaType::UChar:
        lo = 0;
        hi = UINT8_MAX;
        break;
    default:
        break;
    }
    if (Value < lo || Value > hi)
        return false;
    // The value arrives as a 64-bit number and is brought to the property's exact type before the
    // write; the range check above has made sure that nothing is lost by that.
    QVariant v(Value);
    if (!v.convert(p.metaType()))
        return false;
    return p.write(O, v);
}

// Enumerations take only values their type names (bool takes 0 and 1).
bool WriteOrdinal(QObject* O, const QMetaProperty& p, int Value)
{
    // Handled apart because a bool has no enumerator to look its numbers up in.
    if (p.metaType().id() == QMetaType::Bool) {
        if (Value != 0 && Value != 1)
            return false;
        return p.write(O, QVariant(Value != 0));
    }
    // valueToKey gives null for a number without a name, so a value the enumeration does not
    // declare is refused here.
    if (!p.enumerator().valueToKey(Value))
        return false;
    return p.write(O, QVariant(Value));
}

// Character properties take the first character only: "Ja" stores "J". An empty text stores the
// null character, and for text properties it is a value like any other.
bool WriteText(QObject* O, const QMetaProperty& p, const QString& Value)
{
    switch (p.metaType().id()) {
    case QMetaType::Char:
        return p.write(O, QVariant::fromValue(Value.isEmpty() ? '\0' : CodePage::CharToAnsi(Value.at(0))));
    case QMetaType::Char16:
        return p.write(O, QVariant::fromValue(Value.isEmpty() ? char16_t(0) : Value.at(0).unicode()));
    case QMetaType::QChar:
        return p.write(O, QVariant::fromValue(Value.isEmpty() ? QChar() : Value.at(0)));
    case QMetaType::QByteArray:
        return p.write(O, QVariant(CodePage::UnicodeToAnsi(Value)));
    default:
        return p.write(O, QVariant(Value));
    }
}

void ReportRefused(const QObject* O, const QString& aProperty, const QString& Value)
{
    // The three texts go into one arg call, which fills the places in a single pass; a "%1" inside
    // the refused value is therefore left as it is.
    ProtocolManager->SendToMainThread(ptError, QStringLiteral("TPublishedPropManager.SetProperty... %1.%2: \"%3\" "
                                                              "is no valid value")
                                                   .arg(QLatin1String(O->metaObject()->className()), aProperty,
                                                        Value));
}

} // namespace

// Points at a static object of this unit, so there is nothing to create first and nothing to free.
TPublishedPropManager* const PropMannagerUtils::PropManager = &GlobalPublishedPropManager;

TPublishedKind TPublishedPropManager::KindOf(const QObject* O, const QString& aProperty) const
{
    const auto p = FindProperty(O, aProperty, true);
    return p ? KindOfProperty(*p) : TPublishedKind::Other;
}

bool TPublishedPropManager::PropertyExists(const QObject* O, const QString& PropName) const
{
    return FindProperty(O, PropName, false).has_value();
}

QObject* TPublishedPropManager::GetClass(const QObject* O, const QString& aProperty) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p || KindOfProperty(*p) != TPublishedKind::Class)
        return nullptr;
    // Also null when the property exists but holds no object; the caller cannot tell this from a
    // missing property.
    return p->read(O).value<QObject*>();
}

QString TPublishedPropManager::GetProperty(const QObject* O, const QString& aProperty) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p)
        return {};
    switch (KindOfProperty(*p)) {
    case TPublishedKind::Integer:
    case TPublishedKind::Enumeration:
    case TPublishedKind::Set:
        // A bool that is true comes out as "1", a set as the number of its combined flags.
        return QString::number(ReadOrdinal(*p, O));
    case TPublishedKind::Float:
        return NumberFormat::FloatToStr(p->read(O).toDouble());
    case TPublishedKind::Character:
    case TPublishedKind::Text:
        return ReadText(*p, O);
    case TPublishedKind::Class:
        // A property that holds no object gives "0", while a missing property gives an empty text.
        return QString::number(quintptr(p->read(O).value<QObject*>()));
    case TPublishedKind::Other:
        break;
    }
    return {};
}

QString TPublishedPropManager::GetPropertyStr(const QObject* O, const QString& aProperty) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p || !IsTextKind(KindOfProperty(*p)))
        return {};
    return ReadText(*p, O);
}

int TPublishedPropManager::GetPropertyInt(const QObject* O, const QString& aProperty) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p)
        return 0;
    const TPublishedKind kind = KindOfProperty(*p);
    // Sets are left out here although GetProperty gives their number; they read as 0.
    if (kind != TPublishedKind::Integer && kind != TPublishedKind::Enumeration)
        return 0;
    return int(ReadOrdinal(*p, O));
}

bool TPublishedPropManager::GetPropertyBool(const QObject* O, const QString& aProperty) const
{
    const auto p = FindProperty(O, aProperty, true);
    // An integer property gives false whatever its value, since only enumerations and bools count.
    if (!p || KindOfProperty(*p) != TPublishedKind::Enumeration)
        return false;
    return ReadOrdinal(*p, O) != 0;
}

bool TPublishedPropManager::SetProperty(QObject* O, const QString& aProperty, const QString& StringValue,
                                        int IntegerValue, double DoubleValue) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p)
        return false;
    switch (KindOfProperty(*p)) {
    case TPublishedKind::Integer: {
        // An empty text means that the number was passed in IntegerValue. A refusal on this path
        // shows only in the result, without a report.
        if (StringValue.isEmpty())
            return WriteInteger(O, *p, IntegerValue);
        // Parsed with 64 bits first, so that "70000" for a Short property is recognised as a
        // number and then refused by WriteInteger for its range.
        const auto value = NumberFormat::TryStrToInt64(StringValue);
        if (!value || !WriteInteger(O, *p, *value)) {
            ReportRefused(O, aProperty, StringValue);
            return false;
        }
        return true;
    }
    case TPublishedKind::Character:
    case TPublishedKind::Text:
        // An empty StringValue does not fall back to another argument here: it clears the text.
        return WriteText(O, *p, StringValue);
    case TPublishedKind::Enumeration:
        // StringValue is ignored for enumerations, so the report quotes the number instead.
        if (!WriteOrdinal(O, *p, IntegerValue)) {
            ReportRefused(O, aProperty, QString::number(IntegerValue));
            return false;
        }
        return true;
    case TPublishedKind::Float: {
        if (StringValue.isEmpty())
            return p->write(O, QVariant(DoubleValue));
        const auto value = NumberFormat::TryStrToFloat(StringValue);
        if (!value) {
            ReportRefused(O, aProperty, StringValue);
            return false;
        }
        // A Float property gets the parsed double too; Qt converts it to the property's type while
        // writing.
        return p->write(O, QVariant(*value));
    }
    case TPublishedKind::Set:
    case TPublishedKind::Class:
    case TPublishedKind::Other:
        break;
    }
    return false;
}

bool TPublishedPropManager::SetPropertyStr(QObject* O, const QString& aProperty, const QString& Value) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p || !IsTextKind(KindOfProperty(*p)))
        return false;
    return WriteText(O, *p, Value);
}

// Refusals are not reported here, unlike in SetProperty; the caller has to look at the result.
// Kinds other than integers and enumerations are left alone.
bool TPublishedPropManager::SetPropertyInt(QObject* O, const QString& aProperty, int Value) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p)
        return false;
    switch (KindOfProperty(*p)) {
    case TPublishedKind::Integer:
        return WriteInteger(O, *p, Value);
    case TPublishedKind::Enumeration:
        return WriteOrdinal(O, *p, Value);
    default:
        return false;
    }
}

bool TPublishedPropManager::SetPropertyBool(QObject* O, const QString& aProperty, bool Value) const
{
    const auto p = FindProperty(O, aProperty, true);
    if (!p || KindOfProperty(*p) != TPublishedKind::Enumeration)
        return false;
    // Works for any enumeration, not just bool, as long as it names the number 0 or 1 that is
    // written.
    return WriteOrdinal(O, *p, Value ? 1 : 0);
}

void TPublishedPropManager::SetPropertySet(QObject*, const QString&, const QString&, const QString&) const {}
