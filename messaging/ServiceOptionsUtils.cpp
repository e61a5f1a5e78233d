/*
 * Builds a settings record that is usable before anything has been stored, and refreshes the part
 * of it that depends on the machine. The constructor draws its identity and default password
 * hashes from the OptionsDefaults helpers, so a new record needs no further input. The field table
 * names the properties for the base class's generic handling. UpdateProperties is a separate step,
 * to be called on the machine the record describes.
 */
#include "messaging/ServiceOptionsUtils.h"

#include "core/FolderDefs.h"
#include "core/SecurityUtils.h"
#include "core/WMisc.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"

#include <QRandomGenerator>

// Stays null until a program assigns it; constructing a TServiceOptions does not register the
// object here.
TServiceOptions* ServiceOptions = nullptr;

namespace OptionsDefaults {

QByteArray NewIdentityID()
{
    // bounded() excludes its limit, so the draw runs from 0 to 102003003; the offset keeps ten
    // digits even for a draw of 0, which gives 1000000000.
    return QByteArray::number(qint64(QRandomGenerator::global()->bounded(102003004)) + 1000000000);
}

QByteArray DefaultPasswordHash()
{
    return TSecurityManager::CreateIndyHash(DefaultPassword);
}

} // namespace OptionsDefaults

QUORVEX_FIELDS(TServiceOptions)
{
    // Lists the properties in the order the header declares them; a property added there needs its
    // own entry here to be part of this table.
    return {
        QUORVEX_PROPERTY_FIELD(TServiceOptions, IdentityID),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, MacAddress),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, ServiceIP),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, ServicePort),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, ServicePasswort),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, InternetIP),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, ExePath),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, DatabasePath),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, EingehendeVerbindungenIP),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, EingehendeVerbindungenPort),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, EingehendeVerbindungenPasswort),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, EingehendeVerbindungenActive),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, EingehendeVerbindungenMaxConnections),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, AblageOrtLDT),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, AblageOrtPDF),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, MeinSchlüssel),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, PfadZumKIS),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, PfadVomKIS),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, EingehendeVerbindungenVerwalten),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, AufträgeErstellen),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, LDTAblageFolder),
        QUORVEX_PROPERTY_FIELD(TServiceOptions, PDFAblageFolder),
    };
}

// Every construction draws a new identity and a new key, so two default records differ; a record
// meant to continue an existing installation must have both replaced by the stored values. Both
// password fields start with the same hash, never the plain text.
TServiceOptions::TServiceOptions()
    : FIdentityID(CreateIdentityID()), FServiceIP("127.0.0.1"), FServicePort(OptionsDefaults::ServicePort),
      FServicePasswort(OptionsDefaults::DefaultPasswordHash()),
      FEingehendeVerbindungenPort(OptionsDefaults::PartnerPort),
      FEingehendeVerbindungenPasswort(OptionsDefaults::DefaultPasswordHash()),
      FEingehendeVerbindungenMaxConnections(19), FMeinSchlüssel(QString::fromLatin1(WMisc::NewGUIDText())),
      FAufträgeErstellen(true)
{
}

void TServiceOptions::UpdateProperties()
{
    SetMacAddress(WMisc::GetMACAddress());
    SetExePath(CodePage::UnicodeToAnsi(Folders::ProgramFolder()));
    // With no database folder set, the previous DatabasePath is kept instead of being overwritten
    // with an empty one.
    if (FolderDefs::IsSet(FolderDefs::DatabaseFolder))
        SetDatabasePath(CodePage::UnicodeToAnsi(FolderDefs::DatabaseFolder));
}
