/*
 * Passes an owner's calls on to the link it holds and answers for it while there is none: queries
 * then give false or null, and Flush does nothing. Only SendOnLink reports the missing link.
 */
#include "messaging/SocketLinkOwner.h"

#include "core/ProtocolUtils.h"
#include "messaging/SocketLinkUtils.h"

TSocketLinkOwner::TSocketLinkOwner() = default;

TSocketLinkOwner::~TSocketLinkOwner() = default;

// Release instead of delete: a link still running one of its handlers puts off its own deletion.
void TSocketLinkOwner::TRelease::operator()(TSocketLink* Link) const
{
    if (Link)
        Link->Release();
}

bool TSocketLinkOwner::SendOnLink(TSocketMessage& Message, const QString& DisconnectedText)
{
    // Counted before the link is checked, so a failed send uses up a number too.
    Message.Counter = ++SocketMessageCounter;
    if (FLink)
        return FLink->SendMessage(Message, DisconnectedText);
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, DisconnectedText);
    return false;
}

bool TSocketLinkOwner::DoDisconnect()
{
    return FLink && FLink->DoDisconnect();
}

bool TSocketLinkOwner::Connected() const
{
    return FLink && FLink->Connected();
}

bool TSocketLinkOwner::LoggedIn() const
{
    return FLink && FLink->LoggedIn();
}

QSslSocket* TSocketLinkOwner::WSocket() const
{
    return FLink ? FLink->WSocket() : nullptr;
}

void TSocketLinkOwner::Flush()
{
    if (FLink)
        FLink->Flush();
}

TSocketRW* TSocketLinkOwner::SocketRW() const
{
    return FLink ? FLink->SocketRW() : nullptr;
}
