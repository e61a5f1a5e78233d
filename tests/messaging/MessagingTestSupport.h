#pragma once
// Helpers of the messaging tests: counting the protocol entries a test
// provokes, and connected pairs of sockets.
#include "core/ProtocolUtils.h"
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

// How many entries of the type the capture holds that begin with the text.
inline int CountEntries(const TProtocolCapture& Capture, TProtocolType Type, const QString& Prefix)
{
    int count = 0;
    for (const QString& text : Capture.Texts(Type))
        count += text.startsWith(Prefix) ? 1 : 0;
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
