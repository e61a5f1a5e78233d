/*
 * Registers the streamed fields of the message a peer sends about itself and fills those that
 * describe the running machine. The constructor creates the nested version record, so FillDefaults
 * can write into it without a null check. FillDefaults leaves practice, identity, address and
 * password fields as they are.
 */
#include "messaging/MessagesUtils.h"

#include "core/ComputerUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

QUORVEX_FIELDS(TPartnerMessage)
{
    return {
        Field("ComputerName", &TPartnerMessage::ComputerName),
        Field("WindowsUser", &TPartnerMessage::WindowsUser),
        Field("ComputerDateTime", &TPartnerMessage::ComputerDateTime),
        Field("WindowsVersion", &TPartnerMessage::WindowsVersion),
        Field("MacAddress", &TPartnerMessage::MacAddress),
        Field("Mandant", &TPartnerMessage::Mandant),
        Field("IdentityID", &TPartnerMessage::IdentityID),
        Field("IsViewer", &TPartnerMessage::IsViewer),
        Field("IsService", &TPartnerMessage::IsService),
        Field("RemoteIP", &TPartnerMessage::RemoteIP),
        Field("RemotePort", &TPartnerMessage::RemotePort),
        Field("ArbeitsplatzName", &TPartnerMessage::ArbeitsplatzName),
        Field("Description", &TPartnerMessage::Description),
        Field("Password", &TPartnerMessage::Password),
    };
}

TPartnerMessage::TPartnerMessage() : WindowsVersion(std::make_unique<TWindowsVersion>())
{
    // The lambda keeps a raw pointer to this message, so the nested record must not outlive it or
    // be moved to another owner.
    WindowsVersion->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
}

void TPartnerMessage::FillDefaults()
{
    ComputerName = CodePage::UnicodeToAnsi(ComputerUtils::GetComputerName());
    WindowsUser = CodePage::UnicodeToAnsi(ComputerUtils::GetWindowsUserName());
    ComputerDateTime = Clock::Now();
    // Takes the place of the global WindowsManager when that has not been created.
    TWindowsManager local;
    (WindowsManager ? *WindowsManager : local).GetWindowsVersion(*WindowsVersion);
}
