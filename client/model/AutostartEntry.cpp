/*
 * Keeps the operator's autostart link in step with the option RunWithWindows. The constructor only
 * subscribes to option changes, so the link stays as it is until the owner calls Apply or the
 * options are updated.
 */
#include "client/model/AutostartEntry.h"

#include "client/model/HubSignals.h"
#include "core/ProtocolUtils.h"
#include "messaging/OptionsUtils.h"
#include "platform/ShellUtils.h"

TAutostartEntry::TAutostartEntry(const TClientParts& Parts, const QString& ExePath, QObject* Parent)
    : QObject(Parent), FParts(Parts), FExePath(ExePath)
{
    if (FParts.Hubs)
        connect(FParts.Hubs, &THubSignals::OptionsUpdated, this, [this] { Apply(); });
}

bool TAutostartEntry::Apply()
{
    // Without an options object this is false, so Apply then takes the removal branch.
    const bool wanted = FParts.Options && FParts.Options->RunWithWindows();
    const bool done = wanted ? ShellUtils::CreateAutostartLink(FExePath, QString::fromLatin1(LinkName),
                                                               QString::fromUtf8(Description))
                             : ShellUtils::RemoveAutostartLink(QString::fromLatin1(LinkName));
    // The text follows the branch taken, so the protocol tells a failed creation from a failed
    // removal.
    if (!done)
        ProtocolManager->SendToMainThread(ptError,
                                          QString::fromUtf8(wanted ? CreateErrorText : RemoveErrorText));
    return done;
}

QString TAutostartEntry::EntryPath()
{
    return ShellUtils::AutostartLinkPath(QString::fromLatin1(LinkName));
}
