#pragma once
// Result jobs: one laboratory result (an LDT file with an optional PDF) each.
// Two global tables: BefundJobs, the results this site took from its own
// information system for the practices that sent orders (identifiers point to
// ReceiverMandanten and ReceiverPatienten), and ReceiverBefundJobs, the
// results this site fetched from its participants for its own orders, and the
// results a partner reported as corrupt.
#include "messaging/TableUtils.h"

class TBefundJobs;
class TPatient;

QUORVEX_ENUM(TBefundJobType, BefundJobTypeLaborBefund);
QUORVEX_ENUM(TAbrufStatus, AbrufStatusNone, AbrufStatusAbgerufen);

// "Laborbefund"; "?" otherwise.
QByteArray BefundJobTypeToString(TBefundJobType Value);
// "kein Abruf", "abgerufen"; "?" otherwise.
QByteArray AbrufStatusToString(TAbrufStatus Value);

class TBefundJob : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TBefundJob, TVisibleCollectionItem);

public:
    // Created now.
    explicit TBefundJob(TStreamableCollection* Collection);

    TBefundJobs* Parent() const;
    // A fetch time above 1.0 counts as fetched.
    bool IsAbgerufen() const { return FAbruf > 1.0; }
    // Sent (Gesendet) and not yet confirmed by the practice.
    bool IsUnbestätigt() const { return FGesendet > 1.0 && FAbruf <= 1.0; }

    // What the lists show, from the tables of received orders; the ...Receiver...
    // variants from the own tables. Empty when the row is not found.
    QByteArray DisplayMandant() const;
    QByteArray DisplayReceiverMandant() const;
    QByteArray DisplayMandantenBSNR() const;
    QByteArray DisplayReceiverMandantenBSNR() const;
    QByteArray DisplayPatient() const;
    QByteArray DisplayReceiverPatient() const;
    QByteArray DisplayBefundJobType() const { return BefundJobTypeToString(FBefundJobType); }
    QByteArray DisplayAbrufstatus() const { return AbrufStatusToString(FAbrufStatus); }

    QUORVEX_READ_PROPERTY(double, Created);
    QUORVEX_PROPERTY(QByteArray, MandantenID);
    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, UserID);
    QUORVEX_PROPERTY(QByteArray, PatientenID);
    QUORVEX_PROPERTY(TBefundJobType, BefundJobType);
    QUORVEX_PROPERTY(double, Abruf);
    QUORVEX_PROPERTY(TAbrufStatus, AbrufStatus);
    // The message identifier the information system put into the file name.
    QUORVEX_PROPERTY(QByteArray, MessageIDFromKIS);
    QUORVEX_PROPERTY(QByteArray, Auftragsnummer);
    // The order number as the file name had it (optionally "_" and more).
    QUORVEX_PROPERTY(QByteArray, AuftragsNummerRaw);
    QUORVEX_PROPERTY(QByteArray, SendJobID);
    QUORVEX_PROPERTY(QByteArray, ReceiveJobID);
    QUORVEX_PROPERTY(QString, FileName_);
    QUORVEX_PROPERTY(QByteArray, LDTDateiname);
    QUORVEX_PROPERTY(QByteArray, PDFDateiname);
    QUORVEX_PROPERTY(QByteArray, MasterFallnummer);
    QUORVEX_PROPERTY(QByteArray, MasterPatientID);
    QUORVEX_PROPERTY(bool, IsCorrupted);
    QUORVEX_PROPERTY(QByteArray, ErrorText);
    QUORVEX_PROPERTY(double, Eingang);
    // At the laboratory: when the result last went whole to the practice's
    // connection. Until the practice confirms it (Abruf) it is sent but not
    // known to be filed, and the next fetch offers it again.
    QUORVEX_PROPERTY(double, Gesendet);

protected:
    void FillUnread() override;
};

class TBefundJobs : public TableUtils::TIndexedTable<TBefundJob>
{
    QUORVEX_CLASS(TBefundJobs, TableUtils::TIndexedTable<TBefundJob>);

public:
    // A new job; the table is notified once more.
    TBefundJob* Add();
    TBefundJob* BefundJobOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
    // The jobs whose PatientenID equals the patient's identifier exactly.
    int CalcAufträge(const TPatient* Patient) const;
    // Result jobs keep no cache.
    void ClearCache() {}

    // Of the jobs whose order number equals the key exactly: how many there
    // are and their creation times in table order ("dd/mm/yyyy hh:nn",
    // Delimiter between two); the ...Abrufe... variants only the fetched ones.
    int AnzahlBefundeOfAuftragsnummer(const QByteArray& Auftragsnummer) const;
    QByteArray BefundeStringOfAuftragsnummer(const QByteArray& Auftragsnummer,
                                             const QByteArray& Delimiter) const;
    int AnzahlAbrufeOfAuftragsnummer(const QByteArray& Auftragsnummer) const;
    QByteArray AbrufeStringOfAuftragsnummer(const QByteArray& Auftragsnummer,
                                            const QByteArray& Delimiter) const;

private:
    // The positions of the jobs of that order number, in table order.
    const QList<int>& JobsOfAuftragsnummer(const QByteArray& Auftragsnummer) const;

    TableUtils::TRowsByKey FJobsOfPatient;
    TableUtils::TRowsByKey FJobsOfAuftragsnummer;
};

extern TBefundJobs* BefundJobs;
extern TBefundJobs* ReceiverBefundJobs;
