/*
 * Hands each raised event to the function stored in the matching member, directly and in the
 * raiser's thread, so an exception from a handler reaches the raiser.
 */
#include "service/MyEventHandlerServiceUtils.h"

bool IsServiceApplication = false;
TMyEventHandlerService* MyEventHandlerService = nullptr;

bool TMyEventHandlerService::GetReceiveManagerConnectionState(void* Sender) const
{
    return OnGetReceiveManagerConnectionState && OnGetReceiveManagerConnectionState(Sender);
}

void TMyEventHandlerService::BefundeAnfragen(void* Sender, TTeilnehmer* Teilnehmer,
                                             const QByteArray& Auftragsnummer) const
{
    if (OnBefundeAnfragen)
        OnBefundeAnfragen(Sender, Teilnehmer, Auftragsnummer);
}

void TMyEventHandlerService::UpdateServiceOptions(void* Sender) const
{
    if (OnUpdateServiceOptions)
        OnUpdateServiceOptions(Sender);
}

void TMyEventHandlerService::Checkbombardement(void* Sender) const
{
    if (OnCheckbombardement)
        OnCheckbombardement(Sender);
}

void TMyEventHandlerService::ReadBytesStart(TSocketRW* Sender, quint32& BufferSize) const
{
    // BufferSize passes through by reference: what a handler writes into it reaches the raiser,
    // and without a handler the raiser's value stays as it was.
    if (OnReadBytesStart)
        OnReadBytesStart(Sender, BufferSize);
}

void TMyEventHandlerService::ReadBytesRead(TSocketRW* Sender, quint32& Position) const
{
    if (OnReadBytesRead)
        OnReadBytesRead(Sender, Position);
}

void TMyEventHandlerService::ReadBytesEnd(void* Sender) const
{
    if (OnReadBytesEnd)
        OnReadBytesEnd(Sender);
}

void TMyEventHandlerService::RestartService() const
{
    // The cast is needed because this method is const, while the handler takes its Sender as a
    // plain void*.
    if (OnRestartService)
        OnRestartService(const_cast<TMyEventHandlerService*>(this));
}
