#pragma once
// Reads and writes the declared fields of any described object by name or by
// position at run time, converting from text where the field's kind needs it.
// Plain operations see persisted fields; the ...All variants public ones too.
// Look-ups walk the object's own class level first, names ignore case.
#include "persistence/ClassInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <stdexcept>
#include <vector>

// A set of field kinds, bit n for TTypeKind n.
class TTypeKinds
{
public:
    TTypeKinds(std::initializer_list<TTypeKind> Kinds)
    {
        for (TTypeKind k : Kinds)
            FBits |= 1u << k;
    }
    static TTypeKinds All()
    {
        TTypeKinds kinds({});
        kinds.FBits = 0xFFFFFFFFu;
        return kinds;
    }
    bool Contains(TTypeKind Kind) const { return (FBits >> Kind) & 1u; }

private:
    quint32 FBits = 0;
};

// The persisted fields of one object whose kind is in a filter, in record
// order (root level first).
class TPropInfoList
{
public:
    TPropInfoList(const TPersistent* AObject, TTypeKinds Filter);
    const TFieldInfo* Get(int Index) const;
    int Count() const { return int(FList.size()); }
    // Counts the matching persisted fields of a class and, when PropList is
    // given, stores them in it.
    static int GetPropListUnSort(const TClassInfo& Class, TTypeKinds TypeKinds,
                                 std::vector<const TFieldInfo*>* PropList);

private:
    std::vector<const TFieldInfo*> FList;
};

// Raised by SetOldEnumerationMethode alone.
class EPropertyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TPropManager : public TPersistent
{
    QUORVEX_CLASS(TPropManager, TPersistent);

public:
    bool PropertyExists(const TPersistent* C, QByteArrayView PropName) const;
    // The object held by the persisted object field of that name.
    TPersistent* GetClass(const TPersistent* O, const QString& aProperty) const;
    TTypeKind GetPropertyTypeKind(const TPersistent* O, QByteArrayView aProperty) const;
    TTypeKind GetPropertyTypeKindAll(const TPersistent* O, QByteArrayView aProperty) const;
    int GetPropertyCount(const TPersistent* O) const;
    QByteArray GetPropertyName(const TPersistent* O, int Index) const;
    // Every persisted and public field name, each followed by CR LF.
    QByteArray GetPropertyNames(const TPersistent* O) const;

    // The value as text: numbers in decimal, floats in the German form, texts
    // as 8-bit strings; empty for no such field.
    QByteArray GetProperty(const TPersistent* O, QByteArrayView aProperty) const;
    QByteArray GetPropertyOfIndex(const TPersistent* O, int Index) const;
    QByteArray GetPropertyStr(const TPersistent* O, QByteArrayView aProperty) const;
    QByteArray GetPropertyStrAll(const TPersistent* O, QByteArrayView aProperty) const;
    qint32 GetPropertyInt(const TPersistent* O, QByteArrayView aProperty) const;
    qint32 GetPropertyIntAll(const TPersistent* O, QByteArrayView aProperty) const;
    double GetPropertyFloat(const TPersistent* O, QByteArrayView aProperty) const;
    double GetPropertyFloatAll(const TPersistent* O, QByteArrayView aProperty) const;
    bool GetPropertyBool(const TPersistent* O, QByteArrayView aProperty) const;
    bool GetPropertyBoolAll(const TPersistent* O, QByteArrayView aProperty) const;

    // Setters work on persisted fields. The ones taking a path accept
    // "Field.Sub.Field": the rest is passed to the object an object field holds.
    void SetProperty(TPersistent* O, QByteArrayView aProperty, const QByteArray& StringValue, qint32 IntegerValue,
                     double DoubleValue) const;
    void SetPropertyOfIndex(TPersistent* O, int Index, const QByteArray& StringValue, qint32 IntegerValue,
                            double DoubleValue) const;
    void SetPropertyStr(TPersistent* O, QByteArrayView aProperty, const QByteArray& Value) const;
    void SetPropertyStr(TPersistent* O, QByteArrayView aProperty, const QString& Value) const;
    void SetPropertyInt(TPersistent* O, QByteArrayView aProperty, qint32 Value) const;
    void SetPropertyFloat(TPersistent* O, QByteArrayView aProperty, double Value) const;
    void SetPropertyBool(TPersistent* O, QByteArrayView aProperty, bool Value) const;
    // Adds (Value "true", any case) or removes the member named Item.
    void SetPropertySet(TPersistent* O, QByteArrayView aProperty, QByteArrayView Item, QByteArrayView Value) const;
    // Sets an enumeration from a value name (any case) or a number; raises
    // EPropertyError for anything else.
    void SetOldEnumerationMethode(TPersistent* O, QByteArrayView aProperty, const QByteArray& Value) const;
};

extern TPropManager* const PropManager;
