#pragma once
// Receive jobs: the orders that sending practices' installations delivered to
// this site, each with a copy of its lab order form. One global table,
// ReceiveJobs; its identifiers point to ReceiverMandanten and ReceiverPatienten
// (the participant to Teilnehmers). Note the field order after FileName, which
// differs from a send job's.
#include "messaging/Defines.h"
#include "messaging/LaborauftragUtils.h"

#include <memory>

class TMandant;
class TPatient;
class TReceiveJobs;

QUORVEX_ENUM(TReceiveJobType, ReceiveJobTypeLaborauftrag, ReceiveJobTypeBefund, ReceiveJobTypeÜberweisung);

// "Laborauftrag", "Befund", "Überweisung"; "?" otherwise.
QByteArray ReceiveJobTypeToString(TReceiveJobType Value);

class TReceiveJob : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TReceiveJob, TVisibleCollectionItem);

public:
    // Created now, a new MessageID and an empty lab order form.
    explicit TReceiveJob(TStreamableCollection* Collection);
    ~TReceiveJob() override;

    TReceiveJobs* Parent() const;
    // The form; its changes mark the job changed.
    TLaborauftrag* Laborauftrag() const { return FLaborauftrag.get(); }

    // What the lists show; empty when the row referred to is not found.
    QByteArray DisplayPatient() const;
    QByteArray DisplayReceiveJobType() const { return ReceiveJobTypeToString(FReceiveJobType); }
    QByteArray DisplayTeilnehmer() const;
    QByteArray DisplayMandant() const;
    // DisplayPatient + " - " + DisplayTeilnehmer.
    QByteArray DisplayString() const;

    QUORVEX_READ_PROPERTY(double, Created);
    QUORVEX_PROPERTY(QByteArray, TeilnehmerID);
    QUORVEX_PROPERTY(QByteArray, MandantenID);
    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, UserID);
    QUORVEX_PROPERTY(QByteArray, PatientenID);
    QUORVEX_PROPERTY(TReceiveJobType, ReceiveJobType);
    QUORVEX_PROPERTY(double, Received);
    QUORVEX_READ_PROPERTY(QByteArray, MessageID);
    QUORVEX_PROPERTY(QByteArray, Auftragsnummer);
    QUORVEX_PROPERTY(QByteArray, SendJobID);
    QUORVEX_PROPERTY(QString, FileName);
    QUORVEX_PROPERTY(QByteArray, MasterFallnummer);
    QUORVEX_PROPERTY(QByteArray, MasterPatientID);
    QUORVEX_PROPERTY(TCreateMode, CreateMode);

public:
    // The results and fetches of this job's order number, counted lazily by
    // the received-orders view.
    qint32 Befunde = 0;
    QByteArray BefundeString;
    bool BefundeBerechnet = false;
    qint32 Abrufe = 0;
    QByteArray AbrufeString;

protected:
    void FillUnread() override;

private:
    std::unique_ptr<TLaborauftrag> FLaborauftrag;
};

class TReceiveJobs : public TableUtils::TIndexedTable<TReceiveJob>
{
    QUORVEX_CLASS(TReceiveJobs, TableUtils::TIndexedTable<TReceiveJob>);

public:
    // A new job; the table is notified once more.
    TReceiveJob* Add();
    TReceiveJob* ReceiveJobOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    // First job whose order number equals the key exactly (an empty key finds
    // a job without order number).
    TReceiveJob* ReceiveJobOfAuftragsnummer(const QByteArray& Auftragsnummer) const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
    // The jobs whose MandantenID / PatientenID equals the row's identifier
    // exactly; looked up, so that a list may count as it draws.
    int CalcEinsenderAufträge(const TMandant* Mandant) const;
    int CalcPatientAufträge(const TPatient* Patient) const;
    void ClearCache();

private:
    TableUtils::TRowsByKey FJobsOfMandant;
    TableUtils::TRowsByKey FJobsOfPatient;
};

extern TReceiveJobs* ReceiveJobs;
