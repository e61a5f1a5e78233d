/*
 * Builds the run-time class descriptions and moves number fields between objects and their
 * little-endian record form. A TClassInfo copies its parent's cached lists on construction, so the
 * parent must be complete first; QUORVEX_CLASS sees to that by passing the parent's
 * StaticClassInfo(). The lists and the name table point into FOwnFields of each level, so that
 * vector must not change once they are filled. Declaration mistakes end the program through
 * qFatal.
 */
#include "persistence/ClassInfo.h"

#include <QtGlobal>

namespace {

QByteArray LowerName(QByteArrayView Name)
{
    return Name.toByteArray().toLower();
}

} // namespace

int TEnumInfo::IndexOf(QByteArrayView Name) const
{
    // Value names are matched folding only a to z, as stored names were.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    for (int i = 0; i < Names.size(); ++i) {
        const QByteArray& candidate = Names[i];
        // Equal lengths make the indexing below valid for both texts.
        if (candidate.size() != Name.size())
            continue;
        qsizetype k = 0;
        while (k < Name.size() && fold(candidate[k]) == fold(Name[k]))
            ++k;
        if (k == Name.size())
            return i;
    }
    return -1;
}

TEnumInfo TEnumInfo::FromList(const char* TypeName, const char* Enumerators)
{
    TEnumInfo info;
    info.TypeName = TypeName;
    // "A, B = 1, C" gives A, B and C at 0, 1 and 2. Text from '=' on is dropped and position alone
    // sets the ordinal, so explicit values must agree with it. Empty parts, as after a trailing
    // comma, are skipped.
    for (const QByteArray& part : QByteArray(Enumerators).split(',')) {
        QByteArray name = part;
        const qsizetype assign = name.indexOf('=');
        if (assign >= 0)
            name.truncate(assign);
        name = name.trimmed();
        if (!name.isEmpty())
            info.Names.append(CodePage::UnicodeToAnsi(QString::fromUtf8(name)));
    }
    return info;
}

const TEnumInfo& BooleanEnumInfo()
{
    // The order matters: index 0 is false and 1 is true, matching the ordinals of bool.
    static const TEnumInfo info = TEnumInfo::FromList("Boolean", "False, True");
    return info;
}

TFieldInfo TFieldInfo::As(TTypeKind TextKind) &&
{
    if (!IsTextKind(Kind) || !IsTextKind(TextKind))
        qFatal("Field %s: only text kinds can be exchanged", Name.constData());
    // Only the kind changes. The accessor can stay, since it offers both an 8-bit and a Unicode
    // view of the value.
    Kind = TextKind;
    return std::move(*this);
}

TClassInfo::TClassInfo(const char* Name, const TClassInfo* Parent, std::vector<TFieldInfo> Fields,
                       TFactory Factory)
    : FName(Name), FParent(Parent), FOwnFields(std::move(Fields)), FFactory(Factory)
{
    // Declaration mistakes are found the first time a class is used: a name
    // twice in the chain would make look-ups and records ambiguous.
    for (const TFieldInfo& f : FOwnFields) {
        if (f.Name.isEmpty() || !f.Access)
            qFatal("%s: a field without a name or accessor", Name);
        const QByteArray key = LowerName(f.Name);
        // Names are compared in lower case, so "Name" and "NAME" clash, and public fields of the
        // parent count too.
        if (FByName.contains(key) || (Parent && Parent->FindField(f.Name, true)))
            qFatal("%s: field %s is declared twice", Name, f.Name.constData());
        FByName.insert(key, &f);
        if (f.Persisted && (f.Kind == tkEnumeration || f.Kind == tkSet) && !f.Enum)
            qFatal("%s: field %s has no value names", Name, f.Name.constData());
    }
    if (Parent) {
        FPersisted = Parent->FPersisted;
        // No inherited key can replace an own one, as the loop above has ruled out shared names.
        for (auto it = Parent->FByName.cbegin(); it != Parent->FByName.cend(); ++it)
            FByName.insert(it.key(), it.value());
    }
    // Records run root first, look-ups own level first: with P1 and P2 in the parent and C1 here,
    // FPersisted is P1, P2, C1 and FSearchAll is C1, P1, P2.
    for (const TFieldInfo& f : FOwnFields) {
        if (f.Persisted)
            FPersisted.push_back(&f);
        FSearchAll.push_back(&f);
        if (f.Persisted)
            FSearchPersisted.push_back(&f);
    }
    if (Parent) {
        FSearchAll.insert(FSearchAll.end(), Parent->FSearchAll.begin(), Parent->FSearchAll.end());
        FSearchPersisted.insert(FSearchPersisted.end(), Parent->FSearchPersisted.begin(),
                                Parent->FSearchPersisted.end());
    }
}

bool TClassInfo::InheritsFrom(const TClassInfo& Other) const
{
    // Descriptions are compared by address, which works because each class has a single static
    // one. A class inherits from itself here.
    for (const TClassInfo* c = this; c; c = c->FParent)
        if (c == &Other)
            return true;
    return false;
}

std::unique_ptr<TPersistent> TClassInfo::Create(TStreamableCollection* Owner) const
{
    // The result needs its own null check even with a factory, since FactoryOf gives null for an
    // abstract class.
    return FFactory ? FFactory(Owner) : nullptr;
}

const TFieldInfo* TClassInfo::FindField(QByteArrayView Name, bool IncludePublic) const
{
    const TFieldInfo* f = FByName.value(LowerName(Name), nullptr);
    if (f && !IncludePublic && !f->Persisted)
        return nullptr;
    return f;
}

const TClassInfo& TPersistent::StaticClassInfo()
{
    static const TClassInfo info("TPersistent", nullptr, {}, nullptr);
    return info;
}

namespace ClassInfoDetail {

void CheckFieldName(const char* Name)
{
    if (!Name || !*Name)
        qFatal("a field needs a name");
}

} // namespace ClassInfoDetail

TFieldInfo Event(const char* Name)
{
    ClassInfoDetail::CheckFieldName(Name);
    TFieldInfo f;
    f.Name = Name;
    f.Kind = tkMethod;
    // The base accessor returns defaults and refuses every set; it is present because the
    // TClassInfo constructor rejects a field without one.
    f.Access = std::make_shared<TFieldAccessor>();
    return f;
}

char* TFieldAccessor::WriteNumber(const TPersistent& O, TTypeKind Kind, char* Out) const
{
    switch (Kind) {
    case tkInt64:
        qToLittleEndian<qint64>(GetOrd(O), Out);
        return Out + 8;
    case tkFloat: {
        const double value = GetFloat(O);
        quint64 bits;
        // Copying the bits keeps -0.0 and NaN payloads intact.
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian<quint64>(bits, Out);
        return Out + 8;
    }
    default:
        // An unsigned 4294967295 is written as FF FF FF FF and read back as -1, which OrdFits
        // accepts for 32-bit fields and FromOrd turns into 4294967295 again.
        qToLittleEndian<qint32>(qint32(GetOrd(O)), Out);
        return Out + 4;
    }
}

const char* TFieldAccessor::LoadNumber(TPersistent& O, TTypeKind Kind, const char* In) const
{
    // No length is passed, so the caller must make sure that 8 bytes, or 4 in the default case,
    // can be read at In.
    switch (Kind) {
    case tkInt64:
        SetOrd(O, qFromLittleEndian<qint64>(In));
        return In + 8;
    case tkFloat: {
        const quint64 bits = qFromLittleEndian<quint64>(In);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        SetFloat(O, value);
        return In + 8;
    }
    default:
        return LoadOrd(O, qFromLittleEndian<qint32>(In)) ? In + 4 : nullptr;
    }
}
