#pragma once
// The entity vocabulary of the string adapters: the five predefined XML
// entities and the numeric forms.
#include "core/StrAdapterOptions.h"

#include <QString>
#include <array>
#include <cstdint>

struct TEntityEntry
{
    const char16_t* Name;
    std::int32_t Unicode;
    // The whole reference ("&amp;"), handed out without a copy.
    const char16_t* Reference;
};

namespace StrAdapterEntity {

// Searched in this order; the order decides which entity a character gets.
inline constexpr std::array<TEntityEntry, 5> NamedEntities = {{
    {u"apos", 39, u"&apos;"},
    {u"quot", 34, u"&quot;"},
    {u"amp", 38, u"&amp;"},
    {u"lt", 60, u"&lt;"},
    {u"gt", 62, u"&gt;"},
}};

// Appends the character of a numeric entity: nothing for 0, one 16-bit unit up
// to U+FFFF, a surrogate pair up to U+10FFFF, the default character beyond.
void DecodeCode(QString& ADestination, std::uint32_t ACode, QChar ADefaultCharacter);

// Appends the character of a named entity (exact, case-sensitive); false when
// the name is not one of the five.
bool DecodeName(QString& ADestination, QStringView AName);

// The entity text for one 16-bit unit in the given form; empty when the form
// gives this character no entity.
QString EncodeCode(char16_t ACode, TSAEntityCoding AFormat);

} // namespace StrAdapterEntity
