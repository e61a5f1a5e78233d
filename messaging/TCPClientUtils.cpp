/*
 * Names the streamed fields of a connected workstation's row and lets the table find a row by its
 * identity and drop incomplete ones.
 */
#include "messaging/TCPClientUtils.h"

TTCPClients* TCPClients = nullptr;

QUORVEX_FIELDS(TTCPClient)
{
    return {
        Field("IdentityID", &TTCPClient::IdentityID),
        Field("RemoteIP", &TTCPClient::RemoteIP),
        Field("RemotePort", &TTCPClient::RemotePort),
        Field("ArbeitsplatzName", &TTCPClient::ArbeitsplatzName),
        Field("ComputerName", &TTCPClient::ComputerName),
        Field("MacAddress", &TTCPClient::MacAddress),
        Field("WindowsUser", &TTCPClient::WindowsUser),
        Field("HandshakeState", &TTCPClient::HandshakeState),
        Field("MessageCounter", &TTCPClient::MessageCounter),
        Field("InputBytes", &TTCPClient::InputBytes),
        Field("OutputBytes", &TTCPClient::OutputBytes),
        Field("ConnectBeginn", &TTCPClient::ConnectBeginn),
        Field("IsViewer", &TTCPClient::IsViewer),
        Field("IsService", &TTCPClient::IsService),
        Field("Description", &TTCPClient::Description),
        Field("Password", &TTCPClient::Password),
        Field("Abort", &TTCPClient::Abort).Public(),
    };
}

TTCPClient::TTCPClient(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    SetChanged(false);
}

TTCPClients* TTCPClient::Parent() const
{
    // Gives nullptr when the row sits in no collection or in one of another class.
    return dynamic_cast<TTCPClients*>(Collection());
}

QUORVEX_FIELDS(TTCPClients)
{
    return {};
}

TTCPClient* TTCPClients::TTCPClientOfIdentityID(const QByteArray& IdentityID) const
{
    // An empty key finds the first row without IdentityID; upper and lower case count as
    // different.
    return TableUtils::FirstRow(*this, [&](const TTCPClient& c) { return c.IdentityID == IdentityID; });
}

void TTCPClients::CheckValideClients()
{
    // Walked from the end because Delete(i) moves the later rows down: after deleting row 2 of 4,
    // the old row 3 is row 2 and was already checked, whereas a forward walk would skip it.
    for (int i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->ArbeitsplatzName.isEmpty() || GetItem(i)->IdentityID.isEmpty())
            Delete(i);
}
