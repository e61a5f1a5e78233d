#include "client/model/DeleteQuestions.h"

#include "client/model/PatientEditUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"

#include <QStringList>

namespace DeleteQuestions {

QString Counted(int Count, const QString& Singular, const QString& Plural)
{
    return StringsAndCharsUtils::CountWithNoun(Count, Singular, Plural) +
           QStringLiteral(" wirklich löschen?");
}

QString Named(const QString& Singular, const QString& Name)
{
    return Singular + QStringLiteral(" „") + Name + QStringLiteral("“ wirklich löschen?");
}

QString PatientName(const TPatient& Patient)
{
    if (Patient.Nachname().trimmed().isEmpty())
        return {};
    QString name = CodePage::AnsiToUnicode(Patient.Nachname());
    if (const QString vorname = CodePage::AnsiToUnicode(Patient.Vorname()); !vorname.trimmed().isEmpty())
        name += QStringLiteral(", ") + vorname;
    // Two patients of one name are told apart by the birth date.
    if (const QString born = PatientEditUtils::BirthDateText(Patient.Geburtsdatum()); !born.isEmpty())
        name += u' ' + born;
    return name.simplified();
}

QString TeilnehmerName(const TTeilnehmer& Teilnehmer)
{
    return CodePage::AnsiToUnicode(Teilnehmer.Institution()).simplified();
}

QString SendJobName(const TSendJob& SendJob)
{
    QStringList parts;
    if (const QString number = CodePage::AnsiToUnicode(SendJob.Auftragsnummer()).simplified();
        !number.isEmpty())
        parts << QStringLiteral("Nr. ") + number;
    if (const TPatient* patient = SendJob.DisplayedPatient())
        if (const QString name = PatientName(*patient); !name.isEmpty())
            parts << name;
    return parts.join(QStringLiteral(", "));
}

QString BefundJobName(const TBefundJob& BefundJob, bool Own)
{
    QStringList parts;
    const QByteArray raw =
        BefundJob.AuftragsNummerRaw().isEmpty() ? BefundJob.Auftragsnummer() : BefundJob.AuftragsNummerRaw();
    if (const QString number = CodePage::AnsiToUnicode(raw).simplified(); !number.isEmpty())
        parts << QStringLiteral("Nr. ") + number;
    // The same tables the result's patient column shows.
    const TPatienten* patienten = Own ? ReceiverPatienten : Patienten;
    if (const TPatient* patient = patienten ? patienten->PatientOfID(BefundJob.PatientenID()) : nullptr)
        if (const QString name = PatientName(*patient); !name.isEmpty())
            parts << name;
    return parts.join(QStringLiteral(", "));
}

} // namespace DeleteQuestions
