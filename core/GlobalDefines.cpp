/*
 * Keeps process-wide state: live-object counts, the set of application states, two marker-file
 * answers and the wait-cursor handlers. TCounted objects reach the counters through
 * ChangeAllocCount, which copes with a missing manager; while spying is on, changes of the live
 * count are also passed to a handler. The state questions of TApplicationManager read one
 * TApplicationStates set, whereas the marker answers are looked up once and kept.
 */
#include "core/GlobalDefines.h"

#include "core/ApplicationUtils.h"
#include "core/FolderDefs.h"

#include <QFile>
#include <QFileInfo>

TSpeicherManager* SpeicherManager = nullptr;
TApplicationManager* ApplicationManager = nullptr;

// ---- TApplicationStates ------------------------------------------------------

TApplicationStates::TApplicationStates(std::initializer_list<TApplicationState> states)
{
    for (TApplicationState state : states)
        Include(state);
}

void TApplicationStates::Include(TApplicationState state)
{
    // State 11 lands in byte 1 as bit 3 (mask 8). The range test stops a value cast from a larger
    // number from writing outside the three bytes or setting a bit no state owns.
    if (InRange(state))
        FBytes[state / 8] |= std::uint8_t(1u << (state % 8));
}

void TApplicationStates::Exclude(TApplicationState state)
{
    if (InRange(state))
        FBytes[state / 8] &= std::uint8_t(~(1u << (state % 8)));
}

bool TApplicationStates::Contains(TApplicationState state) const
{
    return InRange(state) && (FBytes[state / 8] & (1u << (state % 8))) != 0;
}

bool TApplicationStates::IsEmpty() const
{
    return FBytes == std::array<std::uint8_t, ByteCount>{};
}

QByteArray TApplicationStates::ToBytes() const
{
    return QByteArray(reinterpret_cast<const char*>(FBytes.data()), ByteCount);
}

TApplicationStates TApplicationStates::FromBytes(const QByteArray& bytes)
{
    TApplicationStates states;
    // Going through the known states instead of copying the bytes keeps bits 21 to 23 clear, which
    // matters because IsEmpty and the comparison look at whole bytes.
    for (int n = 0; n <= asInitialisize; ++n) {
        const int index = n / 8;
        if (index < bytes.size() && (std::uint8_t(bytes.at(index)) & (1u << (n % 8))))
            states.Include(TApplicationState(n));
    }
    return states;
}

// ---- TSpeicherManager --------------------------------------------------------

int TSpeicherManager::IncGlobalAllocCounter(const void* Sender)
{
    // The count changes before the handler is told, so a handler reading it sees the new value.
    ++GlobalAllocCounter;
    if (FSpyPointer)
        AllocClass(Sender);
    return 0;
}

int TSpeicherManager::DecGlobalAllocCounter(const void* Sender)
{
    --GlobalAllocCounter;
    if (FSpyPointer)
        FreeClass(Sender);
    return 0;
}

int TSpeicherManager::IncGlobalSpecialAllocCounter(const void*)
{
    ++GlobalSpecialAllocCounter;
    return 0;
}

int TSpeicherManager::DecGlobalSpecialAllocCounter(const void*)
{
    --GlobalSpecialAllocCounter;
    return 0;
}

void TSpeicherManager::AllocClass(const void* aObject)
{
    if (FOnAllocClass)
        FOnAllocClass(aObject);
}

void TSpeicherManager::FreeClass(const void* aObject)
{
    if (FOnFreeClass)
        FOnFreeClass(aObject);
}

bool GlobalDefines::ChangeAllocCount(TAllocCount count, void* sender, int delta)
{
    // TCounted keeps this result, so an object made without a manager does not lower the count of
    // one that exists later.
    if (!SpeicherManager)
        return false;
    // Only the sign of delta matters: above 0 adds one, anything else takes one off.
    if (count == TAllocCount::Live)
        delta > 0 ? SpeicherManager->IncGlobalAllocCounter(sender) : SpeicherManager->DecGlobalAllocCounter(sender);
    else
        delta > 0 ? SpeicherManager->IncGlobalSpecialAllocCounter(sender)
                  : SpeicherManager->DecGlobalSpecialAllocCounter(sender);
    return true;
}

// ---- TApplicationManager -----------------------------------------------------

void TApplicationManager::IncludeApplicationState(TApplicationState aApplicationState)
{
    FApplicationStates.Include(aApplicationState);
}

void TApplicationManager::ExcludeApplicationState(TApplicationState aApplicationState)
{
    FApplicationStates.Exclude(aApplicationState);
}

bool TApplicationManager::HasApplicationState(std::initializer_list<TApplicationState> aApplicationStates) const
{
    for (TApplicationState state : aApplicationStates)
        if (FApplicationStates.Contains(state))
            return true;
    return false;
}

bool TApplicationManager::WantShutDown() const
{
    // One of these is enough. asRestart also counts in AnyProcessing, so a restart answers true to
    // both questions.
    return HasApplicationState({asClosing, asShutDownDeactivateServer, asShutDown, asRestart});
}

bool TApplicationManager::AnyProcessing() const
{
    return HasApplicationState({asPollingDirectory_, asRunningCriticalProcess, asRestart});
}

void TApplicationManager::IncludeApplicationStatePolling()
{
    IncludeApplicationState(asPollingDirectory_);
}

void TApplicationManager::ExcludeApplicationStatePolling()
{
    ExcludeApplicationState(asPollingDirectory_);
}

namespace {
const QString TeamFeldrumMarker = QStringLiteral("/TeamFeldrum.txt");
const QByteArray TeamFeldrumCode = QByteArrayLiteral("825390");
} // namespace

bool TApplicationManager::IsTeamFeldrumRechner()
{
    // -1 means not yet asked. The first answer stays for the life of the manager, so asking before
    // DataFolder is filled settles it from the program folder alone.
    if (FTeamFeldrumRechner >= 0)
        return FTeamFeldrumRechner == 1;
    QString marker = ApplicationUtils::GetApplicationFolder() + TeamFeldrumMarker;
    // An unset data folder is no folder: its placeholder must not be taken
    // for a path relative to the working directory.
    if (!QFileInfo::exists(marker) && FolderDefs::IsSet(FolderDefs::DataFolder))
        marker = FolderDefs::DataFolder + TeamFeldrumMarker;
    QByteArray content;
    QFile file(marker);
    if (file.exists() && file.open(QIODevice::ReadOnly))
        content = file.read(TeamFeldrumCode.size() + 1); // enough to tell "equal" from "longer"
    // A missing or unreadable file leaves the content empty and gives 0; so does a line break
    // after the code, which makes the content longer.
    FTeamFeldrumRechner = content == TeamFeldrumCode ? 1 : 0;
    return FTeamFeldrumRechner == 1;
}

bool TApplicationManager::IsAdminModus()
{
    // Only the file's existence counts; adding or removing it after the first call changes nothing
    // for this manager.
    if (FAdminModus < 0)
        FAdminModus = QFileInfo::exists(ApplicationUtils::GetApplicationFolder() + QStringLiteral("/Admin.txt")) ? 1 : 0;
    return FAdminModus == 1;
}

// ---- GlobalDefines -----------------------------------------------------------

namespace GlobalDefines {

namespace {
std::function<void()> hourGlassOn;
std::function<void()> hourGlassOff;
} // namespace

void HourGlassOn()
{
    // Calls are not counted: each goes straight to the handler, so nested pairs are the handler's
    // matter.
    if (hourGlassOn)
        hourGlassOn();
}

void HourGlassOff()
{
    if (hourGlassOff)
        hourGlassOff();
}

void SetHourGlassHandlers(std::function<void()> on, std::function<void()> off)
{
    hourGlassOn = std::move(on);
    hourGlassOff = std::move(off);
}

} // namespace GlobalDefines
