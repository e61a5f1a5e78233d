#pragma once
// The settings of a site's transfer service: its identity, the server for
// desktop clients, the server for incoming partner connections, the
// installation's own key, the folders of the hospital information system and
// the storage folders for results. Both programs hold one global instance,
// ServiceOptions: the service keeps it in its table file, a client edits the
// copy the service sent it and sends it back whole.
#include "messaging/TableUtils.h"

namespace OptionsDefaults {

// The built-in default password; stored only as its hash.
inline constexpr const char* DefaultPassword = "vorplank";
inline constexpr qint32 ServicePort = 15091;
inline constexpr qint32 PartnerPort = 15092;

// A new installation or workstation identity: ten decimal digits from
// 1000000000 to 1102003003, drawn at random.
QByteArray NewIdentityID();
// The upper-case hexadecimal MD5 of the default password.
QByteArray DefaultPasswordHash();

} // namespace OptionsDefaults

class TServiceOptions : public TStreamableClass
{
    QUORVEX_CLASS(TServiceOptions, TStreamableClass);

public:
    TServiceOptions();

    static QByteArray CreateIdentityID() { return OptionsDefaults::NewIdentityID(); }
    // MacAddress, ExePath and DatabasePath from this machine, as the service
    // sends the record to its clients.
    void UpdateProperties();

    QUORVEX_PROPERTY(QByteArray, IdentityID);
    QUORVEX_PROPERTY(QByteArray, MacAddress);
    QUORVEX_PROPERTY(QByteArray, ServiceIP);
    QUORVEX_PROPERTY(qint32, ServicePort);
    QUORVEX_PROPERTY(QByteArray, ServicePasswort);
    QUORVEX_PROPERTY(QByteArray, InternetIP);
    QUORVEX_PROPERTY(QByteArray, ExePath);
    QUORVEX_PROPERTY(QByteArray, DatabasePath);
    QUORVEX_PROPERTY(QByteArray, EingehendeVerbindungenIP);
    QUORVEX_PROPERTY(qint32, EingehendeVerbindungenPort);
    QUORVEX_PROPERTY(QByteArray, EingehendeVerbindungenPasswort);
    QUORVEX_PROPERTY(bool, EingehendeVerbindungenActive);
    QUORVEX_PROPERTY(qint32, EingehendeVerbindungenMaxConnections);
    QUORVEX_PROPERTY(QString, AblageOrtLDT);
    QUORVEX_PROPERTY(QString, AblageOrtPDF);
    QUORVEX_PROPERTY(QString, MeinSchlüssel);
    QUORVEX_PROPERTY(QString, PfadZumKIS);
    QUORVEX_PROPERTY(QString, PfadVomKIS);
    QUORVEX_PROPERTY(bool, EingehendeVerbindungenVerwalten);
    QUORVEX_PROPERTY(bool, AufträgeErstellen);
    QUORVEX_PROPERTY(QString, LDTAblageFolder);
    QUORVEX_PROPERTY(QString, PDFAblageFolder);
};

extern TServiceOptions* ServiceOptions;
