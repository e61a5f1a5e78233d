#pragma once
// What a peer tells about itself in the handshake, and the handshake states
// the serving sides keep per connection.
#include "messaging/WindowsUtils.h"
#include "persistence/StreamClasses.h"

#include <QByteArray>

#include <memory>

// The order matters: the serving sides compare states.
QUORVEX_ENUM(THandshakeState, HandshakeStateNone, HandshakeStateSendHello, HandshakeStateAckHello,
             HandshakeStateSendMyProperties, HandshakeStateAckMyProperties, HandshakeStateSendPassword,
             HandshakeStateAckBadPassword, HandshakeStateAckPassword, HandshakeStateOk,
             HandshakeStateSendLogin, HandshakeStateAckLogin, HandshakeStateAckBadLogin,
             HandshakeStateCancelLogin, HandshakeStateNoContact);

// Travels as the Data of msMyProperties.
class TPartnerMessage : public TStreamableClass
{
    QUORVEX_CLASS(TPartnerMessage, TStreamableClass);

public:
    TPartnerMessage();
    TPartnerMessage(const TPartnerMessage&) = delete;
    TPartnerMessage& operator=(const TPartnerMessage&) = delete;

    // ComputerName, WindowsUser, ComputerDateTime (now) and WindowsVersion from
    // the running machine.
    void FillDefaults();

    // The fields in record order.
    QByteArray ComputerName;
    QByteArray WindowsUser;
    double ComputerDateTime = 0;
    std::unique_ptr<TWindowsVersion> WindowsVersion; // owned, written as a nested record
    QByteArray MacAddress;                           // 12 hex digits
    QByteArray Mandant;                              // partner link: the sender's first practice
    QByteArray IdentityID;
    bool IsViewer = false;  // a desktop client
    bool IsService = false; // a service's partner link
    QByteArray RemoteIP;
    qint32 RemotePort = 0;
    QByteArray ArbeitsplatzName; // a desktop client's workstation name
    QByteArray Description;
    QByteArray Password; // the credential also sent with msLogin
};
