#pragma once
// The facade the XML library talks to: an encoding adapter picked by its
// identifier from the registry, plus entity decoding and encoding.
#include "core/StrAdapterBase.h"

#include <QStringList>
#include <memory>

class TStringAdapter
{
public:
    // Raises ESAWrongEncodingException when no registered adapter serves AEncoding.
    TStringAdapter(const QString& AEncoding, TStringAdapterOptions* AOptions);
    virtual ~TStringAdapter();
    TStringAdapter(const TStringAdapter&) = delete;
    TStringAdapter& operator=(const TStringAdapter&) = delete;

    // The registry of adapter classes, filled with UTF-8 and then the default
    // (ANSI) adapter before first use.
    static void RegisterAdapter(const TStringAdapterClass& AdapterClass);
    static void GetRegisteredAdapters(QStringList* AList);
    static bool IsCodingAvailable(const QString& ACodingID);
    static std::unique_ptr<TBaseStringAdapter> FindAdapter(const QString& AEncodingID,
                                                           TStringAdapterOptions* AOptions);

    QString EncodingID() const { return fEncoding; }
    // Switches to the adapter of the trimmed identifier. When none serves it the
    // error passes on and the facade is left without adapter and with its former
    // identifier (text then passes as ANSI code page).
    void SetEncodingID(const QString& AValue);

    TStringAdapterOptions* Options() const { return fOptions; }
    // Taken only while no options are set yet.
    void SetOptions(TStringAdapterOptions* AValue);

    bool HasEncoder() const { return fEncoder != nullptr; }

    // Bytes to text, then entities to characters (except in CDATA).
    virtual QString StringDecode(const QByteArray& ACodedString, TStringDataType ADataType) const;
    // Characters to entities as the options say (none in CDATA), then to bytes.
    virtual QByteArray StringEncode(const QString& AEncodedString, TStringDataType ADataType) const;

protected:
    virtual QString DecodeEntities(const QString& AText) const;
    virtual QString EncodeEntities(const QString& AText, TStringDataType ADataType) const;

private:
    const TStringAdapterOptions& EffectiveOptions() const;

    QString fEncoding;
    TStringAdapterOptions* fOptions; // not owned
    std::unique_ptr<TBaseStringAdapter> fEncoder;
};
