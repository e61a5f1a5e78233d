#pragma once
// The question before a list deletes rows. A question about one row names it
// (the patient, the participant, the order's number), so that the operator
// sees a wrong target before saying yes; several rows are counted.
#include <QString>

class TBefundJob;
class TConnection;
class TMandant;
class TPatient;
class TPatienten;
class TReceiveJob;
class TSendJob;
class TTeilnehmer;

namespace DeleteQuestions {

// "2 Patienten wirklich löschen?"
QString Counted(int Count, const QString& Singular, const QString& Plural);
// "Patient „Muster, Erika 01.02.1960“ wirklich löschen?"
QString Named(const QString& Singular, const QString& Name);

// The names the questions show; empty when the row has none worth showing.
QString PatientName(const TPatient& Patient);
QString TeilnehmerName(const TTeilnehmer& Teilnehmer);
// "Nr. 4711, Muster, Erika": the order number and its patient, either may be missing.
QString SendJobName(const TSendJob& SendJob);
// The same for a result: its order number as it came, its patient as the
// laboratory's own results (Own) or the practice's incoming ones show it, and
// when it came in, to the second, so that two results of one order are told
// apart: "Nr. 4711, Muster, Erika, eingegangen 03.06.2024 09:50:12".
QString BefundJobName(const TBefundJob& BefundJob, bool Own);
// A received order by its number and its patient (looked up in Patienten).
QString ReceiveJobName(const TReceiveJob& ReceiveJob, const TPatienten* Patienten);
// A sender by its name and its BSNR: "Hausarztpraxis Berg, BSNR 381234500".
QString EinsenderName(const TMandant& Mandant);
// A partner's connection by its practice, computer and the time it began:
// "Labor Nord, LAB-SRV, 03.06.2024 09:50".
QString ConnectionName(const TConnection& Connection);

// The line after the question of deleting patients that orders or results
// still name: they stay, without their patient. Empty when none names them.
QString PatientLeftovers(int Patients, int Orders, int Results);

} // namespace DeleteQuestions
