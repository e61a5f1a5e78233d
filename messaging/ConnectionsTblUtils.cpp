/*
 * Stores one row per connection, with its begin and end, the peer's address and the identity of
 * the computer, and finds a row by its TCPClientItemExID. The creation time is handled in the
 * constructor and again in FillUnread, which share FCreatedUnread.
 */
#include "messaging/ConnectionsTblUtils.h"

TConnections* Connections = nullptr;

QUORVEX_FIELDS(TConnection)
{
    return {
        QUORVEX_PROPERTY_FIELD(TConnection, Created),
        QUORVEX_PROPERTY_FIELD(TConnection, TCPClientItemExID),
        QUORVEX_PROPERTY_FIELD(TConnection, ConnectBegin),
        QUORVEX_PROPERTY_FIELD(TConnection, ConnectEnd),
        QUORVEX_PROPERTY_FIELD(TConnection, Mandant),
        QUORVEX_PROPERTY_FIELD(TConnection, IP),
        QUORVEX_PROPERTY_FIELD(TConnection, Port),
        QUORVEX_PROPERTY_FIELD(TConnection, IdentityID),
        QUORVEX_PROPERTY_FIELD(TConnection, ComputerName),
        QUORVEX_PROPERTY_FIELD(TConnection, MacAddress),
    };
}

TConnection::TConnection(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    TableUtils::NewCreated(MadeForReading(), FCreated, FCreatedUnread);
    SetChanged(false);
}

void TConnection::FillUnread()
{
    TVisibleCollectionItem::FillUnread();
    TableUtils::FillCreated(FCreated, FCreatedUnread);
}

TConnections* TConnection::Parent() const
{
    // Null when the row belongs to no collection or to one of another type.
    return dynamic_cast<TConnections*>(Collection());
}

QUORVEX_FIELDS(TConnections)
{
    return {};
}

TConnection* TConnections::ConnectionOfTCPClientItemExID(const QByteArray& ID) const
{
    // Without this test an empty ID would match a row whose own identifier is still empty.
    if (ID.isEmpty())
        return nullptr;
    return TableUtils::FirstRow(*this, [&](const TConnection& c) { return c.TCPClientItemExID() == ID; });
}

bool TConnections::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return TableUtils::MergeRowBytes<TConnection>(*this, Bytes, HasAdded);
}
