/*
 * Turns the rows of the practice's tables into changes of an order and answers questions about it,
 * keeping no state of its own between calls. An order is first filled with defaults, may then take
 * a practice and a patient, and is finally checked for sending. The patient take-over reads the
 * practice and doctor numbers the order holds at that moment, so a practice set later does not
 * reach the patient. The remaining functions only compute a result from their arguments and change
 * nothing.
 */
#include "client/model/SendJobOrderUtils.h"

#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StreamClasses.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include <QDate>

#include <cmath>
#include <functional>

namespace SendJobOrderUtils {

TMandant* PrepareNewOrder(TSendJob& Job, TMandanten& Mandanten, const TTeilnehmers& Teilnehmers)
{
    Job.SetCreateMode(CreateModeManuel);
    Job.SetSendJobType(SendJobTypeLaborauftrag);
    if (Teilnehmers.Count() == 1)
        Job.SetTeilnehmerID(Teilnehmers.GetItem(0)->ID());
    // With no practice or several, the job leaves here without practice, doctor or order number,
    // but keeps a participant set above.
    if (Mandanten.Count() != 1)
        return nullptr;
    TMandant* mandant = Mandanten.GetItem(0);
    Job.SetMandantenID(mandant->ID());
    Job.SetBSNR(mandant->BSNR());
    // A practice without a user leaves the job's user and LANR as they were, yet an order number
    // is still drawn.
    if (const TUser* user = mandant->FirstUser()) {
        Job.SetUserID(user->ID());
        Job.SetLANR(user->LANR());
    }
    Job.SetAuftragsnummer(mandant->CreateAuftragsnummer());
    return mandant;
}

QString TakeOverQuestion(const TPatient& Import)
{
    return QStringLiteral("In der Zwischenablage befinded sich der Patient \r\n") +
           CodePage::AnsiToUnicode(Import.DisplayString()) +
           QStringLiteral("\r\nPatient in Auftrag übernehmen?");
}

namespace {

TPatient* AddCopy(TPatienten& Patienten, const TPatient& Import)
{
    TPatient* patient = Patienten.Add();
    // The import patient keeps one identifier for every file; each patient
    // made from it needs its own.
    const QByteArray id = patient->ID();
    const QByteArray guid = patient->GUID();
    // The assignment may overwrite the identifiers Add gave the row, so they are read before it
    // and put back after.
    StreamClasses::AssignStreamableClass(&Import, patient, false);
    patient->SetID(id);
    patient->SetGUID(guid);
    return patient;
}

// The first non-empty value, else the stored one: an order or a file without
// a number must not wipe the patient's.
void TakeNumber(const QByteArray& FromJob, const QByteArray& FromFile, const QByteArray& Stored,
                const std::function<void(const QByteArray&)>& Set)
{
    if (!FromJob.isEmpty())
        Set(FromJob);
    else if (!FromFile.isEmpty())
        Set(FromFile);
    else
        Set(Stored);
}

} // namespace

TTakeOver TakeOverPatient(TPatienten& Patienten, const TPatient& Import, TSendJob& Job)
{
    TTakeOver result;
    if (Import.IsEmpty())
        return result;
    if (!Import.VersichertenNummer().isEmpty()) {
        result.Patient = Patienten.PatientOfEGK(Import.VersichertenNummer());
        // Match is set even when the look-up finds nobody; it holds only because each later step
        // runs while Patient is null and overwrites it. An unknown card number with a known AISID
        // thus ends as AISID.
        result.Match = TTakeOverMatch::VersichertenNummer;
    }
    if (!result.Patient && !Import.AISID().isEmpty()) {
        result.Patient = Patienten.PatientOfAISID(Import.AISID());
        result.Match = TTakeOverMatch::AISID;
    }
    // All three values are needed for this match; a birth date of 1.0 or less counts as missing.
    if (!result.Patient && !Import.Vorname().isEmpty() && !Import.Nachname().isEmpty() &&
        Import.Geburtsdatum() > 1.0) {
        result.Patient =
            Patienten.PatientOfStammdaten(Import.Vorname(), Import.Nachname(), Import.Geburtsdatum());
        result.Match = TTakeOverMatch::Stammdaten;
    }
    if (!result.Patient) {
        result.Patient = AddCopy(Patienten, Import);
        result.Match = TTakeOverMatch::NewPatient;
    }
    TPatient* p = result.Patient;
    Job.SetPatientenID(p->ID());
    TakeNumber(Job.BSNR(), Import.BSNR(), p->BSNR(), [p](const QByteArray& v) { p->SetBSNR(v); });
    TakeNumber(Job.LANR(), Import.LANR(), p->LANR(), [p](const QByteArray& v) { p->SetLANR(v); });
    return result;
}

bool ChoosePractice(TSendJob& Job, TMandant& Mandant)
{
    // Leaving before the draw keeps a repeated choice from using up a number.
    if (Job.MandantenID() == Mandant.ID())
        return false;
    Job.SetMandantenID(Mandant.ID());
    Job.SetBSNR(Mandant.BSNR());
    Job.SetUserID({});
    Job.SetLANR({});
    Job.SetAuftragsnummer(Mandant.CreateAuftragsnummer());
    return true;
}

bool CanEdit(const TSendJob& Job)
{
    return Job.VersandStatus() != VersandStatusImVersand;
}

QString SendRefusal(const TSendJob& Job)
{
    if (Job.TeilnehmerID().isEmpty())
        return EmpfaengerFehlt;
    if (Job.PatientenID().isEmpty())
        return PatientFehlt;
    return {};
}

bool PassesZeitraum(const QByteArray& Zeitraum, double Created, double Now)
{
    // Times are day numbers with the time of day as fraction. Created 45000.75 and Now 45001.25
    // give day 45000 and today 45001, so "Gestern" passes although only half a day lies between.
    const double today = std::floor(Now);
    const double day = std::floor(Created);
    const QDate date = DateFormat::ToQDate(today);
    const auto is = [&](const char* Name) { return Zeitraum.compare(Name, Qt::CaseInsensitive) == 0; };
    if (is("Heute"))
        return day == today;
    if (is("Gestern"))
        return day == today - 1;
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so the week starts on Monday: on a
    // Wednesday 2 days are taken off, on a Sunday 6.
    if (is("Aktuelle Woche"))
        return Created >= today - (date.dayOfWeek() - 1);
    if (is("Aktueller Monat"))
        return Created >= DateFormat::FromQDate(QDate(date.year(), date.month(), 1));
    if (is("Aktuelles Jahr"))
        return Created >= DateFormat::FromQDate(QDate(date.year(), 1, 1));
    return true;
}

QStringList MenuEntries(TVersandStatus Status, int Selected, bool HasTeilnehmer)
{
    QStringList entries;
    if (Selected <= 0)
        return entries;
    // Status matters only for a single row; with three selected the menu is just "Löschen".
    if (Selected == 1) {
        switch (Status) {
        case VersandStatusAnstoßen:
            entries << QStringLiteral("Versand stoppen");
            break;
        case VersandStatusVersendet:
            entries << QStringLiteral("Noch mal versenden");
            if (HasTeilnehmer)
                entries << QStringLiteral("Befund manuell abrufen");
            break;
        case VersandStatusNone:
            entries << QStringLiteral("Versenden");
            break;
        // A job being sent gets no send entry, but "Bearbeiten" is still listed, so the menu does
        // not replace CanEdit.
        default:
            break;
        }
        entries << QStringLiteral("Bearbeiten") << QStringLiteral("-");
    }
    entries << QStringLiteral("Löschen");
    if (Selected == 1)
        entries << QStringLiteral("Drucken");
    return entries;
}

TAlphaColor StatusColor(TVersandStatus Status)
{
    switch (Status) {
    case VersandStatusAnstoßen:
        return 0xFF00FFFF;
    case VersandStatusImVersand:
        return 0xFFA52A2A;
    case VersandStatusVersendet:
        return 0xFF008000;
    default:
        return 0xFFC0C0C0;
    }
}

} // namespace SendJobOrderUtils
