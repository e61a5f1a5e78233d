#pragma once
// The service's own event hub: the socket servers and managers raise its
// events, the service module answers them, so neither knows the other. Each
// raiser does nothing when its event has no handler.
#include <QByteArray>

#include <functional>

class TSocketRW;
class TTeilnehmer;

// Set by the service's start handler. The send and result managers create
// their timers only while it is set, so that tests and the client never run
// them.
extern bool IsServiceApplication;

class TMyEventHandlerService
{
public:
    using TNotifyEvent = std::function<void(void* Sender)>;
    using TOnGetReceiveManagerConnectionState = std::function<bool(void* Sender)>;
    using TOnBefundeAnfragen =
        std::function<void(void* Sender, TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer)>;
    using TOnReadBytesStart = std::function<void(TSocketRW* Sender, quint32& BufferSize)>;
    using TOnReadBytesRead = std::function<void(TSocketRW* Sender, quint32& Position)>;

    // Whether the partner server listens; false without a handler.
    bool GetReceiveManagerConnectionState(void* Sender) const;
    void BefundeAnfragen(void* Sender, TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer) const;
    void UpdateServiceOptions(void* Sender) const;
    void Checkbombardement(void* Sender) const;
    void ReadBytesStart(TSocketRW* Sender, quint32& BufferSize) const;
    void ReadBytesRead(TSocketRW* Sender, quint32& Position) const;
    void ReadBytesEnd(void* Sender) const;
    // The hub passes itself as Sender, whoever raised it.
    void RestartService() const;

    TOnGetReceiveManagerConnectionState OnGetReceiveManagerConnectionState;
    TOnBefundeAnfragen OnBefundeAnfragen;
    TNotifyEvent OnUpdateServiceOptions;
    TNotifyEvent OnCheckbombardement;
    TOnReadBytesStart OnReadBytesStart;
    TOnReadBytesRead OnReadBytesRead;
    TNotifyEvent OnReadBytesEnd;
    TNotifyEvent OnRestartService;
};

// Created and freed by the service's start-up and shut-down.
extern TMyEventHandlerService* MyEventHandlerService;
