#pragma once
// Run-time description of persisted classes. Each class level declares its
// fields once (name, kind, accessors); the record reader and writer, the copy,
// the XML form and the property manager all work from these declarations.
//
// Declaring a class:
//
//   // header
//   QUORVEX_ENUM(TColour, ColourRed, ColourGreen);   // enum + value names
//
//   class TPatient : public TVisibleCollectionItem
//   {
//       QUORVEX_CLASS(TPatient, TVisibleCollectionItem);
//   public:
//       explicit TPatient(TStreamableCollection* Collection);
//       const QByteArray& Name() const { return FName; }
//       void SetName(const QByteArray& Value) { SetField(FName, Value); }
//   private:
//       QByteArray FName;     // 8-bit text (Windows-1252)
//       QString FNote;        // Unicode text
//       double FBorn = 0;     // a date: kept as the double it is stored as
//       TColour FColour = ColourRed;
//   };
//
//   // source: the fields of this level, in record order
//   QUORVEX_FIELDS(TPatient)
//   {
//       return {
//           Field("Name", &TPatient::Name, &TPatient::SetName),
//           Field("Note", &TPatient::FNote),           // stores if different, then Change()
//           Field("Born", &TPatient::FBorn),
//           Field("Colour", &TPatient::FColour),
//           Field("Display", &TPatient::DisplayText).Public(),  // not persisted
//       };
//   }
//
// The kind of a field follows from its C++ type: bool and QUORVEX_ENUM types are
// enumerations, TSet<E> a set, integers up to 32 bits integer, 64-bit integers
// int64, double and float float, QByteArray an 8-bit text, QString a Unicode
// text, and QStringList, QBuffer and persistent classes (held by value, pointer
// or unique_ptr) objects. New fields go only at the end of the most derived
// level: records are read by position.
#include "platform/CodePage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

class QBuffer;
class TPersistent;
class TStreamableCollection;

// Field kinds, numbered as stored type information numbers them; the property
// manager returns these values.
enum TTypeKind : quint8 {
    tkUnknown = 0,
    tkInteger = 1,
    tkChar = 2,
    tkEnumeration = 3,
    tkFloat = 4,
    tkString = 5,
    tkSet = 6,
    tkClass = 7,
    tkMethod = 8,
    tkWChar = 9,
    tkLString = 10,
    tkWString = 11,
    tkVariant = 12,
    tkArray = 13,
    tkRecord = 14,
    tkInterface = 15,
    tkInt64 = 16,
    tkDynArray = 17,
    tkUString = 18,
    tkClassRef = 19,
    tkPointer = 20,
    tkProcedure = 21,
    tkMRecord = 22,
};

// The kinds stored as an 8-bit string in records.
constexpr bool IsAnsiTextKind(TTypeKind Kind)
{
    return Kind == tkLString || Kind == tkChar || Kind == tkString || Kind == tkWChar || Kind == tkWString;
}

constexpr bool IsTextKind(TTypeKind Kind)
{
    return IsAnsiTextKind(Kind) || Kind == tkUString;
}

// The value names of an enumeration, by ordinal from 0, as 8-bit texts.
struct TEnumInfo
{
    QByteArray TypeName;
    QList<QByteArray> Names;

    int Count() const { return int(Names.size()); }
    // The ordinal whose name equals Name ignoring ASCII case; -1 when none does.
    int IndexOf(QByteArrayView Name) const;
    // From the spelling of an enumerator list ("A, B = 1, C"), UTF-8.
    static TEnumInfo FromList(const char* TypeName, const char* Enumerators);
};

// Declares an enumeration whose values count from 0 together with its value
// names, so that fields of this type know their names.
#define QUORVEX_ENUM(Name, ...)                                                                              \
    enum Name : int { __VA_ARGS__ };                                                                         \
    QUORVEX_ENUM_NAMES(Name, __VA_ARGS__)

// Value names for an enumeration declared elsewhere (values counting from 0).
#define QUORVEX_ENUM_NAMES(Name, ...)                                                                        \
    inline const TEnumInfo& QuorvexEnumInfo(Name*)                                                           \
    {                                                                                                        \
        static const TEnumInfo info = TEnumInfo::FromList(#Name, #__VA_ARGS__);                              \
        return info;                                                                                         \
    }

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires {
    { QuorvexEnumInfo(static_cast<E*>(nullptr)) } -> std::same_as<const TEnumInfo&>;
};

const TEnumInfo& BooleanEnumInfo();

// A small set of enumeration values: bit n stands for the value with ordinal n.
template <DescribedEnum E> class TSet
{
public:
    using Element = E;
    quint32 Bits = 0;

    TSet() = default;
    explicit TSet(quint32 Mask) : Bits(Mask) {}
    TSet(std::initializer_list<E> Values)
    {
        for (E v : Values)
            Include(v);
    }
    bool Contains(E Value) const { return (Bits >> int(Value)) & 1u; }
    TSet& Include(E Value) { Bits |= 1u << int(Value); return *this; }
    TSet& Exclude(E Value) { Bits &= ~(1u << int(Value)); return *this; }
    bool operator==(const TSet&) const = default;
};

// What an object-kind field holds at the moment. At most one pointer is set.
struct TObjectRef
{
    QStringList* Lines = nullptr;  // written as one 8-bit string, CR LF after every line
    QBuffer* Bytes = nullptr;      // written as a count and the bytes
    TPersistent* Object = nullptr; // a collection, a streamable object or another described object
    bool Foreign = false;          // an object of a class the persistence does not know

    bool IsEmpty() const { return !Lines && !Bytes && !Object && !Foreign; }
};

// The type of a data member that a record may be read into directly (see
// TFieldAccessor::StoredMember).
enum class TStoredType { None, Bool, Int32, Int64, Double, Ansi, Text };

// Typed access to one field of an object. The record reader checks a value
// with ...InRange before it stores anything, so a bad record changes nothing.
class TFieldAccessor
{
public:
    virtual ~TFieldAccessor() = default;
    virtual bool CanWrite() const { return false; }
    // Integer, enumeration (ordinal), set (bit mask), int64.
    virtual qint64 GetOrd(const TPersistent&) const { return 0; }
    virtual bool OrdInRange(qint64) const { return false; }
    virtual bool SetOrd(TPersistent&, qint64) const { return false; }
    // An ordinal read from a record: false, storing nothing, when it is out of
    // the field's range; a field without a setter ignores it. One call where
    // a table load would otherwise make two per field.
    virtual bool LoadOrd(TPersistent& O, qint64 Ord) const
    {
        if (!OrdInRange(Ord))
            return false;
        SetOrd(O, Ord);
        return true;
    }
    virtual double GetFloat(const TPersistent&) const { return 0.0; }
    virtual bool SetFloat(TPersistent&, double) const { return false; }
    // Text kinds: the 8-bit and the Unicode view of the same value.
    virtual QByteArray GetAnsi(const TPersistent&) const { return {}; }
    virtual bool SetAnsi(TPersistent&, const QByteArray&) const { return false; }
    virtual QString GetText(const TPersistent&) const { return {}; }
    virtual bool SetText(TPersistent&, const QString&) const { return false; }
    // The stored text itself when the field keeps one of that type, so that
    // the record writer needs no copy; null when the value is made on request.
    virtual const QByteArray* AnsiRef(const TPersistent&) const { return nullptr; }
    virtual const QString* TextRef(const TPersistent&) const { return nullptr; }
    // As SetAnsi and SetText, handing over a value the caller no longer needs.
    virtual bool TakeAnsi(TPersistent& O, QByteArray&& Value) const { return SetAnsi(O, Value); }
    virtual bool TakeText(TPersistent& O, QString&& Value) const { return SetText(O, Value); }
    virtual TObjectRef GetObject(const TPersistent&) const { return {}; }

    // The record form of a number field of that kind (integer, enumeration
    // and set an int32, int64 8 bytes, float a double; little-endian), in one
    // call per field for the record code. WriteNumber puts it at Out and gives
    // the byte after it. LoadNumber stores the value at In and gives the byte
    // after it, or null when the value is out of the field's range (nothing
    // is stored then); a field without a setter ignores the value.
    virtual char* WriteNumber(const TPersistent& O, TTypeKind Kind, char* Out) const;
    virtual const char* LoadNumber(TPersistent& O, TTypeKind Kind, const char* In) const;

    // A field kept in a data member whose setting only stores a differing
    // value and calls Change() (and may clear a flag of the object): the
    // member's type, and its place in O as an offset from O's address;
    // Cleared the flag's, or -1. A table load reads most fields of every row
    // and stores them there without a call per field. None for any other
    // field (a getter, a setter that does more).
    virtual TStoredType StoredMember(const TPersistent&, std::ptrdiff_t& /*Offset*/,
                                     std::ptrdiff_t& /*Cleared*/) const
    {
        return TStoredType::None;
    }
};

// One declared field of a class level.
struct TFieldInfo
{
    QByteArray Name;
    TTypeKind Kind = tkUnknown;
    bool Persisted = true;
    const TEnumInfo* Enum = nullptr; // enumeration values, or the members of a set
    std::shared_ptr<const TFieldAccessor> Access;

    // A public field: reachable by name, not part of the record.
    TFieldInfo Public() &&
    {
        Persisted = false;
        return std::move(*this);
    }
    // A different text kind for a text field (e.g. tkWString for a QString that
    // is stored as an 8-bit string). Only text kinds may be exchanged.
    TFieldInfo As(TTypeKind TextKind) &&;

    const TFieldAccessor& Accessor() const { return *Access; }
};

// The description of one class level and everything cached from its chain.
class TClassInfo
{
public:
    using TFactory = std::unique_ptr<TPersistent> (*)(TStreamableCollection* Owner);

    TClassInfo(const char* Name, const TClassInfo* Parent, std::vector<TFieldInfo> Fields, TFactory Factory);
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const QByteArray& Name() const { return FName; }
    const TClassInfo* Parent() const { return FParent; }
    const std::vector<TFieldInfo>& OwnFields() const { return FOwnFields; }
    bool InheritsFrom(const TClassInfo& Other) const;

    // A new object of this class; rows are given the collection they belong to.
    // Empty for abstract classes.
    std::unique_ptr<TPersistent> Create(TStreamableCollection* Owner = nullptr) const;
    bool CanCreate() const { return FFactory != nullptr; }

    // The record order: persisted fields, root level first, declaration order.
    const std::vector<const TFieldInfo*>& PersistedFields() const { return FPersisted; }
    // Look-up order: own level first, then up to the root, each level in
    // declaration order; persisted only or persisted and public.
    const std::vector<const TFieldInfo*>& SearchOrder(bool IncludePublic) const
    {
        return IncludePublic ? FSearchAll : FSearchPersisted;
    }
    // The field of that name, ignoring case; null when there is none.
    const TFieldInfo* FindField(QByteArrayView Name, bool IncludePublic) const;

    template <class C> static std::unique_ptr<TPersistent> FactoryOf(TStreamableCollection* Owner)
    {
        if constexpr (std::is_abstract_v<C>)
            return nullptr;
        else if constexpr (std::is_constructible_v<C, TStreamableCollection*>)
            return std::make_unique<C>(Owner);
        else if constexpr (std::is_default_constructible_v<C>)
            return std::make_unique<C>();
        else
            return nullptr;
    }

private:
    QByteArray FName;
    const TClassInfo* FParent;
    std::vector<TFieldInfo> FOwnFields;
    TFactory FFactory;
    std::vector<const TFieldInfo*> FPersisted;
    std::vector<const TFieldInfo*> FSearchPersisted;
    std::vector<const TFieldInfo*> FSearchAll;
    QHash<QByteArray, const TFieldInfo*> FByName; // lower-case name
};

// Put first in the body of every described class; it leaves the access at
// private. The fields follow in the source with QUORVEX_FIELDS(Class).
#define QUORVEX_CLASS(Class, ParentClass)                                                                    \
public:                                                                                                      \
    static const TClassInfo& StaticClassInfo()                                                               \
    {                                                                                                        \
        static_assert(std::is_base_of_v<ParentClass, Class>, #Class " does not derive from " #ParentClass); \
        static const TClassInfo info(#Class, &ParentClass::StaticClassInfo(), Class::DeclareFields(),        \
                                     &TClassInfo::FactoryOf<Class>);                                         \
        return info;                                                                                         \
    }                                                                                                        \
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                               \
                                                                                                             \
private:                                                                                                     \
    static std::vector<TFieldInfo> DeclareFields()

#define QUORVEX_FIELDS(Class) std::vector<TFieldInfo> Class::DeclareFields()

// Root of every described class. Not a QObject: rows stay light.
class TPersistent
{
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = default;
    TPersistent& operator=(const TPersistent&) = default;
    virtual ~TPersistent() = default;

    // While a table is read on this thread, the objects its rows are made of
    // come from large blocks shared by many rows (see TTableRead); otherwise,
    // and for large objects, from the heap. Every object carries the block it
    // came from, so it may be freed at any time, on its own.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Object, std::size_t Size) noexcept;

    static const TClassInfo& StaticClassInfo();
    virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
    const QByteArray& ClassName() const { return ClassInfo().Name(); }

    // Called by every setter that stored a new value.
    virtual void Change() {}

protected:
    // The usual setter: stores a differing value, then calls Change().
    template <class V> void SetField(V& Field, const V& Value);
};

// ---------------------------------------------------------------------------
// Field builders. Everything below is used through Field() and Event().

namespace ClassInfoDetail {

template <class> inline constexpr bool kAlwaysFalse = false;

template <class V> struct IsSet : std::false_type {};
template <class E> struct IsSet<TSet<E>> : std::true_type {};

template <class V> constexpr TTypeKind ScalarKind()
{
    if constexpr (std::is_same_v<V, bool>)
        return tkEnumeration;
    else if constexpr (DescribedEnum<V>)
        return tkEnumeration;
    else if constexpr (IsSet<V>::value)
        return tkSet;
    else if constexpr (std::is_integral_v<V> && sizeof(V) == 8)
        return tkInt64;
    else if constexpr (std::is_integral_v<V>)
        return tkInteger;
    else if constexpr (std::is_floating_point_v<V>)
        return tkFloat;
    else if constexpr (std::is_same_v<V, QByteArray>)
        return tkLString;
    else if constexpr (std::is_same_v<V, QString>)
        return tkUString;
    else
        return tkUnknown;
}

template <class V> inline constexpr bool kIsScalar = ScalarKind<V>() != tkUnknown;

template <class V> const TEnumInfo* EnumOf()
{
    if constexpr (std::is_same_v<V, bool>)
        return &BooleanEnumInfo();
    else if constexpr (DescribedEnum<V>)
        return &QuorvexEnumInfo(static_cast<V*>(nullptr));
    else if constexpr (IsSet<V>::value)
        return &QuorvexEnumInfo(static_cast<typename V::Element*>(nullptr));
    else
        return nullptr;
}

template <class V> bool SameValue(const V& A, const V& B)
{
    // Doubles compare by their bits so that -0.0 and NaN payloads survive a copy.
    if constexpr (std::is_floating_point_v<V>)
        return std::memcmp(&A, &B, sizeof(V)) == 0;
    else
        return A == B;
}

// Conversions between a stored value and the generic views.
template <class V> qint64 ToOrd(const V& Value)
{
    if constexpr (IsSet<V>::value)
        return qint32(Value.Bits);
    else
        return qint64(Value);
}

template <class V> bool OrdFits(qint64 Ord)
{
    if constexpr (std::is_same_v<V, bool>)
        // Any non-zero 32-bit value is true, as a yes/no test reads it; it is
        // stored as true and so written back as 1.
        return Ord >= std::numeric_limits<qint32>::min() && Ord <= qint64(std::numeric_limits<quint32>::max());
    else if constexpr (DescribedEnum<V>)
        return Ord >= 0 && Ord < EnumOf<V>()->Count();
    else if constexpr (IsSet<V>::value) {
        const int members = EnumOf<V>()->Count();
        const quint64 allowed = members >= 32 ? 0xFFFFFFFFull : ((1ull << members) - 1);
        return Ord >= std::numeric_limits<qint32>::min() && Ord <= qint64(0xFFFFFFFFll) &&
               (quint64(quint32(Ord)) & ~allowed) == 0;
    } else if constexpr (std::is_integral_v<V> && sizeof(V) == 4)
        // A 32-bit field takes every 32-bit pattern (records store them signed).
        return Ord >= std::numeric_limits<qint32>::min() && Ord <= qint64(std::numeric_limits<quint32>::max());
    else if constexpr (std::is_integral_v<V> && sizeof(V) < 4)
        return Ord >= qint64(std::numeric_limits<V>::min()) && Ord <= qint64(std::numeric_limits<V>::max());
    else
        return true;
}

template <class V> V FromOrd(qint64 Ord)
{
    if constexpr (std::is_same_v<V, bool>)
        return Ord != 0;
    else if constexpr (IsSet<V>::value)
        return V(quint32(Ord));
    else
        return static_cast<V>(Ord);
}

template <class V> QByteArray ToAnsi(const V& Value)
{
    if constexpr (std::is_same_v<V, QByteArray>)
        return Value;
    else
        return CodePage::UnicodeToAnsi(Value);
}

template <class V> QString ToText(const V& Value)
{
    if constexpr (std::is_same_v<V, QByteArray>)
        return CodePage::AnsiToUnicode(Value);
    else
        return Value;
}

template <class V> V FromAnsi(const QByteArray& Bytes)
{
    if constexpr (std::is_same_v<V, QByteArray>)
        return Bytes;
    else
        return CodePage::AnsiToUnicode(Bytes);
}

template <class V> V FromText(const QString& Text)
{
    if constexpr (std::is_same_v<V, QByteArray>)
        return CodePage::UnicodeToAnsi(Text);
    else
        return Text;
}

// Accessor of a scalar field from a getter and an optional setter (callables
// taking the object of class C).
template <class C, class V, class Get, class Set> class TScalarAccessor final : public TFieldAccessor
{
public:
    // Member: the data member when setting it plainly is all the setter does,
    // besides clearing the flag Cleared when given.
    TScalarAccessor(Get G, Set S, V C::*Member = nullptr, bool C::*Cleared = nullptr)
        : FGet(G), FSet(S), FMember(Member), FCleared(Cleared)
    {
    }

    bool CanWrite() const override { return !std::is_same_v<Set, std::nullptr_t>; }

    qint64 GetOrd(const TPersistent& O) const override
    {
        if constexpr (IsOrdinal())
            return ToOrd<V>(Read(O));
        return 0;
    }
    bool OrdInRange(qint64 Ord) const override
    {
        if constexpr (IsOrdinal())
            return OrdFits<V>(Ord);
        return false;
    }
    bool SetOrd(TPersistent& O, qint64 Ord) const override
    {
        if constexpr (IsOrdinal()) {
            if (!OrdFits<V>(Ord))
                return false;
            return Write(O, FromOrd<V>(Ord));
        }
        return false;
    }
    char* WriteNumber(const TPersistent& O, TTypeKind Kind, char* Out) const override
    {
        if constexpr (ScalarKind<V>() == tkInt64) {
            qToLittleEndian<qint64>(ToOrd<V>(Read(O)), Out);
            return Out + 8;
        } else if constexpr (IsOrdinal()) {
            qToLittleEndian<qint32>(qint32(ToOrd<V>(Read(O))), Out);
            return Out + 4;
        } else if constexpr (std::is_floating_point_v<V>) {
            const double value = double(Read(O));
            quint64 bits;
            std::memcpy(&bits, &value, sizeof bits);
            qToLittleEndian<quint64>(bits, Out);
            return Out + 8;
        }
        return TFieldAccessor::WriteNumber(O, Kind, Out);
    }
    const char* LoadNumber(TPersistent& O, TTypeKind Kind, const char* In) const override
    {
        if constexpr (ScalarKind<V>() == tkInt64) {
            Write(O, FromOrd<V>(qFromLittleEndian<qint64>(In)));
            return In + 8;
        } else if constexpr (IsOrdinal()) {
            const qint64 ord = qFromLittleEndian<qint32>(In);
            if (!OrdFits<V>(ord))
                return nullptr;
            Write(O, FromOrd<V>(ord));
            return In + 4;
        } else if constexpr (std::is_floating_point_v<V>) {
            const quint64 bits = qFromLittleEndian<quint64>(In);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            Write(O, static_cast<V>(value));
            return In + 8;
        }
        return TFieldAccessor::LoadNumber(O, Kind, In);
    }
    bool LoadOrd(TPersistent& O, qint64 Ord) const override
    {
        if constexpr (IsOrdinal()) {
            if (!OrdFits<V>(Ord))
                return false;
            Write(O, FromOrd<V>(Ord));
            return true;
        }
        return false;
    }
    double GetFloat(const TPersistent& O) const override
    {
        if constexpr (std::is_floating_point_v<V>)
            return double(Read(O));
        return 0.0;
    }
    bool SetFloat(TPersistent& O, double Value) const override
    {
        if constexpr (std::is_floating_point_v<V>)
            return Write(O, static_cast<V>(Value));
        return false;
    }
    QByteArray GetAnsi(const TPersistent& O) const override
    {
        if constexpr (IsText())
            return ToAnsi<V>(Read(O));
        return {};
    }
    bool SetAnsi(TPersistent& O, const QByteArray& Value) const override
    {
        if constexpr (IsText())
            return Write(O, FromAnsi<V>(Value));
        return false;
    }
    QString GetText(const TPersistent& O) const override
    {
        if constexpr (IsText())
            return ToText<V>(Read(O));
        return {};
    }
    bool SetText(TPersistent& O, const QString& Value) const override
    {
        if constexpr (IsText())
            return Write(O, FromText<V>(Value));
        return false;
    }
    const QByteArray* AnsiRef(const TPersistent& O) const override
    {
        if constexpr (std::is_same_v<V, QByteArray> && kGetsReference)
            return &Read(O);
        return nullptr;
    }
    const QString* TextRef(const TPersistent& O) const override
    {
        if constexpr (std::is_same_v<V, QString> && kGetsReference)
            return &Read(O);
        return nullptr;
    }
    bool TakeAnsi(TPersistent& O, QByteArray&& Value) const override
    {
        if constexpr (std::is_same_v<V, QByteArray>)
            return Write(O, std::move(Value));
        return SetAnsi(O, Value);
    }
    bool TakeText(TPersistent& O, QString&& Value) const override
    {
        if constexpr (std::is_same_v<V, QString>)
            return Write(O, std::move(Value));
        return SetText(O, Value);
    }
    TStoredType StoredMember(const TPersistent& O, std::ptrdiff_t& Offset,
                             std::ptrdiff_t& Cleared) const override
    {
        constexpr TStoredType type = StoredTypeOf();
        if (type == TStoredType::None || !FMember)
            return TStoredType::None;
        const auto at = [&O](const auto& Member) {
            return reinterpret_cast<const char*>(&Member) - reinterpret_cast<const char*>(&O);
        };
        Offset = at(static_cast<const C&>(O).*FMember);
        Cleared = FCleared ? at(static_cast<const C&>(O).*FCleared) : -1;
        return type;
    }

private:
    static constexpr TStoredType StoredTypeOf()
    {
        if constexpr (std::is_same_v<V, bool>)
            return TStoredType::Bool;
        else if constexpr (std::is_same_v<V, qint32>)
            return TStoredType::Int32;
        else if constexpr (std::is_same_v<V, qint64>)
            return TStoredType::Int64;
        else if constexpr (std::is_same_v<V, double>)
            return TStoredType::Double;
        else if constexpr (std::is_same_v<V, QByteArray>)
            return TStoredType::Ansi;
        else if constexpr (std::is_same_v<V, QString>)
            return TStoredType::Text;
        else
            return TStoredType::None;
    }

    // Getters of stored values hand out a reference: nothing is copied to read.
    static constexpr bool kGetsReference = std::is_reference_v<std::invoke_result_t<const Get&, const C&>>;

    static constexpr bool IsOrdinal()
    {
        constexpr TTypeKind k = ScalarKind<V>();
        return k == tkInteger || k == tkEnumeration || k == tkSet || k == tkInt64;
    }
    static constexpr bool IsText() { return IsTextKind(ScalarKind<V>()); }

    decltype(auto) Read(const TPersistent& O) const { return FGet(static_cast<const C&>(O)); }
    bool Write(TPersistent& O, V Value) const
    {
        if constexpr (std::is_same_v<Set, std::nullptr_t>)
            return false;
        else {
            FSet(static_cast<C&>(O), std::move(Value));
            return true;
        }
    }

    Get FGet;
    Set FSet;
    V C::*FMember;
    bool C::*FCleared;
};

// What an object-kind member or getter result holds.
template <class H> TObjectRef RefTo(H* Held)
{
    TObjectRef ref;
    if (!Held)
        return ref;
    if constexpr (std::is_same_v<H, QStringList>)
        ref.Lines = Held;
    else if constexpr (std::is_base_of_v<QBuffer, H>)
        ref.Bytes = Held;
    else if constexpr (std::is_base_of_v<TPersistent, H>)
        ref.Object = Held;
    else
        ref.Foreign = true;
    return ref;
}

template <class V> struct HeldType { using type = V; static V* Get(V& v) { return &v; } };
template <class H> struct HeldType<H*> { using type = H; static H* Get(H* p) { return p; } };
template <class H> struct HeldType<std::unique_ptr<H>> {
    using type = H;
    static H* Get(std::unique_ptr<H>& p) { return p.get(); }
};

template <class C, class Get> class TObjectAccessor final : public TFieldAccessor
{
public:
    explicit TObjectAccessor(Get G) : FGet(G) {}
    TObjectRef GetObject(const TPersistent& O) const override
    {
        // The object owns what its fields hold, so access through it may modify.
        return RefTo(FGet(const_cast<C&>(static_cast<const C&>(O))));
    }

private:
    Get FGet;
};

template <class C, class V, class Get, class Set>
std::shared_ptr<const TFieldAccessor> MakeScalar(Get G, Set S, V C::*Member = nullptr,
                                                 bool C::*Cleared = nullptr)
{
    return std::make_shared<TScalarAccessor<C, V, Get, Set>>(G, S, Member, Cleared);
}

template <class C, class Get> std::shared_ptr<const TFieldAccessor> MakeObject(Get G)
{
    return std::make_shared<TObjectAccessor<C, Get>>(G);
}

void CheckFieldName(const char* Name);

} // namespace ClassInfoDetail

template <class V> void TPersistent::SetField(V& Field, const V& Value)
{
    if (ClassInfoDetail::SameValue(Field, Value))
        return;
    Field = Value;
    Change();
}

// A field stored in a data member. Scalar members store a differing value and
// then call Change(); object members (value, pointer or unique_ptr) give the
// object they hold.
template <class C, class V>
    requires std::is_member_object_pointer_v<V C::*>
TFieldInfo Field(const char* Name, V C::*Member)
{
    ClassInfoDetail::CheckFieldName(Name);
    TFieldInfo f;
    f.Name = Name;
    if constexpr (ClassInfoDetail::kIsScalar<V>) {
        f.Kind = ClassInfoDetail::ScalarKind<V>();
        f.Enum = ClassInfoDetail::EnumOf<V>();
        auto get = [Member](const C& o) -> const V& { return o.*Member; };
        auto set = [Member](C& o, V v) {
            if (!ClassInfoDetail::SameValue(o.*Member, v)) {
                o.*Member = std::move(v);
                o.Change();
            }
        };
        f.Access = ClassInfoDetail::MakeScalar<C, V>(get, set, Member);
    } else {
        using Held = ClassInfoDetail::HeldType<V>;
        f.Kind = tkClass;
        f.Access = ClassInfoDetail::MakeObject<C>(
            [Member](C& o) { return Held::Get(o.*Member); });
    }
    return f;
}

// A field read through a getter and written through the class's own setter
// (which stores a differing value and calls Change()).
template <class C, class G, class S>
TFieldInfo Field(const char* Name, G (C::*Getter)() const, void (C::*Setter)(S))
{
    using V = std::remove_cvref_t<G>;
    static_assert(std::is_same_v<V, std::remove_cvref_t<S>>, "getter and setter disagree on the type");
    static_assert(ClassInfoDetail::kIsScalar<V>, "a field with a setter must be of a scalar kind");
    ClassInfoDetail::CheckFieldName(Name);
    TFieldInfo f;
    f.Name = Name;
    f.Kind = ClassInfoDetail::ScalarKind<V>();
    f.Enum = ClassInfoDetail::EnumOf<V>();
    auto get = [Getter](const C& o) -> G { return (o.*Getter)(); };
    auto set = [Setter](C& o, V v) { (o.*Setter)(std::move(v)); };
    f.Access = ClassInfoDetail::MakeScalar<C, V>(get, set);
    return f;
}

// A data member read directly and written through the class's own setter.
// PlainSetter: the setter does nothing but store a differing value and call
// Change() (what QUORVEX_PROPERTY makes), besides clearing the flag Cleared
// when given, so a record may be read into the member directly.
template <class C, class V, class S>
    requires std::is_member_object_pointer_v<V C::*>
TFieldInfo Field(const char* Name, V C::*Member, void (C::*Setter)(S), bool PlainSetter = false,
                 bool C::*Cleared = nullptr)
{
    static_assert(std::is_same_v<V, std::remove_cvref_t<S>>, "member and setter disagree on the type");
    static_assert(ClassInfoDetail::kIsScalar<V>, "a field with a setter must be of a scalar kind");
    ClassInfoDetail::CheckFieldName(Name);
    TFieldInfo f;
    f.Name = Name;
    f.Kind = ClassInfoDetail::ScalarKind<V>();
    f.Enum = ClassInfoDetail::EnumOf<V>();
    auto get = [Member](const C& o) -> const V& { return o.*Member; };
    auto set = [Setter](C& o, V v) { (o.*Setter)(std::move(v)); };
    f.Access = ClassInfoDetail::MakeScalar<C, V>(get, set, PlainSetter ? Member : nullptr, Cleared);
    return f;
}

// A read-only field: a scalar getter, or a getter returning the held object
// (pointer or reference).
template <class C, class G> TFieldInfo Field(const char* Name, G (C::*Getter)() const)
{
    ClassInfoDetail::CheckFieldName(Name);
    TFieldInfo f;
    f.Name = Name;
    using V = std::remove_cvref_t<G>;
    if constexpr (ClassInfoDetail::kIsScalar<V>) {
        f.Kind = ClassInfoDetail::ScalarKind<V>();
        f.Enum = ClassInfoDetail::EnumOf<V>();
        auto get = [Getter](const C& o) -> G { return (o.*Getter)(); };
        f.Access = ClassInfoDetail::MakeScalar<C, V>(get, nullptr);
    } else if constexpr (std::is_pointer_v<V>) {
        f.Kind = tkClass;
        f.Access = ClassInfoDetail::MakeObject<C>([Getter](C& o) { return (o.*Getter)(); });
    } else {
        static_assert(std::is_reference_v<G>, "an object getter returns a pointer or a reference");
        f.Kind = tkClass;
        f.Access = ClassInfoDetail::MakeObject<C>(
            [Getter](C& o) { return const_cast<V*>(&(o.*Getter)()); });
    }
    return f;
}

// An event: declared, reachable by name, never written.
TFieldInfo Event(const char* Name);

// A persisted field with its getter and a setter that stores only a differing
// value and then marks the object changed. Put under an access label; it leaves
// the access at private.
// clang-format off
#define QUORVEX_PROPERTY(Type, Name)                                                                         \
public:                                                                                                      \
    const Type& Name() const { return F##Name; }                                                             \
    void Set##Name(const Type& Value) { SetField(F##Name, Value); }                                          \
    /* The setter above only stores: see QUORVEX_PROPERTY_FIELD. */                                          \
    static constexpr bool Name##SetsPlainly = true;                                                          \
                                                                                                             \
private:                                                                                                     \
    Type F##Name {}
// clang-format on

// The declaration of such a field in QUORVEX_FIELDS: its name is the getter's.
// The record writer reads the member itself (what the getter returns): a
// table save reads every field of every row, and a call through a member
// function pointer per field costs more than the field.
// A field made by QUORVEX_PROPERTY has a plain setter, one made by a macro
// that marks it with Name##ClearsUnread one that also clears F##Name##Unread;
// one with a setter of its own keeps it called.
#define QUORVEX_PROPERTY_FIELD(Class, Name)                                                                  \
    []<class Described>(const Described*) {                                                                  \
        if constexpr (requires { Described::Name##SetsPlainly; })                                            \
            return Field(#Name, &Described::F##Name, &Described::Set##Name, true);                           \
        else if constexpr (requires { Described::Name##ClearsUnread; })                                      \
            return Field(#Name, &Described::F##Name, &Described::Set##Name, true,                            \
                         &Described::F##Name##Unread);                                                       \
        else                                                                                                 \
            return Field(#Name, &Described::F##Name, &Described::Set##Name);                                 \
    }(static_cast<const Class*>(nullptr))
