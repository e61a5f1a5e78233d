/*
 * Everything after construction is driven by socket signals, so the caller has to keep the Qt
 * event loop running. The constructor starts the connection, the encrypted signal sends the login
 * messages, and Received handles each reply. A caller waits for Ready, calls LoadTables, then
 * waits for TablesAreLoaded before reading the time. FLoaded ties the two together: it counts the
 * tables that have come and is the index of the next one to request.
 */
#pragma once
// One desktop client for the load benchmarks: logs in as the desktop client
// does (hello, properties, login, ok), then asks for the ten tables one after
// the other, each once the last has arrived, until it holds them all.
#include "messaging/ICSUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <QElapsedTimer>
#include <QSslSocket>

#include <iterator>
#include <memory>

class TLoadingClient
{
public:
    static constexpr const char* TableNames[] = {
        "Mandanten", "ReceiverMandanten", "Teilnehmer", "Patienten",          "ReceiverPatienten",
        "SendJobs",  "ReceiveJobs",       "BefundJobs", "ReceiverBefundJobs", "Connections"};
    static constexpr int TableCount = int(std::size(TableNames));

    TLoadingClient(int Number, quint16 Port) : FIdentity(QByteArray::number(1000000100 + Number))
    {
        FSocket.setPeerVerifyMode(QSslSocket::VerifyNone);
        FReader = std::make_unique<TSocketRW>(&FSocket, this);
        FReader->SetLoggedIn();
        FReader->OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) { Received(Payload); };
        QObject::connect(&FSocket, &QIODevice::readyRead, &FSocket, [this] { FReader->ReadString(); });
        QObject::connect(&FSocket, &QSslSocket::encrypted, &FSocket, [this, Number] {
            // The four handshake messages go out back to back without waiting for replies; their
            // order carries the login.
            Send(MessageTypeHandshake, msHello);
            TPartnerMessage properties;
            properties.FillDefaults();
            properties.IdentityID = FIdentity;
            // Number keeps clients distinct: 7 gives identity 1000000107 and address 0A0B0C0D1007.
            // The address stays at twelve digits for Number from 0 to 8999.
            properties.MacAddress = "0A0B0C0D" + QByteArray::number(1000 + Number);
            properties.IsViewer = true;
            Send(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
            Send(MessageTypeHandshake, msLogin, OptionsDefaults::DefaultPasswordHash());
            Send(MessageTypeHandshake, msOk);
        });
        FSocket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), Port);
    }

    bool Ready() const { return FReady; }
    bool TablesAreLoaded() const { return FLoaded == TableCount; }
    // Table bytes received in all.
    qint64 Bytes() const { return FBytes; }
    // Seconds from the first request to the last table of the last load.
    double LoadSeconds() const { return FLoadNs / 1e9; }

    void LoadTables()
    {
        // TablesAreLoaded turns false again here, so a load can be repeated; FBytes is not reset
        // and sums over all loads.
        FLoaded = 0;
        FTimer.start();
        Send(MessageTypeServiceCommand, msGetTableData, TableNames[0]);
    }

private:
    void Send(TMessageType Type, TMessageCommand Command, const QByteArray& Parameter1 = {},
              const QByteArray& Data = {})
    {
        std::unique_ptr<TSocketMessage> message =
            CreateSocketMessage(Type, Command, Parameter1, {}, {}, {}, Data);
        message->IdentityID = FIdentity;
        message->IsViewer = true;
        FReader->SendString(message->SaveToString());
    }

    void Received(QByteArray& Payload)
    {
        TSocketMessage message;
        if (!message.LoadFromPayload(Payload))
            return;
        // The service's options are taken as the sign that the login went through.
        if (message.Command == msTakeServiceOptions)
            FReady = true;
        if (message.Command != msTakeTableData)
            return;
        FBytes += message.Data.size();
        // The first table raises FLoaded to 1 and requests TableNames[1]; the tenth raises it to
        // 10, so nothing more is requested and the time is taken.
        if (++FLoaded < TableCount)
            Send(MessageTypeServiceCommand, msGetTableData, TableNames[FLoaded]);
        else
            FLoadNs = FTimer.nsecsElapsed();
    }

    QByteArray FIdentity;
    QSslSocket FSocket;
    std::unique_ptr<TSocketRW> FReader;
    bool FReady = false;
    int FLoaded = 0;
    qint64 FBytes = 0;
    QElapsedTimer FTimer;
    // Until a reload finishes, this still holds the previous load's time.
    qint64 FLoadNs = 0;
};
