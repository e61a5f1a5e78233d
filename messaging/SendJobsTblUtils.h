#pragma once
// Send jobs: the outgoing items of this site's practices to a participant,
// normally a lab order with its form, with their sending state. One global
// table, SendJobs; its identifiers point to Teilnehmers, Mandanten and Patienten.
#include "messaging/Defines.h"
#include "messaging/LaborauftragUtils.h"

#include <memory>

class TPatient;
class TSendJobs;

QUORVEX_ENUM(TSendJobType, SendJobTypeLaborauftrag, SendJobTypeBefund, SendJobTypeÜberweisung,
             SendJobTypeBefundAnfrage);
QUORVEX_ENUM(TVersandStatus, VersandStatusNone, VersandStatusAnstoßen, VersandStatusImVersand,
             VersandStatusVersendet);

// "Laborauftrag", "Befund", "Überweisung", "Befundanfrage"; "?" otherwise.
QByteArray SendJobTypeToString(TSendJobType Value);
// "Entwurf", "vorbereiten", "im Versand", "versendet"; "?" otherwise.
QByteArray VersandStatusToString(TVersandStatus Value);

class TSendJob : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TSendJob, TVisibleCollectionItem);

public:
    // Created now, a new MessageID and an empty lab order form.
    explicit TSendJob(TStreamableCollection* Collection);
    ~TSendJob() override;

    TSendJobs* Parent() const;
    // The form; its changes mark the job changed.
    TLaborauftrag* Laborauftrag() const { return FLaborauftrag.get(); }

    // What the lists show; empty when the row referred to is not found.
    QByteArray DisplayPatient() const;
    // The patient DisplayPatient shows, nullptr for none.
    const TPatient* DisplayedPatient() const;
    QByteArray DisplaySendJobType() const { return SendJobTypeToString(FSendJobType); }
    QByteArray DisplayTeilnehmer() const;
    QByteArray DisplayMandant() const;
    QByteArray DisplayVersandstatus() const { return VersandStatusToString(FVersandStatus); }
    // DisplayPatient + " - " + DisplayTeilnehmer.
    QByteArray DisplayString() const;

    QUORVEX_READ_PROPERTY(double, Created);
    QUORVEX_PROPERTY(QByteArray, TeilnehmerID);
    QUORVEX_PROPERTY(QByteArray, MandantenID);
    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, UserID);
    QUORVEX_PROPERTY(QByteArray, PatientenID);
    QUORVEX_PROPERTY(TSendJobType, SendJobType);
    QUORVEX_PROPERTY(qint32, SendAttempts);
    QUORVEX_PROPERTY(double, Sendet);
    QUORVEX_READ_PROPERTY(QByteArray, MessageID);
    QUORVEX_PROPERTY(QByteArray, Auftragsnummer);
    QUORVEX_PROPERTY(QByteArray, ReceiveJobID);
    QUORVEX_PROPERTY(QString, FileName);
    QUORVEX_PROPERTY(TCreateMode, CreateMode);
    QUORVEX_PROPERTY(TVersandStatus, VersandStatus);
    QUORVEX_PROPERTY(QByteArray, MasterFallnummer);
    QUORVEX_PROPERTY(QByteArray, MasterPatientID);
    QUORVEX_PROPERTY(QByteArray, LANR);

public:
    // The results of this job's order number among the fetched results,
    // counted lazily by the overview.
    qint32 Befunde = 0;
    QByteArray BefundeString;
    bool BefundeBerechnet = false;
    // Why the service has not sent the job yet (its partner not reachable,
    // say), as its last row told; empty otherwise. Not stored.
    QString Hinweis;

protected:
    void FillUnread() override;

private:
    std::unique_ptr<TLaborauftrag> FLaborauftrag;
};

class TSendJobs : public TableUtils::TIndexedTable<TSendJob>
{
    QUORVEX_CLASS(TSendJobs, TableUtils::TIndexedTable<TSendJob>);

public:
    // A new job; the table is notified once more.
    TSendJob* Add();
    TSendJob* SendJobOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
    // The jobs whose PatientenID equals the patient's identifier exactly.
    int CalcAufträge(const TPatient* Patient) const;
    // Empties the result counts (not BefundeString).
    void ClearCache();

private:
    TableUtils::TRowsByKey FJobsOfPatient;
};

extern TSendJobs* SendJobs;
