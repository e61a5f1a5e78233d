/*
 * Puts the options back to the values a new object starts with.
 */
#include "core/StrAdapterOptions.h"

// When the constructor calls this, an override in a derived class is not reached.
void TStringAdapterOptions::SetDefaults()
{
    IgnoreIllegalCharacter = false;
    EntityCoding = saecNamed;
    ExcludeApostroph = false;
    DefaultCharacter = u'?';
}
