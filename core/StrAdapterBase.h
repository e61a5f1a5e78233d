#pragma once
// Base of the encoding adapters: one adapter turns the bytes of one named
// character encoding into text and back. Entity handling sits on top of it in
// TStringAdapter.
#include "core/StrAdapterOptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

// The kind of XML text being converted; it decides which characters become entities.
enum TStringDataType : std::uint8_t {
    sdtNodeValue = 0,
    sdtComment = 1,
    sdtCDATA = 2,
    sdtAttributeValue = 3,
    sdtPIValues = 4,
    sdtDTD = 5,
};

class EStringAdapterException : public std::runtime_error
{
public:
    explicit EStringAdapterException(const QString& AMessage);
    QString Message() const { return fMessage; }

private:
    QString fMessage;
};

class ESAWrongEncodingException : public EStringAdapterException
{
public:
    using EStringAdapterException::EStringAdapterException;
};

class ESAIllegalCharacterException : public EStringAdapterException
{
public:
    using EStringAdapterException::EStringAdapterException;
};

class TBaseStringAdapter;

// What the registry keeps of an adapter class: its identifier and how to make one.
struct TStringAdapterClass
{
    QString (*EncodingID)();
    std::unique_ptr<TBaseStringAdapter> (*Create)(TStringAdapterOptions* AOptions);
};

class TBaseStringAdapter
{
public:
    explicit TBaseStringAdapter(TStringAdapterOptions* AOptions) : fOptions(AOptions) {}
    virtual ~TBaseStringAdapter() = default;
    TBaseStringAdapter(const TBaseStringAdapter&) = delete;
    TBaseStringAdapter& operator=(const TBaseStringAdapter&) = delete;

    virtual QString EncodingID() const = 0;
    virtual QString Decode(const QByteArray& ACodedString) const = 0;
    virtual QByteArray Encode(const QString& AText) const = 0;

    // Appends the character of a numeric entity.
    virtual void DecodeEntity(QString& ADestination, std::uint32_t ACode) const;
    // Appends the character of a named entity; false when the name is unknown.
    virtual bool DecodeEntity(QString& ADestination, QStringView ACodeData) const;
    // The entity for one character, or empty when it gets none.
    virtual QString EncodeEntity(char16_t ACode, TSAEntityCoding AFormat) const;

    TStringAdapterOptions* Options() const { return fOptions; }
    void SetOptions(TStringAdapterOptions* AOptions) { fOptions = AOptions; }

protected:
    QChar DefaultCharacter() const { return fOptions ? fOptions->DefaultCharacter : QChar(u'?'); }

    TStringAdapterOptions* fOptions; // not owned
};

// The class descriptor of an adapter type T that has a static EncodingIDOf().
template <class T> const TStringAdapterClass& AdapterClassOf()
{
    static const TStringAdapterClass info{
        &T::EncodingIDOf, [](TStringAdapterOptions* o) -> std::unique_ptr<TBaseStringAdapter> {
            return std::make_unique<T>(o);
        }};
    return info;
}
