#pragma once
// A snapshot of the service's state for its operators: addresses, paths, free
// disk space, memory and the number of connected clients. One global
// instance, ServiceValues, filled before it is sent.
#include "persistence/StreamClasses.h"

class TServiceValues : public TStreamableClass
{
    QUORVEX_CLASS(TServiceValues, TStreamableClass);

public:
    // Fills every field from the service options, this process and the
    // machine; values that cannot be read are -1.
    void UpdateValues(qint32 ClientsConnected);

    QByteArray ServerIP;
    qint32 ServerPort = 0;
    QByteArray ServerPasswort;
    QByteArray InternetIP;
    QString ExePath;
    QString DatabasePath;
    qint64 DiskSize = 0;
    qint32 MemorySize = 0;
    qint32 ClientsConnected = 0;
};

extern TServiceValues* ServiceValues;
