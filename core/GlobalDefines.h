#pragma once
// Process-wide basics every part leans on: the live-object counters, the
// application state set and a few shared enumerations.
#include <QByteArray>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

enum TDrawPosition : std::uint8_t {
    dpLeftTop = 0,
    dpCenterTop = 1,
    dpRightTop = 2,
    dpRightCenter = 3,
    dpRightBottom = 4,
    dpCenterBottom = 5,
    dpLeftBottom = 6,
    dpLeftCenter = 7,
    dpCenter = 8,
};

enum TSortDirection : std::uint8_t {
    SortDirectionAscending = 0,
    SortDirectionDescending = 1,
};

enum TApplicationState : std::uint8_t {
    asLoading = 0,
    asClosing = 1,
    asCreatingScreenShot = 2,
    asCreatingActiveWindowScreenShot = 3,
    asCreatingActiveControlScreenShot = 4,
    asFormCreate = 5,
    asFormShow = 6,
    asFormClose = 7,
    asFormDestroy = 8,
    asShutDownDisconnectClients = 9,
    asShutDownDeactivateServer = 10,
    asShutDown = 11,
    asRestart = 12,
    asOnlyRunRestarter_ = 13,
    asMessageBoxIsShowing = 14,
    asModalWindowIsShowing = 15,
    asExtractUpdates = 16,
    asPollingDirectory_ = 17,
    asRunningCriticalProcess = 18,
    asExitProcess = 19,
    asInitialisize = 20,
};

// A set of application states in three bytes: state n is bit (n mod 8) of
// byte (n div 8).
class TApplicationStates
{
public:
    static constexpr int ByteCount = 3;

    TApplicationStates() = default;
    TApplicationStates(std::initializer_list<TApplicationState> states);

    void Include(TApplicationState state);
    void Exclude(TApplicationState state);
    bool Contains(TApplicationState state) const;
    bool IsEmpty() const;

    QByteArray ToBytes() const;
    // Bits above the last state are dropped; a short array leaves the rest empty.
    static TApplicationStates FromBytes(const QByteArray& bytes);

    friend bool operator==(const TApplicationStates&, const TApplicationStates&) = default;

private:
    static bool InRange(TApplicationState state) { return state <= asInitialisize; }
    std::array<std::uint8_t, ByteCount> FBytes{};
};

// Counters of live objects. Own constructors raise and own destructors lower
// them; the first is shown in every log line, the second counts the logger's
// and the protocol manager's own items.
class TSpeicherManager
{
public:
    using TOnAllocClass = std::function<void(const void* aObject)>;
    using TOnFreeClass = std::function<void(const void* aObject)>;

    int IncGlobalAllocCounter(const void* Sender);
    int DecGlobalAllocCounter(const void* Sender);
    int IncGlobalSpecialAllocCounter(const void* Sender);
    int DecGlobalSpecialAllocCounter(const void* Sender);

    bool SpyPointer() const { return FSpyPointer; }
    void SetSpyPointer(bool value) { FSpyPointer = value; }
    const TOnAllocClass& OnAllocClass() const { return FOnAllocClass; }
    void SetOnAllocClass(TOnAllocClass handler) { FOnAllocClass = std::move(handler); }
    const TOnFreeClass& OnFreeClass() const { return FOnFreeClass; }
    void SetOnFreeClass(TOnFreeClass handler) { FOnFreeClass = std::move(handler); }

    int GlobalAllocCounter = 0;
    int GlobalSpecialAllocCounter = 0;
    // While true no persisted object or table writes its file; records are
    // still written into memory, so messages go on reaching clients and partners.
    bool GlobalApplicationError = false;
    QStringList PointerList;

private:
    void AllocClass(const void* aObject);
    void FreeClass(const void* aObject);

    bool FSpyPointer = false;
    TOnFreeClass FOnFreeClass;
    TOnAllocClass FOnAllocClass;
};

extern TSpeicherManager* SpeicherManager;

// Which of the two live-object counts an object raises.
enum class TAllocCount { Live, Special };

namespace GlobalDefines {
// Raises (delta 1) or lowers (delta -1) a count of the global manager; false
// when there is none. The sender is named by its address only: a pointer to
// non-const, since an object still being made is passed and never read.
bool ChangeAllocCount(TAllocCount count, void* sender, int delta);
} // namespace GlobalDefines

// Base (or member) of an object a live-object count covers. It counts only
// when the global manager exists and lowers only what it raised.
template <TAllocCount Count> class TCounted
{
public:
    TCounted() : FCounted(GlobalDefines::ChangeAllocCount(Count, this, 1)) {}
    TCounted(const TCounted&) : TCounted() {}
    TCounted& operator=(const TCounted&) { return *this; }
    ~TCounted()
    {
        if (FCounted)
            GlobalDefines::ChangeAllocCount(Count, this, -1);
    }

private:
    bool FCounted;
};

// The live-object count (tables, rows, messages, stop watches ...).
using TAllocCounted = TCounted<TAllocCount::Live>;
// The special count (the logger's and the protocol manager's own items).
using TSpecialAllocCounted = TCounted<TAllocCount::Special>;

// The set of states the main window or the service module switch on and off.
class TApplicationManager
{
public:
    const TApplicationStates& ApplicationStates() const { return FApplicationStates; }
    void SetApplicationStates(const TApplicationStates& states) { FApplicationStates = states; }

    void IncludeApplicationState(TApplicationState aApplicationState);
    void ExcludeApplicationState(TApplicationState aApplicationState);
    // True when at least one of the given states is set.
    bool HasApplicationState(std::initializer_list<TApplicationState> aApplicationStates) const;

    // The program is closing, shutting down or restarting: code that reacts to
    // data or interface changes does nothing.
    bool WantShutDown() const;
    bool AnyProcessing() const;
    void IncludeApplicationStatePolling();
    void ExcludeApplicationStatePolling();

    // The makers' own machines: "TeamFeldrum.txt" holding exactly "825390" in
    // the program folder or, failing that, the data folder. Answered once.
    bool IsTeamFeldrumRechner();
    // "Admin.txt" lies in the program folder. Answered once.
    bool IsAdminModus();

private:
    TApplicationStates FApplicationStates;
    int FTeamFeldrumRechner = -1;
    int FAdminModus = -1;
};

extern TApplicationManager* ApplicationManager;

namespace GlobalDefines {

// The wait cursor while a long file operation runs. Without a user interface
// (the service, the tests) there is no cursor and nothing happens.
void HourGlassOn();
void HourGlassOff();

// How the user interface shows and clears the wait cursor; the client sets
// both at start.
void SetHourGlassHandlers(std::function<void()> on, std::function<void()> off);

} // namespace GlobalDefines
