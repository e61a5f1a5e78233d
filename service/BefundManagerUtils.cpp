#include "service/BefundManagerUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WStrings.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ServiceIntervals.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

using namespace FilesAndFoldersUtils;
using StringsAndCharsUtils::Printable;

TBefundManager* BefundManager = nullptr;

namespace {

const QString PollMethod = QStringLiteral("TBefundManager.TimerPollBefundeOnTimer... ");

void Trace(const QString& Text)
{
    if (Logger)
        Logger->Write(Text);
}

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

QString WithSlash(const QString& Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

// The name without its extension (everything from its last ".").
QString WithoutExtension(const QString& Name)
{
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? Name : Name.left(dot);
}

// The archive keeps the file name in 8-bit fields of the result job: a name
// that Windows-1252 cannot hold would point to no file afterwards.
bool FitsCodePage(const QString& Name)
{
    return CodePage::AnsiToUnicode(CodePage::UnicodeToAnsi(Name)) == Name;
}

constexpr int MaxNumbered = 9999;

// The lowest number under which every one of Names is free in Folder
// (NumberedFileName), so that nothing in the folder is replaced and files that
// go together keep names that go together; 0 when there is none.
int FreeNumber(const QString& Folder, const QStringList& Names)
{
    for (int n = 1; n <= MaxNumbered; ++n) {
        bool free = true;
        for (const QString& name : Names) {
            const QString numbered = NumberedFileName(name, n);
            // A link counts as taken even when it points nowhere: a copy
            // would go through it.
            const QFileInfo entry(WithSlash(Folder) + numbered);
            free = free && !entry.exists() && !entry.isSymLink();
        }
        if (free)
            return n;
    }
    return 0;
}

// Name in Folder, or "<name> (2).<ext>" and so on when that is taken. Empty
// when every candidate is taken.
QString FreeTarget(const QString& Folder, const QString& Name)
{
    const int number = FreeNumber(Folder, {Name});
    return number ? WithSlash(Folder) + NumberedFileName(Name, number) : QString();
}

// The parts of a result file's name "<raw order number>-<message identifier>-...":
// the raw order number is the text before the first "-", the message
// identifier the text after it up to the next "-" or the end (extension
// included), the order number the raw one up to its first "_".
struct TResultName
{
    QString AuftragsNummerRaw;
    QString MessageIDFromKIS;
    QString Auftragsnummer;
};

TResultName SplitResultName(const QString& Name)
{
    TTokenizer tokenizer(Name, 1, QStringLiteral("-"));
    TResultName parts;
    parts.AuftragsNummerRaw = tokenizer.TokenNext();
    parts.MessageIDFromKIS = tokenizer.TokenNext();
    const qsizetype underscore = parts.AuftragsNummerRaw.indexOf(QLatin1Char('_'));
    parts.Auftragsnummer =
        underscore < 0 ? parts.AuftragsNummerRaw : parts.AuftragsNummerRaw.left(underscore);
    return parts;
}

// The PDF of an LDT file in the listing: the name with its extension replaced by
// "PDF"; on file systems that tell case apart ".pdf" and any other spelling
// count too, ".PDF" first.
const TFilenameItem* FindPDF(const TFilenameItems& List, const QString& LDTName)
{
    const QString base = WithoutExtension(LDTName);
    const TFilenameItem* found = nullptr;
    for (int i = 0; i < List.Count(); ++i) {
        const TFilenameItem* item = List.Items(i);
        const QString& name = item->Name();
        if (name.size() != base.size() + 4 || !name.startsWith(base) ||
            name.mid(base.size()).compare(QLatin1String(".PDF"), Qt::CaseInsensitive) != 0)
            continue;
        if (name.endsWith(QLatin1String(".PDF")))
            return item;
        if (!found)
            found = item;
    }
    return found;
}

// Whether the two files hold the same bytes, compared a block at a time: an
// archived PDF may be large, and is compared only to tell a copy apart.
bool SameContent(const QString& A, const QString& B)
{
    QFile a(A);
    QFile b(B);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 Block = 64 * 1024;
    while (!a.atEnd()) {
        const QByteArray blockA = a.read(Block);
        if (blockA.isEmpty() || blockA != b.read(blockA.size()))
            return false;
    }
    return b.atEnd();
}

// Every line of an xDT file ends with CR LF (a line end of either kind is
// taken): a file whose last line has none was cut while it was written. An
// end-of-file mark after the last line, as DOS programs write it, is no line;
// only the last 64 bytes are read, so a tail of nothing but such marks,
// with no line end before them there, counts as cut.
// Nullopt when the file cannot be read: its copy says why.
std::optional<bool> EndsWithLineEnd(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 Tail = 64;
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - Tail);
    if (!file.seek(from))
        return std::nullopt;
    // Read short: the file changed under the look, so it is still written.
    const QByteArray tail = file.read(size - from);
    if (tail.size() != size - from)
        return false;
    qsizetype last = tail.size() - 1;
    while (last >= 0 && tail[last] == '\x1A')
        --last;
    return last >= 0 && (tail[last] == '\n' || tail[last] == '\r');
}

qint32 Attributes(const QFileInfo& Info)
{
    constexpr qint32 faReadOnly = 0x01;
    constexpr qint32 faArchive = 0x20;
    return faArchive | (Info.permissions() & QFileDevice::WriteOwner ? 0 : faReadOnly);
}

} // namespace

// ---------------------------------------------------------------------------
// The file list

QUORVEX_FIELDS(TFilenameItem)
{
    return {
        QUORVEX_PROPERTY_FIELD(TFilenameItem, Name),     QUORVEX_PROPERTY_FIELD(TFilenameItem, Path),
        Field("FullName", &TFilenameItem::FullName),     QUORVEX_PROPERTY_FIELD(TFilenameItem, Size),
        QUORVEX_PROPERTY_FIELD(TFilenameItem, DateTime), QUORVEX_PROPERTY_FIELD(TFilenameItem, Attr),
    };
}

TFilenameItem::TFilenameItem(TFilenameItems* Collection) : FCollection(Collection) {}

QString TFilenameItem::FullName() const
{
    return WithSlash(FPath) + FName;
}

QString TFilenameItem::DisplayValues() const
{
    return FName + QLatin1Char('|') + QString::number(FSize) + QLatin1Char('|') +
           DateFormat::DateTimeToStr(FDateTime) + QLatin1Char('|') + QString::number(FAttr);
}

TFilenameItems::~TFilenameItems() = default;

TFilenameItem* TFilenameItems::Add()
{
    FItems.push_back(std::make_unique<TFilenameItem>(this));
    return FItems.back().get();
}

void TFilenameItems::SetItems(int Index, const TFilenameItem& Value)
{
    TFilenameItem* item = Items(Index);
    item->SetName(Value.Name());
    item->SetPath(Value.Path());
    item->SetSize(Value.Size());
    item->SetDateTime(Value.DateTime());
    item->SetAttr(Value.Attr());
}

int TFilenameItems::IndexOfName(const QString& Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FullName().compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TFilenameItems::IndexOfShortName(const QString& Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TFilenameItems::Sort(TFilenameItemsSortItem SortItem)
{
    if (FItems.size() < 2)
        return;
    const auto upper = [](QString Text) {
        for (QChar& c : Text)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 0x20);
        return Text;
    };
    const auto less = [&](const std::unique_ptr<TFilenameItem>& A, const std::unique_ptr<TFilenameItem>& B) {
        switch (SortItem) {
        case fisiName:
            return upper(A->Name()) < upper(B->Name());
        case fisiDateTime:
            return A->DateTime() < B->DateTime();
        case fisiSize:
            return A->Size() < B->Size();
        case fisiAttr:
            return A->Attr() < B->Attr();
        }
        return false;
    };
    std::sort(FItems.begin(), FItems.end(), less);
}

int GetFilenameItems(TFilenameItems*& List, const QString& Folder, const QString& Mask, bool CreateNew)
{
    if (CreateNew || !List)
        List = new TFilenameItems;
    List->Clear();
    if (Folder.isEmpty())
        return 0;
    const QString path = WithSlash(Folder);
    const QString mask = Mask.isEmpty() ? QStringLiteral("*.*") : Mask;
    for (const QFileInfo& entry : FileSystem::ListFolder(path, FileSystem::TEntryKind::Files)) {
        if (!MatchesFileMask(entry.fileName(), mask))
            continue;
        TFilenameItem* item = List->Add();
        item->SetName(entry.fileName());
        item->SetPath(path);
        item->SetSize(qint32(std::min<qint64>(entry.size(), std::numeric_limits<qint32>::max())));
        item->SetDateTime(DateFormat::FromQDateTime(entry.lastModified()));
        item->SetAttr(Attributes(entry));
    }
    return List->Count();
}

bool TryDeleteFile(const QString& FileName)
{
    Trace(QStringLiteral("TryDeleteFile ") + FileName);
    if (FileName.isEmpty())
        return false;
    constexpr int MaxRetries = 10;
    int retries = 0;
    bool deleted = FilesAndFoldersUtils::DeleteFile(FileName);
    while (!deleted && retries < MaxRetries) {
        ++retries;
        Report(ptError, QStringLiteral("TryDeleteFile... Datei ") + FileName +
                            QStringLiteral(" lässt sich z. Z. nicht löschen! (%1)").arg(retries));
        deleted = FilesAndFoldersUtils::DeleteFile(FileName);
    }
    if (!deleted)
        Report(ptError, QStringLiteral("TryDeleteFile... Datei ") + FileName +
                            QStringLiteral(" kann nicht gelöscht werden!"));
    return deleted;
}

// ---------------------------------------------------------------------------
// The result manager

QUORVEX_FIELDS(TBefundManager)
{
    return {};
}

TBefundManager::TBefundManager() = default;

TBefundManager::~TBefundManager() = default;

QString TBefundManager::ArchiveFolder()
{
    return FolderDefs::DatabaseFolder + QLatin1Char('/') + QLatin1String(ArchiveFolderName);
}

QString TBefundManager::QuarantineFolder()
{
    return FolderDefs::DatabaseFolder + QLatin1Char('/') + QLatin1String(QuarantineFolderName);
}

void TBefundManager::InitialisizeTimer()
{
    if (!IsServiceApplication)
        return;
    if (!FTimerPollBefunde) {
        FTimerPollBefunde = std::make_unique<QTimer>();
        QObject::connect(FTimerPollBefunde.get(), &QTimer::timeout, [this] { TimerPollBefundeOnTimer(); });
    }
    FTimerPollBefunde->setInterval(ServiceIntervals::Scaled(PollInterval));
    FTimerPollBefunde->start();
}

void TBefundManager::StopTimer()
{
    FResumePolling = false;
    if (IsServiceApplication && FTimerPollBefunde)
        FTimerPollBefunde->stop();
}

void TBefundManager::TimerPollBefundeOnTimer()
{
    if (ApplicationManager && ApplicationManager->WantShutDown())
        return;
    const QString kisFolder = ServiceOptions ? ServiceOptions->PfadVomKIS() : QString();
    if (kisFolder.isEmpty() || !FolderExists(kisFolder))
        return;
    // The poll moves and deletes the files it takes: in a folder it may not
    // write, each would be taken again and again.
    if (!FileSystem::MayWriteIn(kisFolder)) {
        if (FNotWritable != kisFolder)
            Report(ptError, PollMethod + FilesAndFoldersUtils::NotWritableText(kisFolder) +
                                QStringLiteral(", seine Befunde werden nicht übernommen!"));
        FNotWritable = kisFolder;
        return;
    }
    FNotWritable.clear();
    // A large pair is being archived: the next pass comes once it is filed.
    if (FArchiving)
        return;
    const bool wasRunning = FTimerPollBefunde && FTimerPollBefunde->isActive();
    if (FTimerPollBefunde)
        FTimerPollBefunde->stop();
    // Nothing may escape into the event loop, and the timer runs on whatever happens.
    try {
        PollFolder(kisFolder);
    } catch (const std::exception& e) {
        Trace(PollMethod + QString::fromUtf8(e.what()));
    }
    if (wasRunning && FArchiving)
        FResumePolling = true;
    else if (wasRunning)
        FTimerPollBefunde->start();
}

bool TBefundManager::IsSettled(const TFilenameItem& Item) const
{
    const auto seen = FLastSeen.constFind(Item.FullName());
    return seen != FLastSeen.cend() && *seen == TFileState{Item.Size(), Item.DateTime()};
}

void TBefundManager::PollFolder(const QString& KISFolder)
{
    if (!FolderExists(ArchiveFolder()))
        ForceFolder(ArchiveFolder());

    TFilenameItems* listed = nullptr;
    GetFilenameItems(listed, KISFolder, QStringLiteral("*.*"), true);
    const std::unique_ptr<TFilenameItems> list(listed);
    FDone.clear();
    FTaken.clear();
    try {
        if (list->Count() > 0) {
            list->Sort(fisiDateTime);
            for (int i = 0; i < list->Count(); ++i) {
                const TFilenameItem& item = *list->Items(i);
                // A PDF already taken with its LDT file, earlier in this pass.
                if (FDone.contains(item.FullName()))
                    continue;
                // Still being written, or new since the last pass: next time.
                if (!IsSettled(item))
                    continue;
                if (item.Size() < 1) {
                    TryDeleteFile(item.FullName());
                    continue;
                }
                Trace(QStringLiteral("Lese KIS-Befunddatei ") + item.FullName() +
                      QStringLiteral(", (total: ") + QString::number(list->Count()) + QLatin1Char(')'));
                // Other files, PDFs among them, stay: a PDF goes with its LDT file.
                if (HasFileExt(item.Name(), QStringLiteral("LDT")))
                    TakeLDTFile(item, *list, KISFolder);
                if (FArchiving)
                    break;
            }
        }
    } catch (const std::exception& e) {
        Trace(PollMethod + QString::fromUtf8(e.what()));
    }
    DeleteTakenSources();

    // What is still there is what the next pass compares with.
    FLastSeen.clear();
    for (int i = 0; i < list->Count(); ++i) {
        const TFilenameItem& item = *list->Items(i);
        if (QFileInfo::exists(item.FullName()))
            FLastSeen.insert(item.FullName(), {item.Size(), item.DateTime()});
    }
    for (auto it = FAnnounced.begin(); it != FAnnounced.end();)
        it = QFileInfo::exists(it.key()) ? std::next(it) : FAnnounced.erase(it);
    for (auto it = FCut.begin(); it != FCut.end();)
        it = QFileInfo::exists(*it) ? std::next(it) : FCut.erase(it);
}

void TBefundManager::TakeLDTFile(const TFilenameItem& Item, const TFilenameItems& List,
                                 const QString& KISFolder)
{
    // A cut file waits until it is whole: told once, not with every pass.
    if (EndsWithLineEnd(Item.FullName()) == false) {
        if (!FCut.contains(Item.FullName()))
            Report(ptError,
                   PollMethod + QStringLiteral("Befund ") + Printable(Item.FullName()) +
                       QStringLiteral(" endet mitten in einer Zeile und ist unvollständig: er bleibt "
                                      "in ") +
                       KISFolder + QStringLiteral(", bis er vollständig ist!"));
        FCut.insert(Item.FullName());
        return;
    }
    FCut.remove(Item.FullName());

    const QString name = Item.Name();
    const TResultName parts = SplitResultName(name);
    const QString expectedPDF = WithSlash(KISFolder) + WithoutExtension(name) + QStringLiteral(".PDF");

    // The pair goes together: a PDF that is still being written, or that came
    // after the listing, holds its LDT file back until the next pass.
    const TFilenameItem* pdf = FindPDF(List, name);
    if (pdf ? !IsSettled(*pdf)
            : QFileInfo::exists(expectedPDF) ||
                  QFileInfo::exists(WithSlash(KISFolder) + WithoutExtension(name) + QStringLiteral(".pdf")))
        return;
    const QString pdfSource = pdf ? pdf->FullName() : QString();

    // The order number and the name come from a file name and go into 8-bit
    // fields and archive names: only plain names that the code page can hold.
    if (!IsPlainFileName(name) || !FitsCodePage(name) || parts.Auftragsnummer.isEmpty()) {
        Quarantine(Item, pdfSource, QStringLiteral(" hat keinen gültigen Dateinamen"));
        return;
    }
    const QByteArray auftragsnummer = CodePage::UnicodeToAnsi(parts.Auftragsnummer);
    TReceiveJob* receiveJob =
        ReceiveJobs && BefundJobs ? ReceiveJobs->ReceiveJobOfAuftragsnummer(auftragsnummer) : nullptr;
    if (!receiveJob) {
        Trace(PollMethod + QStringLiteral("ReceiveJob kann über Auftragsnummer ") + parts.Auftragsnummer +
              QStringLiteral(" nicht gefunden werden!"));
        Quarantine(Item, pdfSource, QStringLiteral(" passt zu keinem Auftrag"));
        return;
    }

    const TFileState state{Item.Size(), Item.DateTime()};
    // Its result job exists already; only the deletion failed last time.
    const auto announced = FAnnounced.constFind(Item.FullName());
    if (announced != FAnnounced.cend() && *announced == state) {
        FTaken.push_back({Item.FullName(), pdfSource, state});
        if (!pdfSource.isEmpty())
            FDone.insert(pdfSource);
        return;
    }

    const QString archive = ArchiveFolder();
    // Filed before the service last stopped, with the source left behind: a
    // result job of this order names an archived copy, whose bytes are the
    // source's. Only the deletion is left; a new result under an old name
    // differs in its bytes and is filed beside the old one.
    const TArchived archived = FindArchived(receiveJob->ID(), Item.FullName(), name, pdfSource);
    if (archived.Filed) {
        Trace(PollMethod + QStringLiteral("Befund ") + Item.FullName() +
              QStringLiteral(" ist bereits archiviert und wird nur gelöscht."));
        FTaken.push_back({Item.FullName(), pdfSource, state});
        if (!pdfSource.isEmpty())
            FDone.insert(pdfSource);
        return;
    }
    // Each result keeps its own archived bytes: a name that an earlier result
    // holds is numbered, the PDF alike. A copy of these bytes that no result
    // job names was left by a run that died before it saved the job: the
    // result is filed under it, so the archive holds no copy that nothing names.
    int number = archived.Leftover;
    if (number)
        Report(ptInfo, PollMethod + QStringLiteral("Befund ") + Printable(Item.FullName()) +
                           QStringLiteral(" war schon archiviert, aber nicht abgelegt: die Kopie ") +
                           Printable(WithSlash(archive) + NumberedFileName(name, number)) +
                           QStringLiteral(" wird verwendet."));
    else
        number = FreeNumber(archive, pdf ? QStringList{name, pdf->Name()} : QStringList{name});
    if (!number) {
        Report(ptError, PollMethod + QStringLiteral("kein freier Name für ") + Printable(name) +
                            QStringLiteral(" in ") + archive + QStringLiteral("! Die Datei bleibt in ") +
                            KISFolder + QLatin1Char('.'));
        return;
    }
    TArchiving archiving;
    archiving.LDTSource = Item.FullName();
    archiving.PDFSource = pdfSource;
    archiving.ExpectedPDF = expectedPDF;
    archiving.KISFolder = KISFolder;
    archiving.LDTTarget = WithSlash(archive) + NumberedFileName(name, number);
    if (pdf)
        archiving.PDFTarget = WithSlash(archive) + NumberedFileName(pdf->Name(), number);
    archiving.State = state;
    archiving.ReceiveJobID = receiveJob->ID();
    archiving.AuftragsNummerRaw = parts.AuftragsNummerRaw;
    archiving.MessageIDFromKIS = parts.MessageIDFromKIS;
    archiving.Auftragsnummer = auftragsnummer;
    // A large pair is copied in steps, each in a turn of its own; the pass
    // ends here and the next begins once it is filed.
    if (qint64(Item.Size()) + (pdf ? qint64(pdf->Size()) : 0) >= StepwiseArchiveBytes) {
        StartArchiving(std::move(archiving));
        return;
    }
    if (!CopyFile(archiving.LDTSource, archiving.LDTTarget)) {
        ArchiveFailed(archiving, false);
        return;
    }
    if (pdf && !CopyFile(archiving.PDFSource, archiving.PDFTarget)) {
        ArchiveFailed(archiving, true);
        return;
    }
    FileArchived(archiving);
}

void TBefundManager::ArchiveFailed(const TArchiving& Archiving, bool PDF)
{
    if (!PDF) {
        const QString text = PollMethod + QStringLiteral("Befund ") + Archiving.LDTTarget +
                             QStringLiteral(" kann nicht archiviert werden!");
        Trace(text);
        Report(ptError,
               text + QStringLiteral(" Die Datei bleibt in ") + Archiving.KISFolder + QLatin1Char('.'));
        return;
    }
    const QString text = PollMethod + QStringLiteral("Befund-PDF ") + Archiving.PDFSource +
                         QStringLiteral(" kann nicht archiviert werden!");
    Trace(text);
    // The pair is archived again next pass; no half of it stays behind.
    QFile::remove(Archiving.LDTTarget);
    Report(ptError,
           text + QStringLiteral(" Befund und PDF bleiben in ") + Archiving.KISFolder + QLatin1Char('.'));
}

void TBefundManager::FileArchived(const TArchiving& Archiving)
{
    Trace(PollMethod + QStringLiteral("archiviere Befund ") + Archiving.LDTTarget);
    Trace(PollMethod + QStringLiteral("suche PDF-Datei ") +
          (Archiving.PDFSource.isEmpty() ? Archiving.ExpectedPDF : Archiving.PDFSource));
    if (!Archiving.PDFSource.isEmpty())
        Trace(PollMethod + QStringLiteral("archiviere Befund-PDF ") + Archiving.PDFSource);
    else
        Trace(PollMethod + QStringLiteral("Befund-PDF ") + Archiving.ExpectedPDF +
              QStringLiteral(" existiert nicht!"));
    const TReceiveJob* receiveJob =
        ReceiveJobs && BefundJobs ? TableUtils::RowOfID(*ReceiveJobs, Archiving.ReceiveJobID) : nullptr;
    if (!receiveJob) {
        // Its order went while the pair was copied: the next pass takes the
        // sources anew.
        QFile::remove(Archiving.LDTTarget);
        if (!Archiving.PDFTarget.isEmpty())
            QFile::remove(Archiving.PDFTarget);
        return;
    }
    TBefundJob* befundJob = BefundJobs->Add();
    befundJob->SetMandantenID(receiveJob->MandantenID());
    befundJob->SetBSNR(receiveJob->BSNR());
    befundJob->SetUserID(receiveJob->UserID());
    befundJob->SetPatientenID(receiveJob->PatientenID());
    befundJob->SetSendJobID(receiveJob->SendJobID());
    befundJob->SetReceiveJobID(receiveJob->ID());
    befundJob->SetBefundJobType(BefundJobTypeLaborBefund);
    befundJob->SetAuftragsNummerRaw(CodePage::UnicodeToAnsi(Archiving.AuftragsNummerRaw));
    befundJob->SetAuftragsnummer(Archiving.Auftragsnummer);
    befundJob->SetMessageIDFromKIS(CodePage::UnicodeToAnsi(Archiving.MessageIDFromKIS));
    befundJob->SetLDTDateiname(CodePage::UnicodeToAnsi(Archiving.LDTTarget));
    befundJob->SetPDFDateiname(CodePage::UnicodeToAnsi(Archiving.PDFTarget));
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsNewBefundJob(befundJob, "BefundJobs");

    FAnnounced.insert(Archiving.LDTSource, Archiving.State);
    FTaken.push_back({Archiving.LDTSource, Archiving.PDFSource, Archiving.State});
    if (!Archiving.PDFSource.isEmpty())
        FDone.insert(Archiving.PDFSource);
}

// ---------------------------------------------------------------------------
// A large pair archived in steps

void TBefundManager::StartArchiving(TArchiving Archiving)
{
    FArchiving = std::make_unique<TArchiving>(std::move(Archiving));
    if (!FTimerArchiving) {
        FTimerArchiving = std::make_unique<QTimer>();
        FTimerArchiving->setSingleShot(true);
        QObject::connect(FTimerArchiving.get(), &QTimer::timeout, FTimerArchiving.get(),
                         [this] { AdvanceArchiving(); });
    }
    FTimerArchiving->start(0);
}

std::optional<bool> TBefundManager::ArchiveStep(TArchiving& Archiving, bool Wait)
{
    const bool pdf = Archiving.CopyingPDF;
    const QString& source = pdf ? Archiving.PDFSource : Archiving.LDTSource;
    const QString& target = pdf ? Archiving.PDFTarget : Archiving.LDTTarget;
    if (!Archiving.Writing) {
        if (!Archiving.Reading) {
            Archiving.Reading = std::make_unique<FileSystem::TReadInSlices>(source);
            Archiving.Modified = QFileInfo(source).lastModified();
        }
        QString error;
        const std::optional<bool> read = Archiving.Reading->Step(ArchiveSliceBytes, &error);
        if (!read)
            return std::nullopt;
        if (!*read) {
            Report(ptError, PollMethod + source + QStringLiteral(": ") + error);
            return false;
        }
        Archiving.Writing =
            std::make_unique<FileSystem::TSlicedFile>(target, Archiving.Reading->Take(), ArchiveSliceBytes);
        Archiving.Reading.reset();
        if (!Archiving.Writing->Open()) {
            Report(ptError, PollMethod + target + QStringLiteral(": ") + Archiving.Writing->ErrorText());
            return false;
        }
        return std::nullopt;
    }
    const std::optional<FileSystem::TSlicedFile::TCommitResult> written =
        Wait ? Archiving.Writing->Commit() : Archiving.Writing->CommitStep();
    if (!written) {
        Archiving.Waits = Archiving.Writing->StepWaits();
        return std::nullopt;
    }
    if (*written != FileSystem::TSlicedFile::TCommitResult::Committed) {
        Report(ptError, PollMethod + target + QStringLiteral(": ") + Archiving.Writing->ErrorText());
        return false;
    }
    Archiving.Writing.reset();
    // The copy keeps the source's last-write time, as a whole copy does.
    QFile copy(target);
    if (copy.open(QIODevice::ReadOnly))
        copy.setFileTime(Archiving.Modified, QFileDevice::FileModificationTime);
    if (pdf || Archiving.PDFSource.isEmpty())
        return true;
    Archiving.CopyingPDF = true;
    return std::nullopt;
}

void TBefundManager::AdvanceArchiving(bool Wait)
{
    if (!FArchiving)
        return;
    TArchiving& archiving = *FArchiving;
    archiving.Waits = false;
    std::optional<bool> done;
    try {
        done = ArchiveStep(archiving, Wait);
    } catch (const std::exception& e) {
        Trace(PollMethod + QString::fromUtf8(e.what()));
        done = false;
    }
    if (!done) {
        // Between two steps the loop serves everyone else.
        FTimerArchiving->start(archiving.Waits ? 1 : 0);
        return;
    }
    const std::unique_ptr<TArchiving> finished = std::move(FArchiving);
    FTaken.clear();
    FDone.clear();
    if (*done)
        FileArchived(*finished);
    else
        ArchiveFailed(*finished, finished->CopyingPDF);
    DeleteTakenSources();
    // The passes go on where the pass that met the pair left off.
    if (std::exchange(FResumePolling, false) && FTimerPollBefunde)
        FTimerPollBefunde->start();
}

void TBefundManager::FinishArchiving()
{
    FResumePolling = false;
    while (FArchiving)
        AdvanceArchiving(true);
    if (FTimerArchiving)
        FTimerArchiving->stop();
}

TBefundManager::TArchived TBefundManager::FindArchived(const QByteArray& ReceiveJobID, const QString& Source,
                                                       const QString& Name, const QString& PDFSource) const
{
    // The archived files the result jobs name, each with its order; made
    // only when the archive holds a copy of the name at all, which most new
    // results' names it does not.
    std::optional<QHash<QByteArray, QByteArray>> namedFiles;
    const auto named = [&]() -> const QHash<QByteArray, QByteArray>& {
        if (!namedFiles) {
            namedFiles.emplace();
            for (int i = 0; i < BefundJobs->Count(); ++i) {
                const TBefundJob* job = BefundJobs->GetItem(i);
                namedFiles->insert(job->LDTDateiname(), job->ReceiveJobID());
                if (!job->PDFDateiname().isEmpty())
                    namedFiles->insert(job->PDFDateiname(), job->ReceiveJobID());
            }
        }
        return *namedFiles;
    };
    // Whether the regular file Copy holds the bytes of Original.
    struct TOriginal
    {
        QString Path;
        qint64 Size = -1;
    };
    const auto sameBytes = [](const QFileInfo& Copy, TOriginal& Original) {
        if (!Copy.isFile() || Copy.isSymLink())
            return false;
        if (Original.Size < 0)
            Original.Size = QFileInfo(Original.Path).size();
        return Copy.size() == Original.Size && SameContent(Copy.filePath(), Original.Path);
    };
    TOriginal ldt{Source, -1};
    TOriginal pdf{PDFSource, -1};
    const QString pdfName = QFileInfo(PDFSource).fileName();
    TArchived found;
    for (int n = 1; n <= MaxNumbered; ++n) {
        const QString archived = WithSlash(ArchiveFolder()) + NumberedFileName(Name, n);
        const QFileInfo copy(archived);
        if (!copy.exists())
            break;
        const auto namedBy = named().constFind(CodePage::UnicodeToAnsi(archived));
        if (namedBy != named().cend() ? *namedBy != ReceiveJobID : found.Leftover != 0)
            continue;
        if (!sameBytes(copy, ldt))
            continue;
        if (namedBy != named().cend()) {
            found.Filed = true;
            return found;
        }
        // Its PDF went with it, or was still to be copied when the run died.
        if (!PDFSource.isEmpty()) {
            const QFileInfo pdfCopy(WithSlash(ArchiveFolder()) + NumberedFileName(pdfName, n));
            if ((pdfCopy.exists() || pdfCopy.isSymLink()) &&
                (named().contains(CodePage::UnicodeToAnsi(pdfCopy.filePath())) || !sameBytes(pdfCopy, pdf)))
                continue;
        }
        found.Leftover = n;
    }
    return found;
}

void TBefundManager::DeleteTakenSources()
{
    if (FTaken.empty())
        return;
    // The result jobs are on disk before their only other trace, the source
    // files, goes; a table that cannot be saved keeps the sources.
    if (FileHandlerService && BefundJobs && BefundJobs->Changed) {
        FileHandlerService->SaveClasses();
        if (BefundJobs->Changed) {
            Report(ptError,
                   PollMethod + QStringLiteral("Befunde können nicht gespeichert werden, die Dateien "
                                               "bleiben bis zum nächsten Durchgang liegen!"));
            return;
        }
    }
    for (const TTaken& taken : FTaken) {
        if (!taken.PDFSource.isEmpty())
            TryDeleteFile(taken.PDFSource);
        if (TryDeleteFile(taken.LDTSource))
            FAnnounced.remove(taken.LDTSource);
    }
}

void TBefundManager::Quarantine(const TFilenameItem& Item, const QString& PDFSource, const QString& Reason)
{
    const QString folder = QuarantineFolder();
    if (!ForceFolder(folder))
        return;
    // The PDF first: should the LDT file stay behind, it is moved next time.
    const auto noRoom = [&](const QString& Name) {
        Report(ptError, PollMethod + QStringLiteral("kein freier Name für ") + Printable(Name) +
                            QStringLiteral(" in ") + folder + QLatin1Char('!'));
    };
    if (!PDFSource.isEmpty()) {
        const QString pdfName = QFileInfo(PDFSource).fileName();
        const QString pdfTarget = FreeTarget(folder, pdfName);
        if (pdfTarget.isEmpty())
            return noRoom(pdfName);
        if (!MoveFile(PDFSource, pdfTarget))
            return;
        FDone.insert(PDFSource);
    }
    const QString target = FreeTarget(folder, Item.Name());
    if (target.isEmpty())
        return noRoom(Item.Name());
    if (!MoveFile(Item.FullName(), target))
        return;
    Report(ptError, PollMethod + QStringLiteral("Befund ") + Printable(Item.FullName()) + Reason +
                        QStringLiteral(" und liegt jetzt in ") + Printable(target) + QLatin1Char('!'));
}
