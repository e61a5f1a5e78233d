/*
 * Gives run-time access to an object's declared fields by name, dotted path or position, using the
 * field descriptions in its class information. Getters find a field and convert its value through
 * the field's accessor; a null object, missing field or unsuitable kind gives an empty, zero or
 * unknown result. The setters for paths first walk to the object that really owns the last field,
 * then write only if the kind fits. The two general setters share one routine that chooses between
 * a text and a number. The manager declares no fields of its own, so callers share one global
 * instance.
 */
#include "persistence/PropClass.h"

#include "core/FormatUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"

#include <optional>

namespace {

// PropManager points here. The pointer is set at compile time, but the object is built during
// static initialisation, so initialisers in other files should not count on it being ready.
TPropManager GlobalPropManager;

// A plain decimal 32-bit integer.
std::optional<qint64> TextToInt(QByteArrayView Text)
{
    return NumberFormat::TryStrToInt(CodePage::AnsiToUnicode(Text.toByteArray()));
}

qint32 TextToIntDef(const QByteArray& Text, qint32 Default)
{
    return FormatUtils::TextToIntDef(CodePage::AnsiToUnicode(Text), Default);
}

double TextToFloatDef(const QByteArray& Text, double Default)
{
    return FormatUtils::TextToFloatDef(CodePage::AnsiToUnicode(Text), Default);
}

QByteArray FloatToText(double Value)
{
    return CodePage::UnicodeToAnsi(NumberFormat::FloatToStr(Value));
}

bool IsNumberText(const QByteArray& Text)
{
    return StringsAndCharsUtils::IsNumberText(CodePage::AnsiToUnicode(Text));
}

// A field is returned only for a non-null object, so callers that test the field may dereference O
// without a further check. The name is looked up whole: getters do not follow dotted paths.
const TFieldInfo* Find(const TPersistent* O, QByteArrayView Name, bool IncludePublic)
{
    if (!O || Name.isEmpty())
        return nullptr;
    return O->ClassInfo().FindField(Name, IncludePublic);
}

// Index counts in SearchOrder, the object's own class level first, while TPropInfoList follows
// PersistedFields, root level first. Positions of the two must not be mixed once a class inherits
// fields. A negative or too large index gives nullptr.
const TFieldInfo* FieldOfIndex(const TPersistent* O, int Index)
{
    if (!O)
        return nullptr;
    const auto& fields = O->ClassInfo().SearchOrder(false);
    return Index >= 0 && size_t(Index) < fields.size() ? fields[size_t(Index)] : nullptr;
}

QByteArray ValueText(const TPersistent* O, const TFieldInfo* Field)
{
    if (!Field)
        return {};
    const TFieldAccessor& access = Field->Accessor();
    switch (Field->Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkInt64:
        return QByteArray::number(access.GetOrd(*O));
    case tkSet:
        // The cast keeps a mask with its top bit set positive: member 31 alone reads 2147483648,
        // not -2147483648.
        return QByteArray::number(quint32(access.GetOrd(*O)));
    case tkFloat:
        return FloatToText(access.GetFloat(*O));
    case tkClass: {
        // An object field yields the address of what it holds as a decimal number, or "0" when all
        // three pointers are null. It means something only in this process and while the held
        // object lives.
        const TObjectRef ref = access.GetObject(*O);
        const void* held = ref.Lines ? static_cast<const void*>(ref.Lines)
                         : ref.Bytes ? static_cast<const void*>(ref.Bytes)
                                     : static_cast<const void*>(ref.Object);
        return QByteArray::number(quintptr(held));
    }
    default:
        return IsTextKind(Field->Kind) ? access.GetAnsi(*O) : QByteArray();
    }
}

// Follows "Field.Rest" through object fields to the object and field name a
// setter works on; the rest is ignored where the field is not an object.
struct TTarget
{
    TPersistent* Object = nullptr;
    const TFieldInfo* Field = nullptr;
    // Set when the path ends at an object field itself, so that SetProperty can tell this from a
    // field it may write.
    bool ObjectWithoutRest = false;
};

std::optional<TTarget> Resolve(TPersistent* O, QByteArrayView Path)
{
    // For "A.B" with A an object field, the first round finds A, moves O to the object it holds
    // and leaves "B" as the path; the second finds B there. If A holds no object, O becomes null,
    // the loop ends and nothing is resolved. "A." has an empty rest and counts as "A".
    while (O && !Path.isEmpty()) {
        const qsizetype dot = Path.indexOf('.');
        const QByteArrayView head = dot < 0 ? Path : Path.first(dot);
        const QByteArrayView rest = dot < 0 ? QByteArrayView() : Path.sliced(dot + 1);
        const TFieldInfo* field = O->ClassInfo().FindField(head, false);
        if (!field)
            return std::nullopt;
        if (field->Kind != tkClass)
            return TTarget{O, field, false};
        if (rest.isEmpty())
            return TTarget{O, field, true};
        O = field->Accessor().GetObject(*O).Object;
        Path = rest;
    }
    return std::nullopt;
}

} // namespace

TPropManager* const PropManager = &GlobalPropManager;

// ---------------------------------------------------------------------------

TPropInfoList::TPropInfoList(const TPersistent* AObject, TTypeKinds Filter)
{
    // Only the class is read, no values; a null object leaves the list empty.
    if (AObject)
        GetPropListUnSort(AObject->ClassInfo(), Filter, &FList);
}

const TFieldInfo* TPropInfoList::Get(int Index) const
{
    return Index >= 0 && Index < Count() ? FList[size_t(Index)] : nullptr;
}

// Matches are appended without clearing PropList first, so the returned count covers this call
// alone and can be smaller than the vector's size.
int TPropInfoList::GetPropListUnSort(const TClassInfo& Class, TTypeKinds TypeKinds,
                                     std::vector<const TFieldInfo*>* PropList)
{
    int count = 0;
    for (const TFieldInfo* field : Class.PersistedFields()) {
        if (!TypeKinds.Contains(field->Kind))
            continue;
        ++count;
        if (PropList)
            PropList->push_back(field);
    }
    return count;
}

// ---------------------------------------------------------------------------

QUORVEX_FIELDS(TPropManager)
{
    return {};
}

bool TPropManager::PropertyExists(const TPersistent* C, QByteArrayView PropName) const
{
    return Find(C, PropName, false) != nullptr;
}

// Null means either that there is no such object field or that it holds no object; PropertyExists
// tells the two apart.
TPersistent* TPropManager::GetClass(const TPersistent* O, const QString& aProperty) const
{
    const TFieldInfo* field = Find(O, aProperty.toLatin1(), false);
    if (!field || field->Kind != tkClass)
        return nullptr;
    return field->Accessor().GetObject(*O).Object;
}

TTypeKind TPropManager::GetPropertyTypeKind(const TPersistent* O, QByteArrayView aProperty) const
{
    const TFieldInfo* field = Find(O, aProperty, false);
    return field ? field->Kind : tkUnknown;
}

TTypeKind TPropManager::GetPropertyTypeKindAll(const TPersistent* O, QByteArrayView aProperty) const
{
    const TFieldInfo* field = Find(O, aProperty, true);
    return field ? field->Kind : tkUnknown;
}

int TPropManager::GetPropertyCount(const TPersistent* O) const
{
    return O ? int(O->ClassInfo().PersistedFields().size()) : 0;
}

QByteArray TPropManager::GetPropertyName(const TPersistent* O, int Index) const
{
    const TFieldInfo* field = FieldOfIndex(O, Index);
    return field ? field->Name : QByteArray();
}

QByteArray TPropManager::GetPropertyNames(const TPersistent* O) const
{
    QByteArray names;
    if (O)
        for (const TFieldInfo* field : O->ClassInfo().SearchOrder(true))
            names += field->Name + "\r\n";
    return names;
}

QByteArray TPropManager::GetProperty(const TPersistent* O, QByteArrayView aProperty) const
{
    return ValueText(O, Find(O, aProperty, false));
}

QByteArray TPropManager::GetPropertyOfIndex(const TPersistent* O, int Index) const
{
    return ValueText(O, FieldOfIndex(O, Index));
}

namespace {

QByteArray StrOf(const TPersistent* O, const TFieldInfo* Field)
{
    return Field && IsTextKind(Field->Kind) ? Field->Accessor().GetAnsi(*O) : QByteArray();
}

// Sets and 64-bit integers give 0 here rather than a truncated value; GetProperty returns them as
// text.
qint32 IntOf(const TPersistent* O, const TFieldInfo* Field)
{
    return Field && (Field->Kind == tkInteger || Field->Kind == tkEnumeration)
               ? qint32(Field->Accessor().GetOrd(*O))
               : 0;
}

double FloatOf(const TPersistent* O, const TFieldInfo* Field)
{
    return Field && Field->Kind == tkFloat ? Field->Accessor().GetFloat(*O) : 0.0;
}

// Any ordinal above 0 counts as true, so 2 is true while 0 and -1 are false. An integer field is
// false whatever it holds.
bool BoolOf(const TPersistent* O, const TFieldInfo* Field)
{
    return Field && Field->Kind == tkEnumeration && Field->Accessor().GetOrd(*O) > 0;
}

} // namespace

QByteArray TPropManager::GetPropertyStr(const TPersistent* O, QByteArrayView aProperty) const
{
    return StrOf(O, Find(O, aProperty, false));
}

QByteArray TPropManager::GetPropertyStrAll(const TPersistent* O, QByteArrayView aProperty) const
{
    return StrOf(O, Find(O, aProperty, true));
}

qint32 TPropManager::GetPropertyInt(const TPersistent* O, QByteArrayView aProperty) const
{
    return IntOf(O, Find(O, aProperty, false));
}

qint32 TPropManager::GetPropertyIntAll(const TPersistent* O, QByteArrayView aProperty) const
{
    return IntOf(O, Find(O, aProperty, true));
}

double TPropManager::GetPropertyFloat(const TPersistent* O, QByteArrayView aProperty) const
{
    return FloatOf(O, Find(O, aProperty, false));
}

double TPropManager::GetPropertyFloatAll(const TPersistent* O, QByteArrayView aProperty) const
{
    return FloatOf(O, Find(O, aProperty, true));
}

bool TPropManager::GetPropertyBool(const TPersistent* O, QByteArrayView aProperty) const
{
    return BoolOf(O, Find(O, aProperty, false));
}

bool TPropManager::GetPropertyBoolAll(const TPersistent* O, QByteArrayView aProperty) const
{
    return BoolOf(O, Find(O, aProperty, true));
}

namespace {

// Shared by SetProperty and SetPropertyOfIndex; a float text is read by
// ReadFloat. Nothing raises out of here: a text that is no number leaves the
// field as it is.
template <class ReadFloat>
void SetFromValues(const TPropManager& Manager, TPersistent& O, const TFieldInfo& Field,
                   const QByteArray& StringValue, qint32 IntegerValue, double DoubleValue, ReadFloat FloatOfText)
{
    // A non-empty StringValue wins over the numbers. On an integer field, "12" with IntegerValue 7
    // stores 12, an empty text stores 7, and "abc" stores nothing.
    const TFieldAccessor& access = Field.Accessor();
    switch (Field.Kind) {
    case tkInteger:
    case tkSet:
    case tkInt64:
        if (StringValue.isEmpty())
            access.SetOrd(O, IntegerValue);
        else if (const auto value = TextToInt(StringValue))
            access.SetOrd(O, *value);
        break;
    case tkEnumeration:
        if (StringValue.isEmpty())
            access.SetOrd(O, IntegerValue);
        else
            try {
                // O is already the object that owns the field, so its plain name is enough. The
                // exception for a bad value ends here, which leaves the field unchanged.
                Manager.SetOldEnumerationMethode(&O, Field.Name, StringValue);
            } catch (const EPropertyError&) {
            }
        break;
    case tkFloat:
        // Floats differ from integers: both callers' readers fall back to 0.0, so an unreadable
        // text overwrites the field with 0.
        access.SetFloat(O, StringValue.isEmpty() ? DoubleValue : FloatOfText(StringValue));
        break;
    default:
        // An empty StringValue is written as well, which is how a text field is cleared; the
        // numbers are ignored.
        if (IsTextKind(Field.Kind))
            access.SetAnsi(O, StringValue);
        break;
    }
}

} // namespace

void TPropManager::SetProperty(TPersistent* O, QByteArrayView aProperty, const QByteArray& StringValue,
                               qint32 IntegerValue, double DoubleValue) const
{
    const auto target = Resolve(O, aProperty);
    // An object field without a rest is left alone: a number is no object.
    if (!target || target->ObjectWithoutRest)
        return;
    // Text for a float is read as a plain number here; only SetPropertyOfIndex also understands
    // dates and times.
    SetFromValues(*this, *target->Object, *target->Field, StringValue, IntegerValue, DoubleValue,
                  [](const QByteArray& Text) { return TextToFloatDef(Text, 0.0); });
}

void TPropManager::SetPropertyOfIndex(TPersistent* O, int Index, const QByteArray& StringValue,
                                      qint32 IntegerValue, double DoubleValue) const
{
    const TFieldInfo* field = FieldOfIndex(O, Index);
    if (!field || field->Kind == tkClass)
        return;
    SetFromValues(*this, *O, *field, StringValue, IntegerValue, DoubleValue, [](const QByteArray& Text) {
        // Two dots make a date, two semicolons a time, each in the user's
        // format; what cannot be read counts 0.
        const QString text = CodePage::AnsiToUnicode(Text);
        // Dots are tested first, and exactly two are needed: "1.2.2024" is tried as a date, "1.5"
        // goes on to the number reader. A failed date is not tried again as a number.
        if (Text.count('.') == 2)
            return DateFormat::TryStrToDate(text).value_or(0.0);
        if (Text.count(';') == 2)
            return DateFormat::TryStrToTime(text).value_or(0.0);
        return TextToFloatDef(Text, 0.0);
    });
}

void TPropManager::SetPropertyStr(TPersistent* O, QByteArrayView aProperty, const QByteArray& Value) const
{
    const auto target = Resolve(O, aProperty);
    if (target && IsTextKind(target->Field->Kind))
        target->Field->Accessor().SetAnsi(*target->Object, Value);
}

void TPropManager::SetPropertyStr(TPersistent* O, QByteArrayView aProperty, const QString& Value) const
{
    const auto target = Resolve(O, aProperty);
    if (target && IsTextKind(target->Field->Kind))
        target->Field->Accessor().SetText(*target->Object, Value);
}

// Sets and 64-bit integers are left alone, as is an object field named without a rest. SetOrd's
// result is dropped, so a refused ordinal goes unreported.
void TPropManager::SetPropertyInt(TPersistent* O, QByteArrayView aProperty, qint32 Value) const
{
    const auto target = Resolve(O, aProperty);
    if (target && (target->Field->Kind == tkInteger || target->Field->Kind == tkEnumeration))
        target->Field->Accessor().SetOrd(*target->Object, Value);
}

void TPropManager::SetPropertyFloat(TPersistent* O, QByteArrayView aProperty, double Value) const
{
    const auto target = Resolve(O, aProperty);
    if (target && target->Field->Kind == tkFloat)
        target->Field->Accessor().SetFloat(*target->Object, Value);
}

// Takes a plain field name, not a path, unlike the setters built on Resolve.
void TPropManager::SetPropertyBool(TPersistent* O, QByteArrayView aProperty, bool Value) const
{
    const TFieldInfo* field = Find(O, aProperty, false);
    if (field && field->Kind == tkEnumeration)
        field->Accessor().SetOrd(*O, Value ? 1 : 0);
}

void TPropManager::SetPropertySet(TPersistent* O, QByteArrayView aProperty, QByteArrayView Item,
                                  QByteArrayView Value) const
{
    const auto target = Resolve(O, aProperty);
    if (!target || target->Field->Kind != tkSet || !target->Field->Enum)
        return;
    const TFieldAccessor& access = target->Field->Accessor();
    quint32 mask = quint32(access.GetOrd(*target->Object));
    const int member = target->Field->Enum->IndexOf(Item);
    // Shifting a 32-bit mask by 32 or more is undefined, and IndexOf gives a negative number for
    // an unknown name; either way the mask stays as read.
    if (member >= 0 && member < 32) {
        // With members 0 and 2 set the mask is 5; adding member 1 gives 5 | 2 = 7, and removing it
        // again gives 5. Any Value but "true", even an empty one, removes.
        if (Value.compare("TRUE", Qt::CaseInsensitive) == 0)
            mask |= 1u << member;
        else
            mask &= ~(1u << member);
    }
    // Written even when the mask has not changed, so the accessor's setter runs on every call that
    // gets this far.
    access.SetOrd(*target->Object, qint32(mask));
}

// A missing field, or one that is no enumeration, is passed over silently; only a bad value
// raises. Value names are tried before numbers.
void TPropManager::SetOldEnumerationMethode(TPersistent* O, QByteArrayView aProperty, const QByteArray& Value) const
{
    const TFieldInfo* field = Find(O, aProperty, false);
    if (!field || field->Kind != tkEnumeration || !field->Enum)
        return;
    const TFieldAccessor& access = field->Accessor();
    const int byName = field->Enum->IndexOf(Value);
    if (byName >= 0) {
        access.SetOrd(*O, byName);
        return;
    }
    // A number outside the enumeration is refused like any other bad text: a
    // stored ordinal must name a value.
    if (IsNumberText(Value) && access.SetOrd(*O, TextToIntDef(Value, 0)))
        return;
    throw EPropertyError("TPropManager.SetOldEnumerationMethode...\r\nProperty " + field->Name.toStdString() +
                         " kann in Klasse " + O->ClassName().toStdString() + " nicht gesetzt werden!");
}
