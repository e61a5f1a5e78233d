/*
 * Takes protocol entries, logs them and hands them to one receiver. SendToMainThread settles text
 * and time stamp and asks FRepeats whether the entry is a repeat; what goes out now passes through
 * Write to the logger and then to Deliver, which picks the receiver. Counted repeats come back
 * later from FRepeats straight into Write. An entry travels as a unique_ptr, so it has one owner
 * at a time, until AddItem copies it into the list or a receiver takes it over. Further helpers
 * write debug and error files and turn entry types into texts and back.
 */
#include "core/ProtocolUtils.h"

#include "core/ApplicationUtils.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolRepeats.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

TProtocolManager* ProtocolManager = nullptr;

namespace {
// Whether every character has a byte of its own in the system code page.
bool HeldByCodePage(const QString& Text)
{
    // Settles plain ASCII texts in one go; the loop below then asks the code page only about
    // characters from 0x80 on.
    if (QtPrivate::isAscii(QStringView(Text)))
        return true;
    const auto* c = reinterpret_cast<const char16_t*>(Text.constData());
    for (qsizetype i = 0, n = Text.size(); i < n; ++i)
        if (c[i] >= 0x80 && !CodePage::IsAnsiChar(QChar(c[i])))
            return false;
    return true;
}

// The owner is carried along as a bare pointer and is not kept alive by the entry.
std::unique_ptr<TProtocolClass> MakeEntry(TProtocolType ProtocolType, const QString& text, double timeStamp,
                                          int ProtocolClassID, void* aOwner)
{
    auto entry = std::make_unique<TProtocolClass>();
    entry->aOwner = aOwner;
    entry->ID = ProtocolClassID;
    entry->ProtocolType = ProtocolType;
    entry->TimeStamp = timeStamp;
    entry->Text = text;
    return entry;
}

// Replaces the file as a whole (temporary file, then rename), so a failure
// leaves the old content. The reason of a failure goes to *error.
bool WriteWholeFile(const QString& fileName, const QByteArray& bytes, QString* error = nullptr)
{
    // Not QSaveFile: after a failed commit it says "Unknown error" instead of
    // the system's reason (a full disk, say).
    return FileSystem::WriteWholeFile(fileName, bytes, error);
}
} // namespace

// ---- TProtocolItems ----------------------------------------------------------

TProtocolItem* TProtocolItems::Add()
{
    // The items live on the heap, so the pointer handed out stays valid when the list grows, until
    // the item itself is removed.
    FItems.push_back(std::make_unique<TProtocolItem>());
    return FItems.back().get();
}

// Stamps the item with the current time, whereas the manager's AddItem keeps the time the entry
// was sent with.
TProtocolItem* TProtocolItems::AddItem(TProtocolType ProtocolType, const QString& Text)
{
    TProtocolItem* item = Add();
    item->ProtocolType = ProtocolType;
    item->TimeStamp = Clock::Now();
    item->Text = Text;
    return item;
}

bool TProtocolItems::SaveItemsToFile(const QString& aFileName) const
{
    // The whole list is gathered in memory first, so that the file is replaced in one step. The
    // lines are in the system code page and end with CR LF; an empty list gives an empty file.
    QByteArray bytes;
    for (const auto& item : FItems) {
        const QString line = ProtocolUtils::ProtocolLine(item->ProtocolType, item->TimeStamp, item->Text);
        bytes += CodePage::UnicodeToAnsi(line) + QByteArrayLiteral("\r\n");
    }
    return WriteWholeFile(aFileName, bytes);
}

bool TProtocolItems::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    return file.exists() && file.open(QIODevice::ReadOnly);
}

bool TProtocolItems::SaveToFile(const QString& Filename)
{
    return WriteWholeFile(Filename, QByteArray());
}

// ---- TPostMessageItems -------------------------------------------------------

TPostMessageItem* TPostMessageItems::Add(quint32 aMessage, int wParam, qintptr lParam,
                                         std::unique_ptr<TProtocolClass> entry)
{
    // Makes room before adding, oldest items first, so the queue never exceeds Capacity. With a
    // Capacity of 3 and 3 items waiting, 3 - 3 + 1 = 1 item goes and the new one is the third
    // again. A dropped item takes the entry it owns with it.
    if (int(FItems.size()) >= Capacity)
        FItems.erase(FItems.begin(), FItems.begin() + (FItems.size() - Capacity + 1));
    auto item = std::make_unique<TPostMessageItem>();
    item->WM_Message = aMessage;
    item->WParam = wParam;
    item->LParam = lParam;
    item->Entry = std::move(entry);
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

// ---- TProtocolManager --------------------------------------------------------

TProtocolManager::TProtocolManager()
    : FRepeats(std::make_unique<TProtocolRepeats>([this](TProtocolType Type, const QString& Text) {
          // A count belongs to a line written already: it goes also while
          // the program shuts down.
          Write(Type, Text, Clock::Now(), 0, nullptr);
      }))
{
}

TProtocolManager::~TProtocolManager()
{
    // Ended by hand and first: its destructor writes the outstanding counts through Write and
    // Deliver, which still need the manager's other members.
    FRepeats.reset();
}

void TProtocolManager::FlushRepeats()
{
    FRepeats->Flush();
}

// Bytes are taken as text in the system code page here, while the const char* overload takes them
// as UTF-8. Choosing the wrong one garbles umlauts.
void TProtocolManager::SendToMainThread(TProtocolType ProtocolType, const QByteArray& aMessage,
                                        bool WriteToLogger, bool EgalObShutDown, int ProtocolClassID,
                                        void* aOwner, bool DBError, double OwnTimeStamp)
{
    SendToMainThread(ProtocolType, CodePage::AnsiToUnicode(aMessage), WriteToLogger, EgalObShutDown,
                     ProtocolClassID, aOwner, DBError, OwnTimeStamp);
}

// The other overloads end here. The type alone decides in Write whether the log gets the entry;
// the unnamed flag has no say in it.
void TProtocolManager::SendToMainThread(TProtocolType ProtocolType, const QString& aMessage, bool,
                                        bool EgalObShutDown, int ProtocolClassID, void* aOwner, bool DBError,
                                        double OwnTimeStamp)
{
    // During shut-down only entries marked with EgalObShutDown still pass. Without an
    // ApplicationManager the program counts as running.
    if (ApplicationManager && ApplicationManager->WantShutDown() && !EgalObShutDown)
        return;
    // A time stamp that is no number (or infinite) is no time stamp: such an
    // entry would carry a date no one can show, so it gets the current time.
    const double timeStamp =
        std::isfinite(OwnTimeStamp) && OwnTimeStamp > OwnTimeStampThreshold ? OwnTimeStamp : Clock::Now();
    // Every entry is a text of the system code page. One the code page holds
    // as it is comes back unchanged, so only the others go through it; most
    // reports quote damaged values and would otherwise be copied twice.
    const QString text =
        HeldByCodePage(aMessage) ? aMessage : CodePage::AnsiToUnicode(CodePage::UnicodeToAnsi(aMessage));
    // Database errors go past the repeat counting, so each of them is written out in full and gets
    // a file of its own.
    if (DBError) {
        Write(ProtocolType, text, timeStamp, ProtocolClassID, aOwner);
        WriteDBErrorFile(CodePage::UnicodeToAnsi(text));
        return;
    }
    // The text is compared after its conversion, so two messages that become the same in the code
    // page count as repeats. For a counted entry nothing is left to do here: FRepeats later calls
    // Write with the number.
    if (!FRepeats->Counted(ProtocolType, text))
        Write(ProtocolType, text, timeStamp, ProtocolClassID, aOwner);
}

// Logs first and delivers second. Counts from FRepeats enter here and not through
// SendToMainThread, so they are neither counted again nor held back by the shut-down check.
void TProtocolManager::Write(TProtocolType ProtocolType, const QString& text, double timeStamp,
                             int ProtocolClassID, void* aOwner)
{
    if (Logger) {
        // Exceptions reach the log without a look at LoggerTypes; the mask decides for the other
        // types only.
        if (ProtocolType == ptException)
            Logger->WriteException(-1, text);
        else if (ProtocolUtils::IsLoggedType(ProtocolType))
            Logger->WriteWithLevel(text);
    }
    Deliver(ProtocolType, text, timeStamp, ProtocolClassID, aOwner);
}

void TProtocolManager::SendToMainThread(TProtocolType ProtocolType, const char* aMessage, bool WriteToLogger,
                                        bool EgalObShutDown, int ProtocolClassID, void* aOwner, bool DBError,
                                        double OwnTimeStamp)
{
    SendToMainThread(ProtocolType, QString::fromUtf8(aMessage), WriteToLogger, EgalObShutDown,
                     ProtocolClassID, aOwner, DBError, OwnTimeStamp);
}

// The first route that applies takes the entry, and only that one.
void TProtocolManager::Deliver(TProtocolType ProtocolType, const QString& text, double timeStamp,
                               int ProtocolClassID, void* aOwner)
{
    // Every route but the service hook drops types that are not shown. Those routes return all the
    // same, so a dropped entry does not slip through to a later one.
    const bool shown = ProtocolUtils::IsShownType(ProtocolType);
    // 1. A service hook: every type, through the queue.
    if (FOnServiceMessage) {
        auto entry = MakeEntry(ProtocolType, text, timeStamp, ProtocolClassID, aOwner);
        // Taken in a statement of its own: after the move the pointer would be null, and the order
        // in which arguments are evaluated is not fixed. The queue item thus holds the address in
        // LParam and the ownership in Entry.
        const qintptr lParam = qintptr(entry.get());
        FPostMessageItems.Add(WindowMessages::WM_Protocol, 0, lParam, std::move(entry));
        FOnServiceMessage(this);
        return;
    }
    // 2. The service's thread window.
    if (FThreadWindowHandle) {
        if (shown) {
            // The queue gets only a marker without an entry; the entry itself travels with the
            // posted message below.
            FPostMessageItems.Add(WindowMessages::WM_Protocol, 0, 0);
            WindowMessages::PostWindowMessage(
                FThreadWindowHandle, WindowMessages::WM_Protocol, 0, 0,
                MakeEntry(ProtocolType, text, timeStamp, ProtocolClassID, aOwner));
        }
        return;
    }
    // 3. A handler that takes the entry over.
    if (FOnSendProtocol) {
        if (shown)
            FOnSendProtocol(this, MakeEntry(ProtocolType, text, timeStamp, ProtocolClassID, aOwner));
        return;
    }
    // 4. The client's main window files it when the message arrives.
    if (FMainFormWindow) {
        if (shown)
            WindowMessages::PostWindowMessage(
                FMainFormWindow, WindowMessages::WM_Protocol, 0, 0,
                MakeEntry(ProtocolType, text, timeStamp, ProtocolClassID, aOwner));
        return;
    }
    // 5. No receiver yet: straight into the protocol list.
    if (shown) {
        auto entry = MakeEntry(ProtocolType, text, timeStamp, ProtocolClassID, aOwner);
        // AddItem takes the pointer by reference, copies the contents into the list and frees the
        // entry.
        AddItem(entry);
    }
}

void TProtocolManager::WriteDBErrorFile(const QByteArray& aMessage)
{
    const QString folder = ApplicationUtils::GetApplicationFolder() + QStringLiteral("/Protocol/DBError");
    // mkpath also succeeds when the folder is already there. If it fails, the entry has still been
    // logged and delivered, since Write ran before.
    if (!QDir().mkpath(folder))
        return;
    // The parts of the time run from the year downwards, so the files sort by age when sorted by
    // name.
    const QString name = DateFormat::FormatDateTime(QStringLiteral("yyyy_mm_dd-hh_nn_ss_zzz"), Clock::Now()) +
                         QStringLiteral(".txt");
    WriteWholeFile(folder + QLatin1Char('/') + name, aMessage); // a failure is not reported
}

// Uses the entry up in every case: the caller's pointer is null afterwards. While an update is
// running (FUpdateCount above 0) the entry is freed without being listed, and the result is
// nullptr.
TProtocolItem* TProtocolManager::AddItem(std::unique_ptr<TProtocolClass>& aProtocolClass)
{
    if (!aProtocolClass)
        return nullptr;
    TProtocolItem* item = nullptr;
    if (FUpdateCount == 0) {
        item = FProtocolItems.Add();
        item->ProtocolType = aProtocolClass->ProtocolType;
        item->TimeStamp = aProtocolClass->TimeStamp;
        item->Text = aProtocolClass->Text;
    }
    aProtocolClass.reset();
    return item;
}

void TProtocolManager::EndUpdate()
{
    // A surplus call leaves the count at 0. At -1 the test for 0 in AddItem would fail and the
    // list would take no more entries.
    if (FUpdateCount > 0)
        --FUpdateCount;
}

bool TProtocolManager::SaveProtocol(const QString& aFileName)
{
    // No file name means nothing to save and counts as success.
    if (aFileName.isEmpty())
        return true;
    return FProtocolItems.SaveItemsToFile(aFileName);
}

void TProtocolManager::LoadProtocol(const QString&) {}

bool TProtocolManager::PostMessageToMainThread(quint32 aMessage, int wParam, qintptr lParam)
{
    return HandOver(aMessage, wParam, lParam, false);
}

bool TProtocolManager::SendMessageToMainThread(quint32 aMessage, int wParam, qintptr lParam)
{
    return HandOver(aMessage, wParam, lParam, true);
}

// Shared by the posting and the sending variant, which differ only in wait. With a service hook
// set, the message is queued and the hook told in both cases, so true then means handed over, not
// handled.
bool TProtocolManager::HandOver(quint32 aMessage, int wParam, qintptr lParam, bool wait)
{
    if (FOnServiceMessage) {
        FPostMessageItems.Add(aMessage, wParam, lParam);
        FOnServiceMessage(this);
        return true;
    }
    // The thread window goes before the main window, in the same order as in Deliver.
    QObject* receiver = FThreadWindowHandle ? FThreadWindowHandle.data() : FMainFormWindow.data();
    return wait ? WindowMessages::SendWindowMessage(receiver, aMessage, wParam, lParam)
                : WindowMessages::PostWindowMessage(receiver, aMessage, wParam, lParam);
}

// A failure is reported as an exception entry with the system's reason and the file name, so
// callers such as SaveDebugFile can ignore the result.
bool TProtocolManager::StringToFile(const QByteArray& Text, const QString& FileName)
{
    QString error;
    if (WriteWholeFile(FileName, Text, &error))
        return true;
    SendToMainThread(ptException, QStringLiteral("TProtocolManager.StringToFile... ") + error +
                                      QStringLiteral(": ") + FileName);
    return false;
}

// Looks for the file anew on each call, so debug output can be switched on and off while the
// program runs.
bool TProtocolManager::DebugTriggerExists()
{
    return QFileInfo::exists(ApplicationUtils::GetApplicationFolder() + QStringLiteral("/Debug.txt"));
}

// Builds the full path and creates its folder. An empty result means failure, already reported
// with Method in the text, so the caller just stops.
QString TProtocolManager::DebugFileName(const QString& SubFolder, const QString& FileDescription,
                                        const QString& Extension, const char* Method)
{
    const QString prefix =
        QStringLiteral("TProtocolManager.") + QString::fromUtf8(Method) + QStringLiteral("... ");
    // The description becomes part of a file name: it must not lead elsewhere.
    if (FileDescription.contains(QLatin1Char('/')) || FileDescription.contains(QChar(0))) {
        SendToMainThread(ptError,
                         prefix + QStringLiteral("FileDescription is no file name: ") + FileDescription);
        return {};
    }
    // Checked before the path is put together: an empty DataFolder would turn it into "/Debug/..."
    // at the root of the file system.
    if (!FolderDefs::IsSet(FolderDefs::DataFolder)) {
        SendToMainThread(ptException, prefix + QStringLiteral("DataFolder is not set"));
        return {};
    }
    const QString folder = FolderDefs::DataFolder + QStringLiteral("/Debug/") + SubFolder;
    if (!QDir().mkpath(folder)) {
        SendToMainThread(ptException, prefix + QStringLiteral("Cannot create folder ") + folder);
        return {};
    }
    // For the description "Import" and the extension ".txt" the name is the time followed by
    // "-Import.txt".
    return folder + QLatin1Char('/') +
           DateFormat::FormatDateTime(QStringLiteral("yyyy_mm_dd_hh_nn_ss_zzz"), Clock::Now()) +
           QLatin1Char('-') + FileDescription + Extension;
}

void TProtocolManager::SaveDebugFile(const QByteArray& Text, const QString& FileDescription)
{
    // Without the trigger file the call ends before any folder is created, so calls may stay in
    // the code for normal runs.
    if (!DebugTriggerExists() || Text.isEmpty())
        return;
    const QString fileName =
        DebugFileName(QStringLiteral("Text"), FileDescription, QStringLiteral(".txt"), "SaveDebugFile");
    if (!fileName.isEmpty())
        StringToFile(Text, fileName);
}

// ---- ProtocolUtils -----------------------------------------------------------

namespace ProtocolUtils {

namespace {
// Bit n of the mask stands for type n: 0x0060 has the bits 5 and 6 set, so these two types give
// true and the others false. Types above 15 have no bit in the 16-bit mask and are ruled out
// before the shift.
bool InMask(TProtocolType type, std::uint16_t mask)
{
    return type <= 15 && (mask >> type) & 1u;
}

struct TypeTexts
{
    const char* display;
    const char* hint;
};

// The row number is the type's number, so row 4 gives the texts of type 4, "Warnung". New rows
// belong at the end. The display texts also go into saved protocols and are what
// ProtocolStringToTyp looks for, so changing one affects both.
const TypeTexts Texts[] = {
    {"nicht belegt", "Typ wurde nicht belegt"},
    {"Verbindungen", "Verbindungsereignisse"},
    {"Information", "Allgemeine Information"},
    {"Detail-Information", "Detail-Information"},
    {"Warnung", "Allgemeine Warnung"},
    {"Fehler", "Programm meldet einen Fehler"},
    {"Ausnahmefehler", "Programm erzeugt einen Ausnahmefehler"},
    {"Debug-Informationen", "Debug-Informationen"},
    {"Fehlender Parameter", "Schnittstelle erwatet einen Parameter"},
    {"Firewall", "Warnungen der internen Firewall"},
};
// Follows the table by itself; with its ten rows, type 10 is the first one answered with
// UnknownType.
constexpr int TypeCount = int(std::size(Texts));
const char* const UnknownType = "unknown ProtocolType!";
} // namespace

bool IsLoggedType(TProtocolType aProtocolType)
{
    return InMask(aProtocolType, TProtocolManager::LoggerTypes);
}

bool IsShownType(TProtocolType aProtocolType)
{
    return InMask(aProtocolType, TProtocolManager::DisplayTypes);
}

QString ProtocolTypToString(TProtocolType aProtocolType)
{
    return QString::fromUtf8(aProtocolType < TypeCount ? Texts[aProtocolType].display : UnknownType);
}

// One line of a saved protocol: type, time and text. Semicolons and line breaks inside the text
// are not escaped, so a reader has to split from the left and leave the remainder whole.
QString ProtocolLine(TProtocolType aProtocolType, double aTimeStamp, const QString& aText)
{
    return ProtocolTypToString(aProtocolType) + QLatin1Char(';') + DateFormat::DateTimeToStr(aTimeStamp) +
           QLatin1Char(';') + aText;
}

QString ProtocolTypToHint(TProtocolType aProtocolType)
{
    return QString::fromUtf8(aProtocolType < TypeCount ? Texts[aProtocolType].hint : UnknownType);
}

// The way back from ProtocolTypToString, ignoring case: "warnung" gives type 4. Hints are not
// searched, and a text that is in no row gives ptUnknown.
TProtocolType ProtocolStringToTyp(const QString& aProtocolString)
{
    for (int type = 0; type < TypeCount; ++type)
        if (aProtocolString.compare(QString::fromUtf8(Texts[type].display), Qt::CaseInsensitive) == 0)
            return TProtocolType(type);
    return ptUnknown;
}

int GetImageIndexFromTyp(TProtocolType)
{
    return -1;
}

void NOOP() {}

// The receiving end of the window routes in Deliver: takes the entry out of the event, after which
// the caller owns it and can pass it to AddItem. Events that are no window message, or carry
// another message number, give nullptr.
std::unique_ptr<TProtocolClass> TakeProtocolEntry(QEvent* event)
{
    WindowMessages::TWindowMessageEvent* message = WindowMessages::AsWindowMessage(event);
    if (!message || message->Message() != WindowMessages::WM_Protocol)
        return nullptr;
    return message->TakePayloadAs<TProtocolClass>();
}

} // namespace ProtocolUtils
