#pragma once
// The value of an element or an attribute: a byte text (system code page) with
// typed accessors. The empty text is the null value.
#include "persistence/XMLLibConfig.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

class QIODevice;

class TXMLValue
{
public:
    explicit TXMLValue(const QByteArray& AValue = QByteArray(), bool AUseCDATA = false);
    virtual ~TXMLValue() = default;
    TXMLValue(const TXMLValue&) = delete;
    TXMLValue& operator=(const TXMLValue&) = delete;

    // A tab or a line break cannot survive as plain element text: a reader
    // drops line breaks there, and without line ends the writer does too.
    virtual bool NeedsCDATA() const;
    // Text, flag and binary mode; without source the value is cleared.
    virtual void Assign(const TXMLValue* AValue);
    void Clear();
    virtual bool IsNull() const { return fValue.isEmpty(); }

    TXMLLibConfig* Options() const { return fOptions; }
    // Also resets the binary mode to the options' default.
    void SetOptions(TXMLLibConfig* AOptions);

    const QByteArray& AsString() const { return fValue; }
    void SetAsString(const QByteArray& AValue) { fValue = AValue; }

    std::int32_t AsInteger() const { return AsIntegerDefault(0); }
    void SetAsInteger(std::int32_t AValue);
    virtual std::int32_t AsIntegerDefault(std::int32_t ADefault) const;
    std::int64_t AsInt64() const { return AsInt64Default(0); }
    void SetAsInt64(std::int64_t AValue);
    virtual std::int64_t AsInt64Default(std::int64_t ADefaultValue) const;
    // The low 32 bits of the text read as a 64-bit integer; 0 when it is none.
    std::uint32_t AsLongWord() const;
    void SetAsLongWord(std::uint32_t AValue);

    bool AsBoolean() const;
    void SetAsBoolean(bool AValue);

    // Written in the general float form with the options' decimal separator;
    // read with "." or "," as decimal separator (unless the options are strict);
    // 0.0 when the text is no number.
    double AsDouble() const;
    // The same reading, empty when the text is no number.
    std::optional<double> TryAsDouble() const;
    void SetAsDouble(double AValue);

    // A day count. Written as "yyyy-mm-dd", "hh:nn:ss" or both joined by "T";
    // 0 leaves the text unchanged. Read from the date forms of TextToDate and an
    // optional "T" with a time; raises std::runtime_error for a malformed time
    // and std::invalid_argument for an impossible date.
    double AsDateTime() const;
    void SetAsDateTime(double AValue);

    // Base64 of the bytes, whatever the binary mode; text that is not Base64 reads as empty.
    QByteArray AsBinary() const;
    void SetAsBinary(const QByteArray& AValue);

    bool UseCDATA() const { return fUseCDATA || NeedsCDATA(); }
    void SetUseCDATA(bool AValue) { fUseCDATA = AValue; }
    TXMLBinaryValueMode BinaryMode() const { return fBinaryValueMode; }
    void SetBinaryMode(TXMLBinaryValueMode AValue) { fBinaryValueMode = AValue; }

    // The bytes from the stream's position to its end, as hex or Base64 text.
    bool SetBinaryValue(QIODevice* AValueData);
    // The bytes of the text written at the stream's position.
    bool GetBinaryValue(QIODevice* AValueData) const;

private:
    const TXMLLibConfig& EffectiveOptions() const;

    TXMLLibConfig* fOptions = nullptr; // shared, not owned
    QByteArray fValue;
    bool fUseCDATA = false;
    TXMLBinaryValueMode fBinaryValueMode = bvmHex;
};

namespace XMLLib {

// A decimal integer with optional leading blanks and sign; false when the
// text is not one or does not fit.
bool TextToInt64(const QByteArray& AText, std::int64_t& AValue);

// A date as "dd.mm.yyyy", "ddmmyy", "yyyymmdd" or "ddmmyyyy", or "yyyy-mm-dd"
// at the start of a longer text; 0 for anything else and for year 0.
double TextToDate(const QByteArray& AText);
// A time as "hh:nn" or "hh:nn:ss" (anything after the seconds is ignored);
// 0 for an empty text; raises std::runtime_error otherwise.
double TextToTime(const QByteArray& AText);

} // namespace XMLLib
