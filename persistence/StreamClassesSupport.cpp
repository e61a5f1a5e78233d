/*
 * Shared support for loading and saving persistent objects: bracketing file operations, deciding
 * whether a file may be written, setting damaged files aside, running the cipher hook and storing
 * parsed values. A file that can't be renamed away is entered in a process-wide table by
 * KeepUnreadableFile through RefuseWriting, and FileWriteRefused consults that table later.
 * Readers fill a TPendingRecord first and hand it to Apply, which moves the values into the target
 * and descends into nested records. The lists behind those records circulate through a per-thread
 * pool.
 */
#include "persistence/StreamClassesSupport.h"

#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/StreamUtils.h"
#include "core/WMisc.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

// Reaches the newer-record flags that only the readers may set.
struct StreamClassesAccess
{
    static void MarkNewer(TPersistent* Object)
    {
        // An object that is neither a streamable class nor a collection item is left unmarked,
        // without an error.
        if (auto* s = dynamic_cast<TStreamableClass*>(Object))
            s->FIsReadOnly = true;
        else if (auto* r = dynamic_cast<TStreamableCollectionItem*>(Object))
            r->FIsReadOnly = true;
    }
};

namespace StreamClassesSupport {

void Report(TProtocolType Type, const QByteArray& Text)
{
    // With no ProtocolManager the text is dropped, so callers can report at any time but can't
    // count on it being seen.
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

void Trace(const QByteArray& Text)
{
    if (Logger)
        Logger->WriteWithLevel(CodePage::AnsiToUnicode(Text));
}

TFileOperation::TFileOperation(const QByteArray& Text)
{
    if (Logger)
        FIndex = Logger->EnterMethode(CodePage::AnsiToUnicode(Text));
    GlobalDefines::HourGlassOn();
}

TFileOperation::~TFileOperation()
{
    // Undone in the reverse order of the constructor, so the wait cursor's span lies inside the
    // trace bracket.
    GlobalDefines::HourGlassOff();
    if (Logger)
        Logger->LeaveMethode(FIndex);
}

bool SavingBlocked()
{
    return SpeicherManager && SpeicherManager->GlobalApplicationError;
}

namespace {

// File names whose writing is refused, with whether that was reported yet.
// Only the main thread loads and saves files.
QHash<QString, bool>& RefusedFiles()
{
    // Created on first use and kept until the process ends, so a refusal lasts until a restart;
    // nothing here removes an entry.
    static QHash<QString, bool> refused;
    return refused;
}

QString FileKey(const QString& FileName)
{
    // The absolute path lets a relative and an absolute spelling of one file meet in the same
    // entry. It also works when the file doesn't exist, but links are not resolved.
    return QFileInfo(FileName).absoluteFilePath();
}

} // namespace

void RefuseWriting(const QString& FileName)
{
    // Inserting again resets the flag to false, so a file refused a second time is also reported a
    // second time.
    RefusedFiles().insert(FileKey(FileName), false);
}

bool FileWriteRefused(const QString& FileName, const QByteArray& Prefix)
{
    // The global block answers first and without a report; only the refusal of a single file is
    // reported below.
    if (SavingBlocked())
        return true;
    // Spares the usual case, with nothing refused, from building the absolute path.
    if (RefusedFiles().isEmpty())
        return false;
    const auto found = RefusedFiles().find(FileKey(FileName));
    if (found == RefusedFiles().end())
        return false;
    if (!found.value()) {
        found.value() = true;
        Report(ptError, Prefix + CodePage::UnicodeToAnsi(
                                     FileName + QStringLiteral(" war nicht lesbar und wird bis zum nächsten "
                                                               "Start nicht überschrieben!")));
    }
    return true;
}

QByteArray NewIdentifier()
{
    return WMisc::NewGUIDText();
}

QByteArray ExceptionText(const std::exception& E)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(E.what()));
}

bool ReadFile(const QString& FileName, QByteArray& Bytes, QString& ErrorText)
{
    return FileSystem::ReadWholeFile(FileName, Bytes, &ErrorText);
}

bool WriteFile(const QString& FileName, const QByteArray& Bytes, QString& ErrorText,
               const FileSystem::TBeforeReplace& BeforeReplace)
{
    return FileSystem::WriteWholeFile(FileName, Bytes, &ErrorText, BeforeReplace);
}

void KeepUnreadableFile(const QString& FileName, const QByteArray& Prefix)
{
    const QString stamp = DateFormat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss-zzz"), Clock::Now());
    const QString base = FileName + QLatin1String(StreamClasses::UnreadableSuffix) + stamp;
    QString target = base;
    QFile file(FileName);
    // QFile::rename never replaces an existing file, so an earlier file kept
    // in the same millisecond makes us try the next number.
    for (int attempt = 1; !file.rename(target); ++attempt) {
        // If the target doesn't exist, the rename failed for another reason and a new name
        // wouldn't help. Otherwise the names tried are base, base-1, base-2 and so on, up to
        // base-1000.
        if (!QFile::exists(target) || attempt > 1000) {
            // The damaged file still has its own name here, so the next save would overwrite it
            // unless it is refused.
            RefuseWriting(FileName);
            Report(ptError, Prefix + "Datei nicht lesbar und nicht beiseitegelegt: " +
                                CodePage::UnicodeToAnsi(FileName) + " (" +
                                CodePage::UnicodeToAnsi(file.errorString()) + ")");
            return;
        }
        target = base + QLatin1Char('-') + QString::number(attempt);
    }
    FileSystem::SyncFolder(QFileInfo(FileName).absolutePath());
    Report(ptError, Prefix + "Datei nicht lesbar, beiseitegelegt als " + CodePage::UnicodeToAnsi(target));
}

TCryptOutcome RunCryptHook(const TOnGetCryptKey& Hook, TPersistent* Sender, QByteArray& Bytes, bool Encrypt,
                           TCryptMethode& Method)
{
    // Set before the early returns, so the caller gets a defined method even without a hook; the
    // hook sees it as the default and may change it.
    Method = CryptMethodeLbDES;
    if (!Hook)
        return TCryptOutcome::Plain;
    QByteArray key;
    bool cancel = false;
    Hook(Sender, key, Method, cancel);
    // Tested before the key, because a hook that cancels may well leave the key empty, and that
    // would otherwise count as Plain.
    if (cancel)
        return TCryptOutcome::Cancelled;
    if (key.isEmpty())
        return TCryptOutcome::Plain;
    // Any method other than CryptMethodeLbDES takes the AES-128 branch. In both branches Bytes is
    // assigned only after the cipher succeeded.
    if (Method == CryptMethodeLbDES) {
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(Bytes, buffer, false);
        if (!CryptUtils::CryptStreamDES(buffer, key, Encrypt))
            return TCryptOutcome::Failed;
        Bytes = buffer.data();
    } else {
        QByteArray result;
        if (!(Encrypt ? CryptUtils::EncryptAES128String(Bytes, key, result)
                      : CryptUtils::DecryptAES128String(Bytes, key, result)))
            return TCryptOutcome::Failed;
        Bytes = result;
    }
    return TCryptOutcome::Applied;
}

THeld Classify(const TObjectRef& Ref, TStreamableCollection*& Collection, TStreamableClass*& Streamable)
{
    // Both outputs are cleared first, so at most one is non-null on return, and only for the
    // matching result.
    Collection = nullptr;
    Streamable = nullptr;
    if (Ref.Lines)
        return THeld::Lines;
    if (Ref.Bytes)
        return THeld::Bytes;
    if (Ref.Object) {
        // By the class description, which follows the C++ bases (a described
        // class must derive from the parent it names): a table load asks this
        // for every row, and a run-time cast costs more than the walk.
        const TClassInfo& info = Ref.Object->ClassInfo();
        if (info.InheritsFrom(TStreamableCollection::StaticClassInfo())) {
            Collection = static_cast<TStreamableCollection*>(Ref.Object);
            return THeld::Collection;
        }
        if (info.InheritsFrom(TStreamableClass::StaticClassInfo())) {
            Streamable = static_cast<TStreamableClass*>(Ref.Object);
            return THeld::Streamable;
        }
        return THeld::Other;
    }
    return Ref.Foreign ? THeld::Other : THeld::None;
}

void SetBufferContent(QBuffer& Buffer, const QByteArray& Bytes)
{
    // QBuffer ignores setData while it is open, hence the close and reopen. An open buffer gets
    // its former mode back; a closed one ends up open for reading and writing.
    const QIODevice::OpenMode mode = Buffer.isOpen() ? Buffer.openMode() : QIODevice::ReadWrite;
    if (Buffer.isOpen())
        Buffer.close();
    Buffer.setData(Bytes);
    Buffer.open(mode);
    Buffer.seek(0);
}

namespace {

// Value lists are handed back and reused; nested records and rows take
// further lists.
class TValueListPool
{
public:
    std::vector<TPendingValue> Take()
    {
        if (FFree.empty())
            return {};
        // Moving the vector out keeps its capacity, which is what makes reuse worthwhile.
        std::vector<TPendingValue> values = std::move(FFree.back());
        FFree.pop_back();
        return values;
    }
    void Give(std::vector<TPendingValue>&& Values)
    {
        // Clearing keeps the capacity but destroys the values, and a nested record among them
        // gives its own list back during this call. It therefore has to come before the size
        // check, so that those lists are already counted. With eight lists stored, a further one
        // is simply freed.
        Values.clear();
        if (FFree.size() < 8)
            FFree.push_back(std::move(Values));
    }

private:
    std::vector<std::vector<TPendingValue>> FFree;
};

// One pool per thread needs no lock; a record's list goes to the pool of the thread that destroys
// it.
thread_local TValueListPool ValueLists;

} // namespace

TPendingRecord::TPendingRecord() : Values(ValueLists.Take()) {}

TPendingRecord::~TPendingRecord()
{
    ValueLists.Give(std::move(Values));
}

void MarkNewer(TPersistent* Object)
{
    StreamClassesAccess::MarkNewer(Object);
}

// Target must be set. Texts, lists and rows are moved out, so a record can be applied only once.
void Apply(TPendingRecord& Record)
{
    TPersistent& target = *Record.Target;
    for (TPendingValue& value : Record.Values) {
        const TFieldAccessor& access = value.Field->Accessor();
        // The field kind also tells which member of the union the reader filled: Ord for the
        // ordinal kinds, Float for tkFloat.
        switch (value.Field->Kind) {
        case tkInteger:
        case tkEnumeration:
        case tkSet:
        case tkInt64:
            access.SetOrd(target, value.Ord);
            break;
        case tkFloat:
            access.SetFloat(target, value.Float);
            break;
        case tkUString:
            access.TakeText(target, std::move(value.Text));
            break;
        case tkClass: {
            TPendingObject& object = *value.Object;
            // A pending object is expected to carry one kind of content; the first pointer that is
            // set decides, and the others are ignored.
            if (object.Lines)
                *object.Lines = std::move(object.LinesValue);
            else if (object.Bytes)
                SetBufferContent(*object.Bytes, object.BytesValue);
            else if (object.Collection)
                object.Collection->ReplaceRows(std::move(object.Rows));
            else if (object.Nested)
                Apply(*object.Nested);
            break;
        }
        default:
            // The remaining kinds take the 8-bit text; for tkUString only Text is stored, even if
            // Ansi was filled too.
            access.TakeAnsi(target, std::move(value.Ansi));
            break;
        }
    }
    // Marked after the values are stored. Nested records have already been marked by their own
    // Apply, each according to its own Newer flag.
    if (Record.Newer && Record.Target != nullptr)
        MarkNewer(Record.Target);
}

} // namespace StreamClassesSupport
