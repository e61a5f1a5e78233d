/*
 * Registers the update settings for streaming and sets their starting values: active, with a
 * request interval in days, so 0.125 stands for 0.125 * 24 = 3 hours. The global starts out null.
 */
#include "messaging/OnlineUpdateUtils.h"

TUpdateOptions* UpdateOptions = nullptr;

QUORVEX_FIELDS(TUpdateOptions)
{
    return {
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, Active),
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, LastInstalled),
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, LastInstalledVersion),
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, LastRequest),
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, RequestInterval),
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, FTPPassiveMode),
        QUORVEX_PROPERTY_FIELD(TUpdateOptions, UpdateOverHTTP),
    };
}

// Look for a new installer every three hours.
TUpdateOptions::TUpdateOptions() : FActive(true), FRequestInterval(0.125) {}
