#pragma once
// The operator's connection test to a participant: this client opens the
// participant's own TLS link to the partner's service and logs in with the
// participant's access data, so a wrong password fails the test as an
// unreachable address or a partner without TLS does. The outcome goes once
// per test to the shared hub's VerbindungstestOk (the bridge's
// VerbindungstestDone), whose handler tells the operator, with the reason of
// a failure (OutcomeText). The test's link is closed after every outcome.
//
// The link runs from this workstation: the partner's authority must be in the
// cacert.pem of this client's program folder, as in the service's.
#include "client/model/ClientStartUp.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class TTeilnehmer;

class TVerbindungstest : public QObject
{
    Q_OBJECT

public:
    // A partner that takes the connection but never answers fails the test
    // after this long.
    static constexpr int DefaultTimeoutMs = 30000;

    static QString AlreadyConnectedText();
    static QString InvalidAccessDataText();
    // What the operator is told: success, or the failure with its reason.
    static QString OutcomeText(bool Ok, const QString& Reason = {});

    explicit TVerbindungstest(const TClientParts& Parts, QObject* Parent = nullptr);
    ~TVerbindungstest() override;

    // Starts the test of the participant (the row of Parts.Teilnehmers with
    // its ID). A participant whose link is up already is told so; one without
    // address or port is refused with "Ungültige Zugangsdaten!". A second
    // start while its test runs is ignored.
    void Start(TTeilnehmer* Teilnehmer);
    bool Running(const QByteArray& TeilnehmerID) const { return FRunning.contains(TeilnehmerID); }
    // Why the participant's last test failed; empty after a success.
    QString Reason(const QByteArray& TeilnehmerID) const { return FReasons.value(TeilnehmerID); }
    void SetTimeoutMs(int TimeoutMs) { FTimeoutMs = TimeoutMs; }

signals:
    // After the outcome went to the hub.
    void Finished(const QByteArray& TeilnehmerID, bool Ok, const QString& Reason);

private:
    // The test's end: the outcome once, and the link closed.
    void Finish(const QByteArray& TeilnehmerID, bool Ok, const QString& Reason = {});
    void Close(const QByteArray& TeilnehmerID, bool InOrder);
    // Why the participant's link closed or failed, from what its socket
    // reported during the test.
    QString SocketReason(const QByteArray& TeilnehmerID) const;
    void Tell(const QString& Text);

    TClientParts FParts;
    struct TRun
    {
        // What a finished test left behind (its timer) must not end the next one.
        quint64 Number = 0;
        // What the socket reported; a closed socket may have forgotten it.
        bool Began = false;
        bool Untrusted = false;
        int Error = -1;
        // Qt's English text of the error: shown only as the technical detail
        // of a failed encryption, the reasons themselves are German.
        QString ErrorText;
        // Owns the connections to the socket for this test.
        QObject* Watch = nullptr;
    };
    QHash<QByteArray, TRun> FRunning;
    quint64 FLastRun = 0;
    QHash<QByteArray, QString> FReasons;
    int FTimeoutMs = DefaultTimeoutMs;
};
