#pragma once
// Hands a received lab order to the site's information system: one XML
// document per receive job, written as "<job identifier>.xml" into the folder
// the service option PfadZumKIS names. Nothing is read back from it.
//
// The document declares ISO-8859-1 and is written in it, element names and
// values alike; a character that ISO-8859-1 lacks (the euro sign, typographic
// quotes) goes as a numeric character reference, so the information system
// always reads what the order said. A character that XML cannot hold at all
// (a control character in a name) is left out, with one warning naming the
// order, so that the document stays readable.
#include "core/GlobalDefines.h"
#include "persistence/ClassInfo.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TReceiveJob;
class TXMLLib;
namespace FileSystem {
class TAtomicFileBatch;
}

enum class TKISOrderResult {
    // The order file stands complete in the folder.
    Written,
    // PfadZumKIS is empty: the site hands no orders over, nothing to do.
    NoFolder,
    // Reported; no file, not even a partial one, has been left behind.
    Failed,
};

class TLDTManager : public TPersistent
{
    QUORVEX_CLASS(TLDTManager, TPersistent);

public:
    TLDTManager();
    ~TLDTManager() override;

    // The order document of the receive job, from the first own practice, the
    // sending practice (ReceiverMandanten) and the patient (ReceiverPatienten).
    // Empty, with a line in the trace log, when one of them is missing; empty,
    // with a ptException entry, when the document cannot be built.
    QByteArray GenerateLaborauftrag(const TReceiveJob& ReceiveJob) const;

    // GenerateLaborauftrag() for an event loop: Start() builds the document
    // around the order's free text, which may be as large as an order, and
    // each Step() encodes the next slice of it into the document, so that a
    // large order does not hold the loop; a text whose entities outgrow the
    // document's room has it moved into larger room a slice per step. The
    // bytes are those of GenerateLaborauftrag().
    class TDocumentInSlices
    {
    public:
        TDocumentInSlices();
        ~TDocumentInSlices();
        // False, with GenerateLaborauftrag()'s entries, when there is no
        // document.
        bool Start(const TLDTManager& Manager, const TReceiveJob& ReceiveJob);
        // True once the document is whole.
        bool Step(qsizetype SliceBytes);
        QByteArray TakeDocument() { return std::move(FOut); }

    private:
        // The document without its free text, kept for the adapter that
        // encodes it.
        std::unique_ptr<TXMLLib> FDocument;
        QByteArray FText;
        qsizetype FAt = 0;
        QByteArray FOut;
        QByteArray FTail;
        // The bytes before the free text.
        qsizetype FHead = 0;
        // The document moving into larger room, a slice per step, and the
        // slice of the text encoded that did not fit behind it.
        bool FMoving = false;
        QByteArray FLarger;
        QByteArray FEncoded;
        // The order, for the entry on characters the document left out, and
        // how many so far.
        QByteArray FAuftragsnummer;
        QByteArray FID;
        qsizetype FLeftOut = 0;
    };

    // Writes the order document into PfadZumKIS (created when missing) under
    // the job's identifier; the information system never sees a half-written
    // file, and an existing file of that name is replaced whole. Failed (with a
    // protocol entry) for an identifier that is not 32 hex digits, a folder
    // that cannot be made, an empty document or a failed write: the caller
    // must then not acknowledge the order. FileName receives the target.
    // Staged writes the document under a name the information system does not
    // take (see StagedFileName); PublishLaborauftragFile then puts it in place.
    // With a Batch the document goes into it, its first slice written and
    // the rest with the batch's AddStep() (a large document does not hold
    // the event loop), and is in place once the batch is committed; a
    // failure of a later slice is the caller's to report. Document, when given, is what GenerateLaborauftrag
    // made for the job: a large order is not built twice.
    TKISOrderResult WriteLaborauftragFile(const TReceiveJob& ReceiveJob, QString* FileName = nullptr,
                                          bool Staged = false, FileSystem::TAtomicFileBatch* Batch = nullptr,
                                          const QByteArray* Document = nullptr) const;

    // Renames the staged document of the job to its order file in one step.
    // NoFolder when nothing is staged for it (or PfadZumKIS is empty); Failed,
    // reported, when the rename fails: the staged file stays for a retry.
    // Without SyncFolder the caller makes the folder durable, once for many.
    TKISOrderResult PublishLaborauftragFile(const QByteArray& ReceiveJobID, bool SyncFolder = true) const;

    // The file the order of a job with this identifier goes to.
    static QString LaborauftragFileName(const QString& Folder, const QByteArray& ReceiveJobID);
    // Where its document waits until the order is stored: hidden, and not
    // ending in ".xml".
    static QString StagedFileName(const QString& Folder, const QByteArray& ReceiveJobID);

private:
    // The document with FreeText as the order's free text; the document
    // object goes to Document when asked for.
    // LeftOut receives the number of characters the document left out.
    QByteArray MakeLaborauftrag(const TReceiveJob& ReceiveJob, const QByteArray& FreeText,
                                std::unique_ptr<TXMLLib>* Document, qsizetype* LeftOut) const;

    TAllocCounted FCounted;
};

// Created and freed by the service's start-up and shut-down.
extern TLDTManager* LDTManager;
