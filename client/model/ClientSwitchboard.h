#pragma once
// What the client's views and editors raise on the hubs and the service must
// hear: rows changed or deleted, the service options, the service's lists and
// commands. Views never talk to the connector; this one object does, for as
// long as it lives (the main window owns it; tests make their own).
#include "client/model/ClientStartUp.h"

#include <QObject>

class TSocketMessage;

class TClientSwitchboard : public QObject
{
    Q_OBJECT

public:
    explicit TClientSwitchboard(const TClientParts& Parts, QObject* Parent = nullptr);

    // Rows that went to the connector while it was not logged in: the row is
    // kept locally, but the service did not hear of it. Counts since start.
    int NotSentCount() const { return FNotSent; }

    // Makes Hash the login password of every workstation of the site: the
    // service's options go to the service with it, and this workstation logs
    // in with it from now on. False, nothing changed, when the client is not
    // logged in or the options could not be sent.
    bool ChangeServicePassword(const QByteArray& Hash);

signals:
    // A change could not be handed to the service (not connected, or the
    // connector refused it); Text says what, for the operator.
    void NotSent(const QString& Text);
    // A send job's state changed here after the laboratory acknowledged it.
    void SendJobAcknowledged(const QByteArray& SendJobID);

private:
    void Sent(bool Ok, const char* What);
    void AckLaborauftrag(TSocketMessage* SocketMessage);

    TClientParts FParts;
    int FNotSent = 0;
};
