/*
 * Stores laboratory result jobs and answers questions about them by patient and by order number. A
 * job holds only the identifiers of its practice and patient; the display methods look these up in
 * the global tables at each call, so the texts follow changes there. For the order number, counts
 * and time lists start from the row positions that JobsOfAuftragsnummer returns and then, where
 * asked, keep only the fetched jobs.
 */
#include "messaging/BefundJobsTblUtils.h"

#include "messaging/JobDisplayUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"

#include <algorithm>

// Both start as null and must be set before they are used.
TBefundJobs* BefundJobs = nullptr;
TBefundJobs* ReceiverBefundJobs = nullptr;

using namespace JobDisplayUtils;

QByteArray BefundJobTypeToString(TBefundJobType Value)
{
    // The texts stand in the order of the enum values, so a new value needs its text at the same
    // position.
    return TableUtils::EnumText(Value, {"Laborbefund"});
}

QByteArray AbrufStatusToString(TAbrufStatus Value)
{
    // Position counts here too: AbrufStatusNone is "kein Abruf", AbrufStatusAbgerufen is
    // "abgerufen".
    return TableUtils::EnumText(Value, {"kein Abruf", "abgerufen"});
}

// ---------------------------------------------------------------------------
// TBefundJob

QUORVEX_FIELDS(TBefundJob)
{
    // The Display entries at the end name only a getter, because their texts are computed from the
    // stored fields and cannot be set.
    return {
        QUORVEX_PROPERTY_FIELD(TBefundJob, Created),
        QUORVEX_PROPERTY_FIELD(TBefundJob, MandantenID),
        QUORVEX_PROPERTY_FIELD(TBefundJob, BSNR),
        QUORVEX_PROPERTY_FIELD(TBefundJob, UserID),
        QUORVEX_PROPERTY_FIELD(TBefundJob, PatientenID),
        QUORVEX_PROPERTY_FIELD(TBefundJob, BefundJobType),
        QUORVEX_PROPERTY_FIELD(TBefundJob, Abruf),
        QUORVEX_PROPERTY_FIELD(TBefundJob, AbrufStatus),
        QUORVEX_PROPERTY_FIELD(TBefundJob, MessageIDFromKIS),
        QUORVEX_PROPERTY_FIELD(TBefundJob, Auftragsnummer),
        QUORVEX_PROPERTY_FIELD(TBefundJob, AuftragsNummerRaw),
        QUORVEX_PROPERTY_FIELD(TBefundJob, SendJobID),
        QUORVEX_PROPERTY_FIELD(TBefundJob, ReceiveJobID),
        QUORVEX_PROPERTY_FIELD(TBefundJob, FileName_),
        QUORVEX_PROPERTY_FIELD(TBefundJob, LDTDateiname),
        QUORVEX_PROPERTY_FIELD(TBefundJob, PDFDateiname),
        QUORVEX_PROPERTY_FIELD(TBefundJob, MasterFallnummer),
        QUORVEX_PROPERTY_FIELD(TBefundJob, MasterPatientID),
        QUORVEX_PROPERTY_FIELD(TBefundJob, IsCorrupted),
        QUORVEX_PROPERTY_FIELD(TBefundJob, ErrorText),
        QUORVEX_PROPERTY_FIELD(TBefundJob, Eingang),
        QUORVEX_PROPERTY_FIELD(TBefundJob, Gesendet),
        Field("DisplayMandant", &TBefundJob::DisplayMandant).Public(),
        Field("DisplayReceiverMandant", &TBefundJob::DisplayReceiverMandant).Public(),
        Field("DisplayMandantenBSNR", &TBefundJob::DisplayMandantenBSNR).Public(),
        Field("DisplayReceiverMandantenBSNR", &TBefundJob::DisplayReceiverMandantenBSNR).Public(),
        Field("DisplayPatient", &TBefundJob::DisplayPatient).Public(),
        Field("DisplayReceiverPatient", &TBefundJob::DisplayReceiverPatient).Public(),
        Field("DisplayBefundJobType", &TBefundJob::DisplayBefundJobType).Public(),
        Field("DisplayAbrufstatus", &TBefundJob::DisplayAbrufstatus).Public(),
    };
}

TBefundJob::TBefundJob(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    // FCreatedUnread links this call with FillUnread, where the creation time is dealt with again;
    // both must use the same pair of members.
    TableUtils::NewCreated(MadeForReading(), FCreated, FCreatedUnread);
    // Comes last, so that a job just constructed does not count as changed.
    SetChanged(false);
}

void TBefundJob::FillUnread()
{
    TVisibleCollectionItem::FillUnread();
    TableUtils::FillCreated(FCreated, FCreatedUnread);
}

TBefundJobs* TBefundJob::Parent() const
{
    // Null when the job has no collection or one of another type.
    return dynamic_cast<TBefundJobs*>(Collection());
}

QByteArray TBefundJob::DisplayMandant() const
{
    // The names cross over: the plain variants read the Receiver tables and the Receiver variants
    // read the own ones, both with the same identifier. The patient methods below do likewise.
    return MandantText(ReceiverMandanten, FMandantenID);
}

QByteArray TBefundJob::DisplayReceiverMandant() const
{
    return MandantText(Mandanten, FMandantenID);
}

QByteArray TBefundJob::DisplayMandantenBSNR() const
{
    return MandantBSNR(ReceiverMandanten, FMandantenID);
}

QByteArray TBefundJob::DisplayReceiverMandantenBSNR() const
{
    return MandantBSNR(Mandanten, FMandantenID);
}

QByteArray TBefundJob::DisplayPatient() const
{
    return PatientText(ReceiverPatienten, FPatientenID);
}

QByteArray TBefundJob::DisplayReceiverPatient() const
{
    return PatientText(Patienten, FPatientenID);
}

// ---------------------------------------------------------------------------
// TBefundJobs

QUORVEX_FIELDS(TBefundJobs)
{
    return {};
}

namespace {

// The creation times of the jobs at Rows that Matches, Delimiter between two.
template <class Pred>
QByteArray TimesText(const TBefundJobs& Table, const QList<int>& Rows, const QByteArray& Delimiter,
                     Pred Matches)
{
    QByteArray text;
    // A flag rather than a test for empty text, so the delimiter is set even after a time whose
    // text is empty. Skipped jobs leave no delimiter behind.
    bool first = true;
    for (int i : Rows) {
        const TBefundJob* job = Table.GetItem(i);
        if (!Matches(*job))
            continue;
        if (!first)
            text += Delimiter;
        first = false;
        text += TableUtils::ListTimeText(job->Created());
    }
    return text;
}

// Wraps the member function so that it can be passed as the condition to TimesText and count_if.
bool Abgerufen(const TBefundJob& Job)
{
    return Job.IsAbgerufen();
}

bool Any(const TBefundJob&)
{
    return true;
}

} // namespace

TBefundJob* TBefundJobs::Add()
{
    // The qualified name calls the base class; a plain Add() would call this method again without
    // end.
    TBefundJob* job = TableUtils::TIndexedTable<TBefundJob>::Add();
    Change();
    return job;
}

bool TBefundJobs::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return TableUtils::MergeRowBytes<TBefundJob>(*this, Bytes, HasAdded);
}

int TBefundJobs::CalcAufträge(const TPatient* Patient) const
{
    // No patient means no jobs, and the identifier is read only after this test.
    if (!Patient)
        return 0;
    // The return type of the lambda is spelled out so that it yields a reference; otherwise each
    // key would be copied.
    return int(FJobsOfPatient
                   .RowsOf(*this, Patient->ID(),
                           [](const TBefundJob& j) -> const QByteArray& { return j.PatientenID(); })
                   .size());
}

const QList<int>& TBefundJobs::JobsOfAuftragsnummer(const QByteArray& Auftragsnummer) const
{
    // The callers receive a reference to the list, not a copy, and finish with it before the table
    // can change. Its entries are positions for GetItem.
    return FJobsOfAuftragsnummer.RowsOf(
        *this, Auftragsnummer, [](const TBefundJob& j) -> const QByteArray& { return j.Auftragsnummer(); });
}

int TBefundJobs::AnzahlBefundeOfAuftragsnummer(const QByteArray& Auftragsnummer) const
{
    return int(JobsOfAuftragsnummer(Auftragsnummer).size());
}

QByteArray TBefundJobs::BefundeStringOfAuftragsnummer(const QByteArray& Auftragsnummer,
                                                      const QByteArray& Delimiter) const
{
    return TimesText(*this, JobsOfAuftragsnummer(Auftragsnummer), Delimiter, Any);
}

int TBefundJobs::AnzahlAbrufeOfAuftragsnummer(const QByteArray& Auftragsnummer) const
{
    const QList<int>& rows = JobsOfAuftragsnummer(Auftragsnummer);
    // With three jobs whose Abruf is 0, 45000.5 and 0, the count is 1, since only a value above
    // 1.0 is a fetch.
    return int(std::count_if(rows.begin(), rows.end(), [this](int i) { return Abgerufen(*GetItem(i)); }));
}

QByteArray TBefundJobs::AbrufeStringOfAuftragsnummer(const QByteArray& Auftragsnummer,
                                                     const QByteArray& Delimiter) const
{
    // The fetched jobs are chosen by Abruf, but the times listed are still those of their
    // creation.
    return TimesText(*this, JobsOfAuftragsnummer(Auftragsnummer), Delimiter, Abgerufen);
}
