/*
 * Runs a TLS server on a free loopback port and hands each complete request head to the test's
 * function. Accepted sockets become children of the server object and carry their own request
 * state as properties. Everything is driven by signals, so the thread's event loop must run for a
 * client to get an answer.
 */
#include "tests/support/HttpsTestServer.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace TestSupport {

THttpsTestServer::THttpsTestServer(const TTestPki& Pki, TAnswer Answer) : FAnswer(std::move(Answer))
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(Pki.ServerCertificate);
    tls.setPrivateKey(Pki.ServerKey);
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer.setSslConfiguration(tls);
    connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (FServer.hasPendingConnections())
            Serve(static_cast<QSslSocket*>(FServer.nextPendingConnection()));
    });
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
}

QString THttpsTestServer::Address() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(FServer.serverPort());
}

void THttpsTestServer::Send(QSslSocket* Socket, const QByteArray& Status, const QByteArray& Body,
                            qint64 Announced)
{
    // Announcing more than the body holds feigns a cut download: with 10 bytes sent and 100
    // announced, the client still waits for 90.
    Socket->write("HTTP/1.1 " + Status +
                  "\r\nContent-Length: " + QByteArray::number(Announced < 0 ? Body.size() : Announced) +
                  "\r\nConnection: close\r\n\r\n" + Body);
}

void THttpsTestServer::Serve(QSslSocket* Socket)
{
    Socket->setParent(this);
    // The request is kept with its socket: a later socket may be made at the
    // address of one that went, and must not find its request.
    connect(Socket, &QSslSocket::readyRead, this, [this, Socket] {
        const QByteArray request = Socket->property("request").toByteArray() + Socket->readAll();
        Socket->setProperty("request", request);
        // readyRead may fire for a part of the head or again after it; the mark keeps one
        // connection to one answer.
        if (!request.contains("\r\n\r\n") || Socket->property("answered").toBool())
            return;
        Socket->setProperty("answered", true);
        ++Requests;
        // "GET /a HTTP/1.1" split at blanks gives "/a" at index 1.
        const QByteArray path = request.split(' ').value(1);
        Paths << path;
        if (FAnswer(Socket, path)) {
            Socket->flush();
            Socket->disconnectFromHost();
        }
    });
    connect(Socket, &QSslSocket::disconnected, Socket, &QObject::deleteLater);
}

} // namespace TestSupport
