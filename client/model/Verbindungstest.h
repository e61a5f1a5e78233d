#pragma once
// The operator's connection test to a participant: this client opens the
// participant's own TLS link to the partner's service and logs in with the
// participant's access data, so a wrong password fails the test as an
// unreachable address or a partner without TLS does. The outcome goes once
// per test to the shared hub's VerbindungstestOk (the bridge's
// VerbindungstestDone), whose handler tells the operator.
#include "client/model/ClientStartUp.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;
class TTeilnehmer;

class TVerbindungstest : public QObject
{
    Q_OBJECT

public:
    // A partner that takes the connection but never answers fails the test
    // after this long.
    static constexpr int TimeoutMs = 30000;

    static QString AlreadyConnectedText();
    static QString InvalidAccessDataText();

    explicit TVerbindungstest(const TClientParts& Parts, QObject* Parent = nullptr);
    ~TVerbindungstest() override;

    // Starts the test of the participant (the row of Parts.Teilnehmers with
    // its ID). A participant whose link is up already is told so; one without
    // address or port is refused with "Ungültige Zugangsdaten!". A second
    // start while its test runs is ignored.
    void Start(TTeilnehmer* Teilnehmer);
    bool Running(const QByteArray& TeilnehmerID) const { return FRunning.contains(TeilnehmerID); }

signals:
    // After the outcome went to the hub.
    void Finished(const QByteArray& TeilnehmerID, bool Ok);

private:
    void Finish(const QByteArray& TeilnehmerID, bool Ok);
    void Tell(const QString& Text);

    TClientParts FParts;
    QSet<QByteArray> FRunning;
};
