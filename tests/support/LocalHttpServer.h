#pragma once
// A small HTTP server on 127.0.0.1 for tests of HTTP clients: it answers every
// request with one canned response, or never, so that clients run into their
// time limit. It lives on the test's event loop.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class TLocalHttpServer : public QObject
{
public:
    // Response empty: requests are read and never answered.
    explicit TLocalHttpServer(const QByteArray& Response = {});

    // A complete response with Content-Length and "Connection: close".
    static QByteArray Response(int Status, const QByteArray& Reason, const QByteArray& Body);

    // Listens on a free port of 127.0.0.1; the test fails when it cannot.
    bool Listen();
    quint16 Port() const { return FServer.serverPort(); }
    // "http://127.0.0.1:<port>" + Path.
    QByteArray Url(const QByteArray& Path = "/") const;

    void SetResponse(const QByteArray& Response) { FResponse = Response; }
    // The head (request line and header lines) of each request received, and
    // its body (as much as Content-Length announced).
    const QList<QByteArray>& Requests() const { return FRequests; }
    const QList<QByteArray>& Bodies() const { return FBodies; }

private:
    void Accept();

    QTcpServer FServer;
    QByteArray FResponse;
    QList<QByteArray> FRequests;
    QList<QByteArray> FBodies;
};
