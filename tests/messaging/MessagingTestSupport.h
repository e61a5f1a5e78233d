#pragma once
// Helpers of the messaging tests: counting the protocol entries a test
// provokes, and connected pairs of sockets.
#include "core/ProtocolUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A result's LDT and PDF, as the tests of a message sent in pieces use them.
struct TResultFilesCase
{
    const char* Name;
    QByteArray LDT;
    QByteArray PDF;
    bool EveryField; // every other field of the message given a value
};

// Empty files, no PDF, an LDT of LargeLDT bytes, every byte value in both,
// and every other field set.
inline std::vector<TResultFilesCase> ResultFilesCases(qsizetype LargeLDT)
{
    QByteArray everyByte(256 * 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < everyByte.size(); ++i)
        everyByte[i] = char(i);
    return {
        {"both empty", {}, {}, false},
        {"no PDF", "8000 Befund\r\n", {}, false},
        {"a large LDT", QByteArray(LargeLDT, 'L'), "%PDF", false},
        {"bytes beyond ASCII and zeros",
         "01380008220 M\xFC"
         "ller\r\n" +
             everyByte,
         everyByte, false},
        {"every field set", "LDT", QByteArray(70000, 'P'), true},
    };
}

// A result message; with EveryField every field besides its parameters 3
// and 4 gets a value.
inline std::unique_ptr<TSocketMessage> ResultMessage(bool EveryField)
{
    auto message = CreateSocketMessage(MessageTypeServiceCommand, msBefund, "{BEFUND-ID}", "4711", "left out",
                                       {}, "result job row");
    if (EveryField) {
        message->MacAdress = "0A0B0C0D0E0F";
        message->IdentityID = "1000000042";
        message->Parameter5 = "P5";
        message->Error = "E";
        message->CRC = 77;
        message->ViewID = "VIEW";
        message->IsViewer = true;
        message->IsService = true;
        message->UpdateAction = UpdateActionChange;
        message->OriginalMessageCommand = msBefundeAnfragen;
    }
    return message;
}

// How many entries of the type the capture holds that begin with the text, a
// count of repeats as the entries it counts.
inline int CountEntries(const TProtocolCapture& Capture, TProtocolType Type, const QString& Prefix)
{
    int count = 0;
    for (const QString& text : Capture.Texts(Type))
        count += text.startsWith(Prefix) ? TProtocolCapture::Events(text) : 0;
    return count;
}

// Two connected local sockets: Client() and Server().
class TLocalSocketPair
{
public:
    TLocalSocketPair()
    {
        const QString name = QStringLiteral("quorvex-test-") + QUuid::createUuid().toString(QUuid::Id128);
        EXPECT_TRUE(FServer.listen(name));
        FClient = std::make_unique<QLocalSocket>();
        FClient->connectToServer(name);
        EXPECT_TRUE(FClient->waitForConnected(TestSupport::PatientMs));
        EXPECT_TRUE(FServer.waitForNewConnection(TestSupport::PatientMs));
        FServerSide = FServer.nextPendingConnection();
    }

    QLocalSocket* Client() const { return FClient.get(); }
    QLocalSocket* Server() const { return FServerSide; }

private:
    QLocalServer FServer;
    std::unique_ptr<QLocalSocket> FClient;
    QLocalSocket* FServerSide = nullptr; // owned by the server
};

// Two connected TCP sockets on 127.0.0.1, the kind the programs speak over.
class TTcpSocketPair
{
public:
    TTcpSocketPair()
    {
        EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost));
        FClient = std::make_unique<QTcpSocket>();
        FClient->connectToHost(QHostAddress::LocalHost, FServer.serverPort());
        EXPECT_TRUE(FClient->waitForConnected(TestSupport::PatientMs));
        EXPECT_TRUE(FServer.waitForNewConnection(TestSupport::PatientMs));
        FServerSide = FServer.nextPendingConnection();
    }

    QTcpSocket* Client() const { return FClient.get(); }
    QTcpSocket* Server() const { return FServerSide; }

private:
    QTcpServer FServer;
    std::unique_ptr<QTcpSocket> FClient;
    QTcpSocket* FServerSide = nullptr; // owned by the server
};
