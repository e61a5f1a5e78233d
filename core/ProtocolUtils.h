#pragma once
// The one reporting channel of both programs: every part hands its typed
// protocol entries to the global ProtocolManager, which writes the logged
// types to the trace log and delivers the shown types to the thread that owns
// the user interface.
#include "core/GlobalDefines.h"
#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

enum TProtocolType : std::uint8_t {
    ptUnknown = 0,
    ptSocket = 1,
    ptInfo = 2,
    ptInfoDetail = 3,
    ptWarning = 4,
    ptError = 5,
    ptException = 6,
    ptDebug = 7,
    ptEmptyParam = 8,
    ptFirewall = 9,
};

// A protocol entry on its way to the user-interface thread. It travels as the
// payload of the WM_Protocol message, which owns it until a receiver takes it.
class TProtocolClass : public WindowMessages::TMessagePayload
{
public:
    // The object the caller named; not owned, not read by the system.
    void* aOwner = nullptr;
    // 1 for entries the client takes over from its service, else 0.
    int ID = 0;
    TProtocolType ProtocolType = ptUnknown;
    double TimeStamp = 0;
    QString Text;
};

// One row of the protocol list.
class TProtocolItem : private TSpecialAllocCounted
{
public:
    TProtocolType ProtocolType = ptUnknown;
    double TimeStamp = 0;
    QString Text;
    bool Deleted = false;

    // Protocol rows have no stream form.
    bool LoadFromStream(QIODevice&) { return true; }
    bool SaveToStream(QIODevice&) const { return true; }
};

// The protocol list: every entry filed during a run, in order.
class TProtocolItems : private TSpecialAllocCounted
{
public:
    int Count() const { return int(FItems.size()); }
    TProtocolItem* Item(int index) const { return FItems.at(std::size_t(index)).get(); }
    TProtocolItem* Add();
    // Appends an entry stamped with the current time.
    TProtocolItem* AddItem(TProtocolType ProtocolType, const QString& Text);
    void Clear() { FItems.clear(); }

    // One line per row, "type text;time stamp;text", CRLF, Windows-1252,
    // replacing the file. False when it cannot be written.
    bool SaveItemsToFile(const QString& aFileName) const;
    // The list has no stream form: loading reads the file and keeps the list,
    // saving writes an empty file.
    bool LoadFromFile(const QString& FileName);
    bool SaveToFile(const QString& Filename);

private:
    std::vector<std::unique_ptr<TProtocolItem>> FItems;
};

// One queued hand-over to a thread window or to OnServiceMessage.
class TPostMessageItem : private TSpecialAllocCounted
{
public:
    quint32 WM_Message = 0;
    int WParam = 0;
    qintptr LParam = 0;
    // The protocol entry handed to OnServiceMessage, owned by the queue. A
    // hand-over posted to a thread window carries its entry in the message
    // itself, so its item holds none.
    std::unique_ptr<TProtocolClass> Entry;
};

// The post-message queue. Nothing in the system reads old hand-overs, so it
// keeps only the most recent Capacity items instead of growing for the whole
// run.
class TPostMessageItems : private TSpecialAllocCounted
{
public:
    static constexpr int Capacity = 1000;

    int Count() const { return int(FItems.size()); }
    TPostMessageItem* Item(int index) const { return FItems.at(std::size_t(index)).get(); }
    TPostMessageItem* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
    TPostMessageItem* Add(quint32 aMessage, int wParam, qintptr lParam,
                          std::unique_ptr<TProtocolClass> entry = nullptr);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TPostMessageItem>> FItems;
};

// A document that writes itself to a file, as the XML library's TXMLLib does.
template <class T>
concept SavesToFile = requires(T& Document, const QString& FileName)
{
    bool(Document.SaveToFile(FileName));
};

class TProtocolRepeats;

class TProtocolManager
{
public:
    // Receives each shown entry and takes it over.
    using TOnSendProtocol =
        std::function<void(TProtocolManager* Sender, std::unique_ptr<TProtocolClass> ProtocolClass)>;
    // Told that a hand-over was queued (the newest item of PostMessageItems).
    using TOnServiceMessage = std::function<void(TProtocolManager* Sender)>;

    // Types written to the trace log and types delivered for display, as
    // masks over the type values 0..15.
    static constexpr std::uint16_t LoggerTypes = 0x037E;
    static constexpr std::uint16_t DisplayTypes = 0x0376;
    // Own time stamps up to this (a tenth of a day after the origin) mean "now".
    static constexpr double OwnTimeStampThreshold = 0.1;

    TProtocolManager();
    // Writes the counts of repeats still waiting.
    virtual ~TProtocolManager();
    TProtocolManager(const TProtocolManager&) = delete;
    TProtocolManager& operator=(const TProtocolManager&) = delete;

    // Reports an entry: logged when its type is logged, delivered when shown
    // (see the routes in the source), and with DBError also written to a file
    // in "<program folder>/Protocol/DBError". WriteToLogger is accepted and
    // ignored: the type alone decides. Dropped while the program shuts down
    // unless EgalObShutDown. aMessage is an 8-bit text in the system code page.
    // While a TProtocolSource is open, an entry that repeats one of that
    // source is counted and written later with its count (see Repeats); an
    // entry with DBError never is.
    void SendToMainThread(TProtocolType ProtocolType, const QByteArray& aMessage, bool WriteToLogger = true,
                          bool EgalObShutDown = false, int ProtocolClassID = 0, void* aOwner = nullptr,
                          bool DBError = false, double OwnTimeStamp = 0);
    // Unicode text, converted to the system code page first as every entry is.
    void SendToMainThread(TProtocolType ProtocolType, const QString& aMessage, bool WriteToLogger = true,
                          bool EgalObShutDown = false, int ProtocolClassID = 0, void* aOwner = nullptr,
                          bool DBError = false, double OwnTimeStamp = 0);
    // A literal of our own sources (UTF-8).
    void SendToMainThread(TProtocolType ProtocolType, const char* aMessage, bool WriteToLogger = true,
                          bool EgalObShutDown = false, int ProtocolClassID = 0, void* aOwner = nullptr,
                          bool DBError = false, double OwnTimeStamp = 0);

    // Files an entry in the protocol list (unless an update is open), frees
    // it and empties the caller's pointer. The new row, or nullptr.
    TProtocolItem* AddItem(std::unique_ptr<TProtocolClass>& aProtocolClass);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool Updated() const { return FUpdateCount > 0; }

    // Writes the protocol list to a text file; nothing for an empty name.
    // False when the file cannot be written.
    bool SaveProtocol(const QString& aFileName);
    void LoadProtocol(const QString& aFolder);

    // A plain message to the user-interface thread (no protocol entry).
    // False when there was nobody to take it.
    bool PostMessageToMainThread(quint32 aMessage, int wParam, qintptr lParam);
    bool SendMessageToMainThread(quint32 aMessage, int wParam, qintptr lParam);

    // Diagnostic files.
    // Writes the bytes as the whole file; reports and returns false on failure.
    bool StringToFile(const QByteArray& Text, const QString& FileName);
    // While "Debug.txt" lies in the program folder: Text into
    // "<data folder>/Debug/Text/<time>-<FileDescription>.txt".
    void SaveDebugFile(const QByteArray& Text, const QString& FileDescription);
    // The same for an XML document (TXMLLib, whose layer lies above this one,
    // hence the template): "<data folder>/Debug/Xml/<time>-<FileDescription>.xml".
    template <SavesToFile TDocument> void SaveXMLDebugFile(TDocument* XMLLib, const QString& FileDescription);

    // The repeats of the entries of a source, counted (ProtocolRepeats.h).
    TProtocolRepeats& Repeats() { return *FRepeats; }
    // Writes the counts of repeats now, and the next entry of every kind is
    // written at once (before the log closes, or where a reader of the
    // protocol starts afresh).
    void FlushRepeats();

    TProtocolItems& ProtocolItems() { return FProtocolItems; }
    const TProtocolItems& ProtocolItems() const { return FProtocolItems; }
    TPostMessageItems& PostMessageItems() { return FPostMessageItems; }
    const TPostMessageItems& PostMessageItems() const { return FPostMessageItems; }
    const TOnSendProtocol& OnSendProtocol() const { return FOnSendProtocol; }
    void SetOnSendProtocol(TOnSendProtocol handler) { FOnSendProtocol = std::move(handler); }
    const TOnServiceMessage& OnServiceMessage() const { return FOnServiceMessage; }
    void SetOnServiceMessage(TOnServiceMessage handler) { FOnServiceMessage = std::move(handler); }
    // The service's receiver of entries (route 2); nullptr when none. Held
    // weakly: a receiver that dies simply stops receiving.
    QObject* ThreadWindowHandle() const { return FThreadWindowHandle; }
    void SetThreadWindowHandle(QObject* window) { FThreadWindowHandle = window; }
    // The client's main window once it exists (route 4); held weakly too.
    QObject* MainFormWindow() const { return FMainFormWindow; }
    void SetMainFormWindow(QObject* window) { FMainFormWindow = window; }

private:
    // Logs and delivers an entry whose text is in the system code page.
    void Write(TProtocolType ProtocolType, const QString& text, double timeStamp, int ProtocolClassID,
               void* aOwner);
    void Deliver(TProtocolType ProtocolType, const QString& text, double timeStamp, int ProtocolClassID,
                 void* aOwner);
    void WriteDBErrorFile(const QByteArray& aMessage);
    static bool DebugTriggerExists();
    // The file for a diagnostic file below "<data folder>/Debug/<SubFolder>",
    // its folder created; empty (and reported) when there can be none.
    QString DebugFileName(const QString& SubFolder, const QString& FileDescription, const QString& Extension,
                          const char* Method);
    bool HandOver(quint32 aMessage, int wParam, qintptr lParam, bool wait);

    TOnSendProtocol FOnSendProtocol;
    TProtocolItems FProtocolItems;
    int FUpdateCount = 0;
    TPostMessageItems FPostMessageItems;
    TOnServiceMessage FOnServiceMessage;
    QPointer<QObject> FThreadWindowHandle;
    QPointer<QObject> FMainFormWindow;
    std::unique_ptr<TProtocolRepeats> FRepeats;
};

extern TProtocolManager* ProtocolManager;

template <SavesToFile TDocument>
void TProtocolManager::SaveXMLDebugFile(TDocument* XMLLib, const QString& FileDescription)
{
    if (!DebugTriggerExists() || !XMLLib)
        return;
    const QString fileName =
        DebugFileName(QStringLiteral("Xml"), FileDescription, QStringLiteral(".xml"), "SaveXMLDebugFile");
    if (fileName.isEmpty())
        return;
    try {
        if (!XMLLib->SaveToFile(fileName))
            SendToMainThread(ptError,
                             QStringLiteral("TProtocolManager.SaveXMLDebugFile... Cannot write ") + fileName);
    } catch (const std::exception& e) {
        SendToMainThread(ptException, QStringLiteral("TProtocolManager.SaveXMLDebugFile... ") +
                                          QString::fromUtf8(e.what()));
    }
}

namespace ProtocolUtils {

bool IsLoggedType(TProtocolType aProtocolType);
bool IsShownType(TProtocolType aProtocolType);

// "Fehler" for ptError and so on; "unknown ProtocolType!" for other values.
QString ProtocolTypToString(TProtocolType aProtocolType);
// One entry as one line of the saved protocol: type text, ";", date and time,
// ";", text.
QString ProtocolLine(TProtocolType aProtocolType, double aTimeStamp, const QString& aText);
QString ProtocolTypToHint(TProtocolType aProtocolType);
// The type whose display text matches, ignoring case; ptUnknown for none.
TProtocolType ProtocolStringToTyp(const QString& aProtocolString);
// No images are assigned to the types: always -1.
int GetImageIndexFromTyp(TProtocolType aProtocolType);
void NOOP();

// The entry a WM_Protocol event carries, taken over from the event; nullptr
// for any other event or when it was taken already.
std::unique_ptr<TProtocolClass> TakeProtocolEntry(QEvent* event);

} // namespace ProtocolUtils
