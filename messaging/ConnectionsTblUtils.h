#pragma once
// The log of partner installations that connected to this service's partner
// server, one row per connection. One global table, Connections.
#include "messaging/TableUtils.h"

class TConnections;

class TConnection : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TConnection, TVisibleCollectionItem);

public:
    explicit TConnection(TStreamableCollection* Collection);

    TConnections* Parent() const;

    QUORVEX_READ_PROPERTY(double, Created);
    // The partner server's client object of this connection: the key by which
    // the server finds the row again.
    QUORVEX_PROPERTY(QByteArray, TCPClientItemExID);
    QUORVEX_PROPERTY(double, ConnectBegin);
    QUORVEX_PROPERTY(double, ConnectEnd);
    // The partner's practice name, address, installation identity, computer
    // name and MAC address from its handshake.
    QUORVEX_PROPERTY(QByteArray, Mandant);
    QUORVEX_PROPERTY(QByteArray, IP);
    QUORVEX_PROPERTY(qint32, Port);
    QUORVEX_PROPERTY(QByteArray, IdentityID);
    QUORVEX_PROPERTY(QByteArray, ComputerName);
    QUORVEX_PROPERTY(QByteArray, MacAddress);

protected:
    void FillUnread() override;
};

class TConnections : public TableUtils::TIndexedTable<TConnection>
{
    QUORVEX_CLASS(TConnections, TableUtils::TIndexedTable<TConnection>);

public:
    TConnection* ConnectionOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    // First row whose TCPClientItemExID equals the key exactly; none for an empty key.
    TConnection* ConnectionOfTCPClientItemExID(const QByteArray& ID) const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
};

extern TConnections* Connections;
