/*
 * Copies the logger's whole text into a streamable object, empty without a logger.
 */
#include "messaging/TagesProtokollTbl.h"

#include "core/LoggerUtils.h"

TTagesProtokoll* TagesProtokoll = nullptr;

QUORVEX_FIELDS(TTagesProtokoll)
{
    return {Field("Text", &TTagesProtokoll::Text)};
}

void TTagesProtokoll::Update()
{
    Text = Logger ? Logger->Text() : QByteArray();
}
