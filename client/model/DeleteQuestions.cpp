/*
 * Puts together the German texts for questions before a deletion; it deletes nothing itself. The
 * name functions describe a record from whatever parts it has, and Counted and Named turn a number
 * or a name into the question. Missing parts are left out along with their separators, so a name
 * can come back empty. Stored ANSI text is converted to Unicode on the way.
 */
#include "client/model/DeleteQuestions.h"

#include "client/model/PatientEditUtils.h"
#include "core/DateTimeUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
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

// Name is put between the quotation marks as it is, so an empty one would show as „“; the caller
// has to check for that.
QString Named(const QString& Singular, const QString& Name)
{
    return Singular + QStringLiteral(" „") + Name + QStringLiteral("“ wirklich löschen?");
}

QString PatientName(const TPatient& Patient)
{
    // Without a surname there is no name at all, even if a first name or birth date is present;
    // NumberAndPatient then shows the number alone.
    if (Patient.Nachname().trimmed().isEmpty())
        return {};
    QString name = CodePage::AnsiToUnicode(Patient.Nachname());
    if (const QString vorname = CodePage::AnsiToUnicode(Patient.Vorname()); !vorname.trimmed().isEmpty())
        name += QStringLiteral(", ") + vorname;
    // Two patients of one name are told apart by the birth date.
    if (const QString born = PatientEditUtils::BirthDateText(Patient.Geburtsdatum()); !born.isEmpty())
        name += u' ' + born;
    // Trims the ends and reduces runs of blanks inside the stored names to one space.
    return name.simplified();
}

QString TeilnehmerName(const TTeilnehmer& Teilnehmer)
{
    return CodePage::AnsiToUnicode(Teilnehmer.Institution()).simplified();
}

namespace {

// "Nr. 4711, Muster, Erika 01.02.1960", either part may be missing.
QString NumberAndPatient(const QByteArray& Number, const TPatient* Patient)
{
    // Collecting the parts first means the comma appears only when both are there: a number
    // without a patient gives "Nr. 4711".
    QStringList parts;
    if (const QString number = CodePage::AnsiToUnicode(Number).simplified(); !number.isEmpty())
        parts << QStringLiteral("Nr. ") + number;
    if (Patient)
        if (const QString name = PatientName(*Patient); !name.isEmpty())
            parts << name;
    return parts.join(QStringLiteral(", "));
}

QString Ansi(const QByteArray& Text)
{
    return CodePage::AnsiToUnicode(Text).simplified();
}

} // namespace

QString SendJobName(const TSendJob& SendJob)
{
    return NumberAndPatient(SendJob.Auftragsnummer(), SendJob.DisplayedPatient());
}

QString BefundJobName(const TBefundJob& BefundJob, bool Own)
{
    // The raw order number is preferred; the other one stands in only when the raw one is empty.
    const QByteArray raw =
        BefundJob.AuftragsNummerRaw().isEmpty() ? BefundJob.Auftragsnummer() : BefundJob.AuftragsNummerRaw();
    // The same tables the result's patient column shows.
    const TPatienten* patienten = Own ? ReceiverPatienten : Patienten;
    // The tables are globals and may be null; the text then does without the patient.
    QString name =
        NumberAndPatient(raw, patienten ? patienten->PatientOfID(BefundJob.PatientenID()) : nullptr);
    // The laboratory's result came in when its file was taken; the
    // practice's when it was fetched.
    const double arrival = !Own && BefundJob.Eingang() > 0.01 ? BefundJob.Eingang() : BefundJob.Created();
    if (const QString at = DateTimeUtils::DateTimeToText("dd/mm/yyyy hh:nn:ss", arrival); !at.isEmpty())
        name += (name.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("eingegangen ") + at;
    return name;
}

// The parameter Patienten hides the global table of the same name, so the caller decides where the
// patient is looked up. Null is allowed and leaves the order number alone.
QString ReceiveJobName(const TReceiveJob& ReceiveJob, const TPatienten* Patienten)
{
    return NumberAndPatient(ReceiveJob.Auftragsnummer(),
                            Patienten ? Patienten->PatientOfID(ReceiveJob.PatientenID()) : nullptr);
}

QString EinsenderName(const TMandant& Mandant)
{
    QStringList parts;
    // Name and BSNR are independent: a sender without a name is still shown as "BSNR " and its
    // number.
    if (const QString name = Ansi(Mandant.Institutionsname()); !name.isEmpty())
        parts << name;
    if (const QString bsnr = Ansi(Mandant.BSNR()); !bsnr.isEmpty())
        parts << QStringLiteral("BSNR ") + bsnr;
    return parts.join(QStringLiteral(", "));
}

QString ConnectionName(const TConnection& Connection)
{
    QStringList parts;
    // The parts keep this order: practice, computer, start of the connection to the minute. Empty
    // ones are skipped, so no stray comma is left.
    for (const QString& part : {Ansi(Connection.Mandant()), Ansi(Connection.ComputerName()),
                                DateTimeUtils::DateTimeToText("dd/mm/yyyy hh:nn", Connection.ConnectBegin())})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(", "));
}

// Tells what stays behind when patients are deleted. Only counts above 0 are named: 2 orders and 0
// results mention the orders alone, without "und".
QString PatientLeftovers(int Patients, int Orders, int Results)
{
    QStringList named;
    if (Orders > 0)
        named << StringsAndCharsUtils::CountWithNoun(Orders, QStringLiteral("Auftrag"),
                                                     QStringLiteral("Aufträge"));
    if (Results > 0)
        named << StringsAndCharsUtils::CountWithNoun(Results, QStringLiteral("Befund"),
                                                     QStringLiteral("Befunde"));
    // Nothing stays behind, so there is no hint; the caller gets an empty text.
    if (named.isEmpty())
        return {};
    // Patients only chooses the wording: exactly 1 gives "diesem", any other number "diesen".
    return (Patients == 1 ? QStringLiteral("Zu diesem Patienten gibt es ")
                          : QStringLiteral("Zu diesen Patienten gibt es ")) +
           named.join(QStringLiteral(" und ")) + QStringLiteral("; sie bleiben ohne Patient stehen.");
}

} // namespace DeleteQuestions
