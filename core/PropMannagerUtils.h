#pragma once
// Reads and writes the properties of user-interface objects by name at run
// time, through Qt's meta-object description of their class. Names and values
// travel as texts, so a form manager can reach a control's settings (or the
// font object a control holds) without knowing its class.
//
// "Persisted" properties are the stored ones (Q_PROPERTY's STORED, true unless
// declared otherwise); only PropertyExists also sees the others. Names match
// ignoring case; the first persisted property of that name in the class's
// order counts.
#include <QObject>
#include <QString>

// The kinds of property values the operations tell apart; every other type is
// ignored (getters give their neutral value, setters do nothing).
enum class TPublishedKind {
    Other,
    Integer,     // 8-, 16- and 32-bit whole numbers
    Character,   // QChar, char, char16_t
    Enumeration, // Q_ENUM types and bool
    Float,       // double, float
    Text,        // QString, QByteArray
    Set,         // Q_FLAG types
    Class,       // pointers to QObjects
};

class TPublishedPropManager
{
public:
    // True when the class describes a property of that name, stored or not.
    bool PropertyExists(const QObject* O, const QString& PropName) const;
    // The object a persisted object-pointer property holds; nullptr otherwise.
    QObject* GetClass(const QObject* O, const QString& aProperty) const;
    // The value as text: numbers in decimal, floats with the German decimal
    // comma, enumerations and sets as their number, an object as its address
    // in decimal; empty for no such property.
    QString GetProperty(const QObject* O, const QString& aProperty) const;
    // A text or character property's value; empty for any other.
    QString GetPropertyStr(const QObject* O, const QString& aProperty) const;
    // An integer's value or an enumeration's number; 0 for any other.
    int GetPropertyInt(const QObject* O, const QString& aProperty) const;
    // True for an enumeration (bool included) whose number is not 0.
    bool GetPropertyBool(const QObject* O, const QString& aProperty) const;

    // Sets the property by its kind: integers from StringValue when it is not
    // empty, else IntegerValue; texts and characters from StringValue;
    // enumerations to IntegerValue; floats from StringValue (German form) when
    // it is not empty, else DoubleValue; sets and objects not at all. A
    // StringValue that is no number, or a number that is no value of the
    // enumeration, is reported as an error and changes nothing. True when the
    // property was written.
    bool SetProperty(QObject* O, const QString& aProperty, const QString& StringValue, int IntegerValue,
                     double DoubleValue) const;
    bool SetPropertyStr(QObject* O, const QString& aProperty, const QString& Value) const;
    bool SetPropertyInt(QObject* O, const QString& aProperty, int Value) const;
    bool SetPropertyBool(QObject* O, const QString& aProperty, bool Value) const;
    // Sets are not written by name: does nothing.
    void SetPropertySet(QObject* O, const QString& aProperty, const QString& Item, const QString& Value) const;

    // The kind of the persisted property of that name; Other when there is none.
    TPublishedKind KindOf(const QObject* O, const QString& aProperty) const;
};

namespace PropMannagerUtils {

// The one instance; it has no state.
extern TPublishedPropManager* const PropManager;

} // namespace PropMannagerUtils
