#pragma once
// The requests to stop that a daemon gets from outside: SIGTERM (systemd's
// stop, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (its terminal closed). A signal handler may do almost
// nothing, so it only writes the signal's number into a pipe; the read end is
// watched by the event loop, and StopRequested comes on the main thread,
// between two events, never in the middle of one.
#include <QObject>

#include <memory>

class QSocketNotifier;

class TStopSignals : public QObject
{
    Q_OBJECT

public:
    // Takes over SIGTERM, SIGINT and SIGHUP for the lifetime of the object. Only one
    // object may exist at a time; a second one does nothing (Installed false).
    explicit TStopSignals(QObject* parent = nullptr);
    // Gives the signals back to their earlier handlers.
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    bool Installed() const { return FInstalled; }

signals:
    // Once per signal received; Signal is its number (SIGTERM, SIGINT, SIGHUP). A
    // receiver must not free this object directly (deleteLater does).
    void StopRequested(int Signal);

private:
    void ReadPipe();

    bool FInstalled = false;
    int FReadEnd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
};
