/*
 * Holds the send jobs table and its rows: how a job is made, which fields its record has, and what
 * the lists show for it. A job keeps identifiers of its patient, participant and practice, and the
 * display methods look these up in the global tables at each call. A job owns its form, whose
 * changes are passed on to the job through OnChange.
 */
#include "messaging/SendJobsTblUtils.h"

#include "messaging/JobDisplayUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

TSendJobs* SendJobs = nullptr;

QByteArray SendJobTypeToString(TSendJobType Value)
{
    // The texts stand in the order of the enumerators: SendJobTypeÜberweisung is the third and
    // gets the third text. A new enumerator needs its text at the same place.
    return TableUtils::EnumText(Value, {"Laborauftrag", "Befund", "Überweisung", "Befundanfrage"});
}

QByteArray VersandStatusToString(TVersandStatus Value)
{
    return TableUtils::EnumText(Value, {"Entwurf", "vorbereiten", "im Versand", "versendet"});
}

// ---------------------------------------------------------------------------
// TSendJob

QUORVEX_FIELDS(TSendJob)
{
    // The names are part of the record. "Laborauftrag" is also the name by which
    // SendJobStatusUtils leaves the form out of a light record, so both must be changed together.
    return {
        QUORVEX_PROPERTY_FIELD(TSendJob, Created),
        QUORVEX_PROPERTY_FIELD(TSendJob, TeilnehmerID),
        QUORVEX_PROPERTY_FIELD(TSendJob, MandantenID),
        QUORVEX_PROPERTY_FIELD(TSendJob, BSNR),
        QUORVEX_PROPERTY_FIELD(TSendJob, UserID),
        QUORVEX_PROPERTY_FIELD(TSendJob, PatientenID),
        QUORVEX_PROPERTY_FIELD(TSendJob, SendJobType),
        QUORVEX_PROPERTY_FIELD(TSendJob, SendAttempts),
        QUORVEX_PROPERTY_FIELD(TSendJob, Sendet),
        QUORVEX_PROPERTY_FIELD(TSendJob, MessageID),
        QUORVEX_PROPERTY_FIELD(TSendJob, Auftragsnummer),
        QUORVEX_PROPERTY_FIELD(TSendJob, ReceiveJobID),
        QUORVEX_PROPERTY_FIELD(TSendJob, FileName),
        Field("Laborauftrag", &TSendJob::FLaborauftrag),
        QUORVEX_PROPERTY_FIELD(TSendJob, CreateMode),
        QUORVEX_PROPERTY_FIELD(TSendJob, VersandStatus),
        QUORVEX_PROPERTY_FIELD(TSendJob, MasterFallnummer),
        QUORVEX_PROPERTY_FIELD(TSendJob, MasterPatientID),
        QUORVEX_PROPERTY_FIELD(TSendJob, LANR),
        Field("Befunde", &TSendJob::Befunde).Public(),
        Field("BefundeString", &TSendJob::BefundeString).Public(),
        Field("BefundeBerechnet", &TSendJob::BefundeBerechnet).Public(),
        Field("DisplayPatient", &TSendJob::DisplayPatient).Public(),
        Field("DisplaySendJobType", &TSendJob::DisplaySendJobType).Public(),
        Field("DisplayTeilnehmer", &TSendJob::DisplayTeilnehmer).Public(),
        Field("DisplayMandant", &TSendJob::DisplayMandant).Public(),
        Field("DisplayVersandstatus", &TSendJob::DisplayVersandstatus).Public(),
    };
}

TSendJob::TSendJob(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), FLaborauftrag(TLaborauftrag::Make(MadeForReading()))
{
    // A row made for reading is told so here, and the two Unread flags go along with their values;
    // FillUnread later works on the same pairs.
    TableUtils::NewCreated(MadeForReading(), FCreated, FCreatedUnread);
    TableUtils::NewIdentifier(MadeForReading(), FMessageID, FMessageIDUnread);
    // A change of the form marks the job and so its table.
    FLaborauftrag->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    // Comes last so that a new job starts unchanged, whatever the steps above marked.
    SetChanged(false);
}

void TSendJob::FillUnread()
{
    // The base class goes first, then this row's own values, then the form, which has unread
    // values of its own.
    TVisibleCollectionItem::FillUnread();
    TableUtils::FillCreated(FCreated, FCreatedUnread);
    TableUtils::FillIdentifier(FMessageID, FMessageIDUnread);
    FLaborauftrag->FillUnread();
}

TSendJob::~TSendJob() = default;

TSendJobs* TSendJob::Parent() const
{
    // Gives nullptr for a job without a collection, such as the copy made in TakeSendJobAction.
    return dynamic_cast<TSendJobs*>(Collection());
}

QByteArray TSendJob::DisplayPatient() const
{
    return JobDisplayUtils::PatientText(Patienten, FPatientenID);
}

const TPatient* TSendJob::DisplayedPatient() const
{
    return JobDisplayUtils::PatientOf(Patienten, FPatientenID);
}

QByteArray TSendJob::DisplayTeilnehmer() const
{
    return JobDisplayUtils::TeilnehmerText(Teilnehmers, FTeilnehmerID);
}

QByteArray TSendJob::DisplayMandant() const
{
    return JobDisplayUtils::MandantText(Mandanten, FMandantenID);
}

QByteArray TSendJob::DisplayString() const
{
    // The separator stays when both rows are missing, so the text is then " - " and not empty.
    return DisplayPatient() + " - " + DisplayTeilnehmer();
}

// ---------------------------------------------------------------------------
// TSendJobs

QUORVEX_FIELDS(TSendJobs)
{
    return {};
}

TSendJob* TSendJobs::Add()
{
    TSendJob* job = TableUtils::TIndexedTable<TSendJob>::Add();
    Change();
    return job;
}

bool TSendJobs::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return TableUtils::MergeRowBytes<TSendJob>(*this, Bytes, HasAdded);
}

int TSendJobs::CalcAufträge(const TPatient* Patient) const
{
    if (!Patient)
        return 0;
    // The rows come from the index FJobsOfPatient by key instead of a loop here; the key function
    // returns a reference, so no identifier is copied for it.
    return int(FJobsOfPatient
                   .RowsOf(*this, Patient->ID(),
                           [](const TSendJob& j) -> const QByteArray& { return j.PatientenID(); })
                   .size());
}

void TSendJobs::ClearCache()
{
    for (int i = 0; i < Count(); ++i) {
        // Count and flag are reset together: a count of 0 with the flag still set would pass for a
        // finished result.
        GetItem(i)->Befunde = 0;
        GetItem(i)->BefundeBerechnet = false;
    }
}
