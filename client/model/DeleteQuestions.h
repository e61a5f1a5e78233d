#pragma once
// The question before a list deletes rows. A question about one row names it
// (the patient, the participant, the order's number), so that the operator
// sees a wrong target before saying yes; several rows are counted.
#include <QString>

class TBefundJob;
class TPatient;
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
// The same for a result: its order number as it came, and its patient as
// the laboratory's own results (Own) or the practice's incoming ones show it.
QString BefundJobName(const TBefundJob& BefundJob, bool Own);

} // namespace DeleteQuestions
