#pragma once
// The workstations connected to a service at one moment, as the service
// reports them to its clients. Never stored in a file. The fields are plain
// values: writing them marks nothing changed.
#include "messaging/MessagesUtils.h"
#include "messaging/TableUtils.h"

class TTCPClients;

class TTCPClient : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TTCPClient, TVisibleCollectionItem);

public:
    explicit TTCPClient(TStreamableCollection* Collection);

    TTCPClients* Parent() const;

    QByteArray IdentityID;
    QByteArray RemoteIP;
    qint32 RemotePort = 0;
    QByteArray ArbeitsplatzName;
    QByteArray ComputerName;
    QByteArray MacAddress;
    QByteArray WindowsUser;
    THandshakeState HandshakeState = HandshakeStateNone;
    qint32 MessageCounter = 0;
    qint32 InputBytes = 0;
    qint32 OutputBytes = 0;
    double ConnectBeginn = 0;
    bool IsViewer = false;
    bool IsService = false;
    QByteArray Description;
    QByteArray Password;

    bool Abort = false;
};

class TTCPClients : public TTypedCollection<TTCPClient>
{
    QUORVEX_CLASS(TTCPClients, TTypedCollection<TTCPClient>);

public:
    // First row whose IdentityID equals the key exactly.
    TTCPClient* TTCPClientOfIdentityID(const QByteArray& IdentityID) const;
    // Deletes every row without ArbeitsplatzName or IdentityID.
    void CheckValideClients();
};

extern TTCPClients* TCPClients;
