/*
 * Accepts plain TCP connections, gathers one request from each and records it before writing the
 * canned response. Progress comes from socket signals on the event loop, and partial requests wait
 * in a property of their socket. The response is looked up when a request is complete, so a change
 * made before then still applies to it.
 */
#include "tests/support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

TLocalHttpServer::TLocalHttpServer(const QByteArray& Response) : FResponse(Response)
{
    connect(&FServer, &QTcpServer::newConnection, this, &TLocalHttpServer::Accept);
}

QByteArray TLocalHttpServer::Response(int Status, const QByteArray& Reason, const QByteArray& Body)
{
    return "HTTP/1.1 " + QByteArray::number(Status) + ' ' + Reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(Body.size()) +
           "\r\nConnection: close\r\n\r\n" + Body;
}

bool TLocalHttpServer::Listen()
{
    return FServer.listen(QHostAddress::LocalHost, 0);
}

QByteArray TLocalHttpServer::Url(const QByteArray& Path) const
{
    return "http://127.0.0.1:" + QByteArray::number(Port()) + Path;
}

void TLocalHttpServer::Accept()
{
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The head may come in pieces; it ends with an empty line.
            const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            socket->setProperty("head", head);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0 || socket->property("answered").toBool())
                return;
            qint64 length = 0;
            // The name is compared in lower case, as header names ignore case. Its 15 characters
            // are cut off, and trimming drops the blank and the carriage return: "Content-Length:
            // 12" gives 12. Without the header the length stays 0.
            for (const QByteArray& line : head.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The body starts 4 bytes after end: with end 60, 70 bytes received and 10 announced,
            // only 6 have come, so it waits for more.
            if (head.size() - (end + 4) < length)
                return;
            socket->setProperty("answered", true);
            FRequests.append(head.left(end));
            FBodies.append(head.mid(end + 4, length));
            if (FResponse.isEmpty())
                return;
            socket->write(FResponse);
            socket->disconnectFromHost();
        });
    }
}
