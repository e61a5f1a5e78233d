/*
 * Registers the client's options for streaming and gives a new instance usable defaults before any
 * stored values are read over them. Port and credential defaults come from OptionsDefaults, as
 * does the identity, by way of CreateIdentityID.
 */
#include "messaging/OptionsUtils.h"

#include "core/WMisc.h"
#include "messaging/ServiceOptionsUtils.h"

TOptions* Options = nullptr;

QUORVEX_FIELDS(TOptions)
{
    return {
        QUORVEX_PROPERTY_FIELD(TOptions, WantSaveProtocol),
        QUORVEX_PROPERTY_FIELD(TOptions, ServiceIP),
        QUORVEX_PROPERTY_FIELD(TOptions, ServicePort),
        QUORVEX_PROPERTY_FIELD(TOptions, ServicePasswort),
        QUORVEX_PROPERTY_FIELD(TOptions, IdentityID),
        QUORVEX_PROPERTY_FIELD(TOptions, MacAddress),
        QUORVEX_PROPERTY_FIELD(TOptions, RouterIP),
        QUORVEX_PROPERTY_FIELD(TOptions, RunWithWindows),
        QUORVEX_PROPERTY_FIELD(TOptions, HideAfterRun),
        QUORVEX_PROPERTY_FIELD(TOptions, LocalIP),
        QUORVEX_PROPERTY_FIELD(TOptions, ArbeitslplatzName),
        QUORVEX_PROPERTY_FIELD(TOptions, OnlineUpdateActive),
        QUORVEX_PROPERTY_FIELD(TOptions, MultiListSelectedColorNormal),
        QUORVEX_PROPERTY_FIELD(TOptions, MultiListSelectedColorSmall),
        QUORVEX_PROPERTY_FIELD(TOptions, ActiveTimeFilter),
        QUORVEX_PROPERTY_FIELD(TOptions, ActiveAuftragsFilter_),
        QUORVEX_PROPERTY_FIELD(TOptions, BDTImportFolder),
        QUORVEX_PROPERTY_FIELD(TOptions, BDTImportFolderÜberwachen),
    };
}

// Each construction makes a new identity and asks for the MAC address again. The identity
// therefore stays the same between runs only when stored options are read back over this one. The
// order filter's text goes through Ansi because it contains an umlaut, while "Gesamter Zeitraum"
// is plain ASCII and has the same bytes either way.
TOptions::TOptions()
    : FServicePort(OptionsDefaults::ServicePort), FServicePasswort(OptionsDefaults::DefaultPasswordHash()),
      FIdentityID(CreateIdentityID()), FMacAddress(WMisc::GetMACAddress()), FRunWithWindows(true),
      FOnlineUpdateActive(true),
      FMultiListSelectedColorNormal(ColorUtilsFMX::MakeAlphaColor(224, 224, 224, 255)),
      FMultiListSelectedColorSmall(ColorUtilsFMX::MakeAlphaColor(230, 230, 240, 255)),
      FActiveTimeFilter("Gesamter Zeitraum"), FActiveAuftragsFilter_(TableUtils::Ansi("Sendeaufträge"))
{
}

QByteArray TOptions::CreateIdentityID()
{
    return OptionsDefaults::NewIdentityID();
}
