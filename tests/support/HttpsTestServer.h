#pragma once
// A small HTTPS server on the loopback interface with a certificate of the
// test's own authority, for tests of HTTPS clients. Each request is answered
// by the test's function, by its path.
#include "tests/support/TlsTestSupport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslServer>

#include <functional>

class QSslSocket;

namespace TestSupport {

class THttpsTestServer : public QObject
{
public:
    // Writes the answer to the request for Path; true: the connection closes
    // after it, false: it stays open (a stalled download).
    using TAnswer = std::function<bool(QSslSocket* Socket, const QByteArray& Path)>;

    THttpsTestServer(const TTestPki& Pki, TAnswer Answer);

    // "https://127.0.0.1:<port>"; with Path appended.
    QString Address() const;
    QString Url(const char* Path) const { return Address() + QLatin1String(Path); }

    // A response with Content-Length Announced (-1: the body's length).
    static void Send(QSslSocket* Socket, const QByteArray& Status, const QByteArray& Body,
                     qint64 Announced = -1);

    int Requests = 0;
    // The paths requested, in order.
    QList<QByteArray> Paths;

private:
    void Serve(QSslSocket* Socket);

    TAnswer FAnswer;
    QSslServer FServer;
};

} // namespace TestSupport
