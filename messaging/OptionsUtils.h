#pragma once
// The desktop client's own options: the service it connects to and its
// credential, the workstation's identity and name, window behaviour, view
// filters and the BDT import folder. One global instance, Options, kept in the
// client's options file (FileHandlerViewUtils).
#include "core/ColorUtilsFMX.h"
#include "messaging/TableUtils.h"

class TOptions : public TStreamableClass
{
    QUORVEX_CLASS(TOptions, TStreamableClass);

public:
    TOptions();

    static QByteArray CreateIdentityID();

    QUORVEX_PROPERTY(bool, WantSaveProtocol);
    QUORVEX_PROPERTY(QByteArray, ServiceIP);
    QUORVEX_PROPERTY(qint32, ServicePort);
    QUORVEX_PROPERTY(QByteArray, ServicePasswort);
    QUORVEX_PROPERTY(QByteArray, IdentityID);
    QUORVEX_PROPERTY(QByteArray, MacAddress);
    QUORVEX_PROPERTY(QByteArray, RouterIP);
    QUORVEX_PROPERTY(bool, RunWithWindows);
    QUORVEX_PROPERTY(bool, HideAfterRun);
    QUORVEX_PROPERTY(QByteArray, LocalIP);
    QUORVEX_PROPERTY(QByteArray, ArbeitslplatzName);
    QUORVEX_PROPERTY(bool, OnlineUpdateActive);
    QUORVEX_PROPERTY(TAlphaColor, MultiListSelectedColorNormal);
    QUORVEX_PROPERTY(TAlphaColor, MultiListSelectedColorSmall);
    QUORVEX_PROPERTY(QByteArray, ActiveTimeFilter);
    QUORVEX_PROPERTY(QByteArray, ActiveAuftragsFilter_);
    QUORVEX_PROPERTY(QString, BDTImportFolder);
    QUORVEX_PROPERTY(bool, BDTImportFolderÜberwachen);
};

extern TOptions* Options;
