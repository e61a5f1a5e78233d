#pragma once
// Options that steer how the string adapters turn document bytes into text and
// back. One options object belongs to each XML document's configuration and is
// shared, not owned, by the adapters of that document.
#include <QChar>
#include <cstdint>

enum TSAEntityCoding : std::uint8_t {
    saecNamed = 0,
    saecDecimal = 1,
    saecHexadecimal = 2,
    saecDisabled = 3,
};

class TStringAdapterOptions
{
public:
    TStringAdapterOptions() { SetDefaults(); }
    virtual ~TStringAdapterOptions() = default;

    virtual void SetDefaults();

    // Decoding does not fail on a byte that cannot start a UTF-8 sequence.
    bool IgnoreIllegalCharacter = false;
    TSAEntityCoding EntityCoding = saecNamed;
    // The apostrophe is never written as an entity.
    bool ExcludeApostroph = false;
    // Stands for a decoded character that 16-bit text cannot hold.
    QChar DefaultCharacter = u'?';
};
