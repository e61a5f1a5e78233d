/*
 * Implements received orders and their table. Each job owns a lab order form whose changes are
 * passed on to the job, and refers to patient, practice and participant by identifier only. The
 * display methods look those rows up in the global tables at the time of the call, so they follow
 * later changes there. The table counts jobs per practice or patient through two key indexes and
 * clears the results the view has cached in the rows.
 */
#include "messaging/ReceiveJobsTblUtils.h"

#include "messaging/JobDisplayUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

TReceiveJobs* ReceiveJobs = nullptr;

// The texts stand in the order of the enum values, so a new type needs its text at the same
// position. ReceiveJobTypeBefund, the second value, gives the second text, "Befund".
QByteArray ReceiveJobTypeToString(TReceiveJobType Value)
{
    return TableUtils::EnumText(Value, {"Laborauftrag", "Befund", "Überweisung"});
}

// ---------------------------------------------------------------------------
// TReceiveJob

QUORVEX_FIELDS(TReceiveJob)
{
    // The Display entries name methods, not data members, so their values are worked out when the
    // field is read. The form is registered through its private pointer because it has no property
    // of its own.
    return {
        QUORVEX_PROPERTY_FIELD(TReceiveJob, Created),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, TeilnehmerID),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, MandantenID),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, BSNR),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, UserID),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, PatientenID),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, ReceiveJobType),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, Received),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, MessageID),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, Auftragsnummer),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, SendJobID),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, FileName),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, MasterFallnummer),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, MasterPatientID),
        Field("Laborauftrag", &TReceiveJob::FLaborauftrag),
        QUORVEX_PROPERTY_FIELD(TReceiveJob, CreateMode),
        Field("Befunde", &TReceiveJob::Befunde).Public(),
        Field("BefundeString", &TReceiveJob::BefundeString).Public(),
        Field("BefundeBerechnet", &TReceiveJob::BefundeBerechnet).Public(),
        Field("Abrufe", &TReceiveJob::Abrufe).Public(),
        Field("AbrufeString", &TReceiveJob::AbrufeString).Public(),
        Field("DisplayPatient", &TReceiveJob::DisplayPatient).Public(),
        Field("DisplayReceiveJobType", &TReceiveJob::DisplayReceiveJobType).Public(),
        Field("DisplayTeilnehmer", &TReceiveJob::DisplayTeilnehmer).Public(),
        Field("DisplayMandant", &TReceiveJob::DisplayMandant).Public(),
    };
}

// The form is made in the same mode as the job, so a job made for reading also gets a form made
// for reading.
TReceiveJob::TReceiveJob(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), FLaborauftrag(TLaborauftrag::Make(MadeForReading()))
{
    TableUtils::NewCreated(MadeForReading(), FCreated, FCreatedUnread);
    TableUtils::NewIdentifier(MadeForReading(), FMessageID, FMessageIDUnread);
    // A change of the form marks the job and so its table.
    FLaborauftrag->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    // Comes last, so that nothing done during set-up leaves the new job marked as changed.
    SetChanged(false);
}

// Completes what the constructor left open in a job made for reading: creation time and message
// identifier, each guided by its own unread flag. The form is held by pointer and has to be told
// separately.
void TReceiveJob::FillUnread()
{
    TVisibleCollectionItem::FillUnread();
    TableUtils::FillCreated(FCreated, FCreatedUnread);
    TableUtils::FillIdentifier(FMessageID, FMessageIDUnread);
    FLaborauftrag->FillUnread();
}

TReceiveJob::~TReceiveJob() = default;

TReceiveJobs* TReceiveJob::Parent() const
{
    return dynamic_cast<TReceiveJobs*>(Collection());
}

QByteArray TReceiveJob::DisplayPatient() const
{
    // The patients of received orders are kept apart from the site's own, so looking in Patienten
    // would search the wrong table. DisplayMandant uses ReceiverMandanten for the same reason,
    // while participants have a single table.
    return JobDisplayUtils::PatientText(ReceiverPatienten, FPatientenID);
}

QByteArray TReceiveJob::DisplayTeilnehmer() const
{
    return JobDisplayUtils::TeilnehmerText(Teilnehmers, FTeilnehmerID);
}

QByteArray TReceiveJob::DisplayMandant() const
{
    return JobDisplayUtils::MandantText(ReceiverMandanten, FMandantenID);
}

QByteArray TReceiveJob::DisplayString() const
{
    // The separator is added in any case: if neither row is found, the result is " - ".
    return DisplayPatient() + " - " + DisplayTeilnehmer();
}

// ---------------------------------------------------------------------------
// TReceiveJobs

QUORVEX_FIELDS(TReceiveJobs)
{
    return {};
}

TReceiveJob* TReceiveJobs::Add()
{
    TReceiveJob* job = TableUtils::TIndexedTable<TReceiveJob>::Add();
    Change();
    return job;
}

// If several jobs carry the same order number, the first in table order is returned.
TReceiveJob* TReceiveJobs::ReceiveJobOfAuftragsnummer(const QByteArray& Auftragsnummer) const
{
    return TableUtils::FirstRow(*this,
                                [&](const TReceiveJob& j) { return j.Auftragsnummer() == Auftragsnummer; });
}

bool TReceiveJobs::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return TableUtils::MergeRowBytes<TReceiveJob>(*this, Bytes, HasAdded);
}

int TReceiveJobs::CalcEinsenderAufträge(const TMandant* Mandant) const
{
    if (!Mandant)
        return 0;
    // FJobsOfMandant belongs to this key function, and FJobsOfPatient to the one below. Using one
    // index with both keys would mix practice and patient identifiers. If three jobs carry this
    // practice's ID, RowsOf yields three rows and the result is 3. The lambda returns a reference,
    // which avoids copying the key for each job.
    return int(FJobsOfMandant
                   .RowsOf(*this, Mandant->ID(),
                           [](const TReceiveJob& j) -> const QByteArray& { return j.MandantenID(); })
                   .size());
}

int TReceiveJobs::CalcPatientAufträge(const TPatient* Patient) const
{
    // No patient counts as no orders, so a view can pass the result of a failed search directly.
    if (!Patient)
        return 0;
    return int(FJobsOfPatient
                   .RowsOf(*this, Patient->ID(),
                           [](const TReceiveJob& j) -> const QByteArray& { return j.PatientenID(); })
                   .size());
}

// BefundeBerechnet is the only flag here. The fetch count and its text have none of their own, so
// they are reset together with the results. The stored order data stays untouched.
void TReceiveJobs::ClearCache()
{
    for (int i = 0; i < Count(); ++i) {
        TReceiveJob* job = GetItem(i);
        job->Befunde = 0;
        job->BefundeString.clear();
        job->BefundeBerechnet = false;
        job->Abrufe = 0;
        job->AbrufeString.clear();
    }
}
