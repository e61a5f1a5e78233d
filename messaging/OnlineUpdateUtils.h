#pragma once
// Settings of the online update. The client creates and frees the global
// UpdateOptions; nothing loads, saves or reads it yet.
#include "messaging/TableUtils.h"

class TUpdateOptions : public TStreamableClass
{
    QUORVEX_CLASS(TUpdateOptions, TStreamableClass);

public:
    TUpdateOptions();

    QUORVEX_PROPERTY(bool, Active);
    QUORVEX_PROPERTY(double, LastInstalled);
    QUORVEX_PROPERTY(qint32, LastInstalledVersion);
    QUORVEX_PROPERTY(double, LastRequest);
    QUORVEX_PROPERTY(double, RequestInterval);
    QUORVEX_PROPERTY(bool, FTPPassiveMode);
    QUORVEX_PROPERTY(bool, UpdateOverHTTP);
};

extern TUpdateOptions* UpdateOptions;
