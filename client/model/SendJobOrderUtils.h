#pragma once
// The rules of the practice's own lab orders, kept apart from the widgets so
// they can be tested without them: what a new order is filled with, how the
// patient of the practice software's file is taken over, what choosing a
// practice does to the order number, which orders may be edited or sent, the
// period filter of the overview and the context menu by send state.
#include "core/ColorUtilsFMX.h"
#include "messaging/SendJobsTblUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TMandant;
class TMandanten;
class TPatient;
class TPatienten;
class TTeilnehmers;

namespace SendJobOrderUtils {

// The operator's messages.
inline const QString EmpfaengerFehlt = QStringLiteral("Der Empfänger fehlt!");
inline const QString PatientFehlt = QStringLiteral("Der Patient fehlt!");
inline const QString VersandBeauftragt = QStringLiteral("Versand wurde beauftragt");
inline const QString AbrufLaeuft = QStringLiteral("Abruf läuft");
// The failure shown instead of a success when the service cannot hear of it.
inline const QString NichtVerbunden =
    QStringLiteral("Keine Verbindung zum Dienst: der Auftrag wurde nicht übermittelt!");
// The service's hint on orders whose partner it does not reach (a reason may follow).
inline const QString PartnerUnreachable = QStringLiteral("Partner nicht erreichbar");
inline const QString ImVersandGesperrt =
    QStringLiteral("Der Auftrag wird gerade versendet und kann nicht bearbeitet werden!");

// Fills a new job: made by hand, a lab order; the practice (with its BSNR, its
// first doctor and a new order number) when there is exactly one, the
// participant when there is exactly one. Returns the practice whose running
// number was raised, nullptr when none was drawn.
TMandant* PrepareNewOrder(TSendJob& Job, TMandanten& Mandanten, const TTeilnehmers& Teilnehmers);

// How the take-over found the order's patient.
enum class TTakeOverMatch { None, VersichertenNummer, AISID, Stammdaten, NewPatient };

struct TTakeOver
{
    TPatient* Patient = nullptr;
    TTakeOverMatch Match = TTakeOverMatch::None;
};

// The question before the take-over.
QString TakeOverQuestion(const TPatient& Import);

// Finds the patient of the practice software's file in the table, in this
// order: insurance card number, the practice software's patient number,
// first name, surname and birth date; else adds a copy of it with an
// identifier of its own. The job takes the patient; the patient takes the
// job's practice and doctor numbers where the job has them, else the file's,
// and keeps its stored ones where neither has one. An import without surname
// takes over nothing.
TTakeOver TakeOverPatient(TPatienten& Patienten, const TPatient& Import, TSendJob& Job);

// The practice chosen for the job. Only a change of practice draws a new
// order number (the practice's running number rises) and clears the doctor,
// who belongs to the old practice; choosing the job's own practice again
// changes nothing. True when the practice changed.
bool ChoosePractice(TSendJob& Job, TMandant& Mandant);

// A job that is being sent belongs to the service until it is sent.
bool CanEdit(const TSendJob& Job);

// Why the job cannot be sent (recipient checked first), empty when it can.
QString SendRefusal(const TSendJob& Job);

// Whether a job created at Created passes the period (the combo's entry,
// compared without regard to case) on the day of Now. "Heute" and "Gestern"
// are whole days; the week, month and year run from their first day on,
// future included; any other entry passes everything.
bool PassesZeitraum(const QByteArray& Zeitraum, double Created, double Now);

// The context menu's entries for the clicked job with Selected rows selected
// ("-" is the separator); HasTeilnehmer: the job's participant exists.
QStringList MenuEntries(TVersandStatus Status, int Selected, bool HasTeilnehmer);

// The colour of a send state's square (AARRGGBB).
TAlphaColor StatusColor(TVersandStatus Status);

} // namespace SendJobOrderUtils
