/*
 * A timer made on the first Run drives CheckRestart, which weighs the clock against RestartTime
 * and LastRestart. When a restart is due and OnCanRestartApp does not object, the timer stops, the
 * optional protocol line is written, LastRestart becomes now and the application states are set.
 * OnDoRestartApp comes last, so the handler finds all of that in place.
 */
#include "service/DailyRestarterUtils.h"

#include "core/DateTimeUtils.h"
#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QTimer>

#include <cmath>

TDailyRestarter* DailyRestarter = nullptr;

QUORVEX_FIELDS(TDailyRestarter)
{
    return {
        QUORVEX_PROPERTY_FIELD(TDailyRestarter, Active),
        QUORVEX_PROPERTY_FIELD(TDailyRestarter, RestartTime),
        QUORVEX_PROPERTY_FIELD(TDailyRestarter, LastRestart),
        QUORVEX_PROPERTY_FIELD(TDailyRestarter, ProtocolEvents),
        QUORVEX_PROPERTY_FIELD(TDailyRestarter, ProtocolFileName),
        Event("OnDoRestartApp"),
        Event("OnCanRestartApp"),
    };
}

TDailyRestarter::TDailyRestarter() : FRestartTime(DefaultRestartTime) {}

// Defined here because the header only forward-declares QTimer, which the unique_ptr must see
// whole to delete.
TDailyRestarter::~TDailyRestarter() = default;

void TDailyRestarter::Run()
{
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] { CheckRestart(); });
    }
    // Calling Run while the timer runs starts the interval anew, so the next check is a full
    // minute away.
    FTimer->setInterval(CheckInterval);
    FTimer->start();
    SetActive(true);
}

void TDailyRestarter::Stop()
{
    // Only stopped: Stop may come from inside the timer's own tick.
    if (FTimer)
        FTimer->stop();
}

void TDailyRestarter::CheckRunMode()
{
    if (FActive)
        Run();
    else
        Stop();
}

bool TDailyRestarter::Running() const
{
    return FTimer && FTimer->isActive();
}

void TDailyRestarter::CheckRestart()
{
    if (ApplicationManager && ApplicationManager->WantShutDown())
        return;
    const double now = Clock::Now();
    const double today = std::floor(now);
    const double restartTime = FRestartTime - std::floor(FRestartTime);
    // Times are days with the time as fraction: 04:15 is 0.177. A service first checked at 10:00
    // (0.417) still restarts if LastRestart lies on an earlier day. A RestartTime of 0 or less, or
    // of 1 and more, never restarts, as now - today stays below 1.
    if (!FActive || FRestartTime <= 0 || now - today < FRestartTime || now <= today + restartTime ||
        std::floor(FLastRestart) >= today)
        return;

    bool canRestart = true;
    if (OnCanRestartApp)
        OnCanRestartApp(this, canRestart);
    // After a refusal the timer runs on and LastRestart is unchanged, so the question is put again
    // at the next check.
    if (!canRestart)
        return;
    if (FTimer)
        FTimer->stop();
    // Kept for the protocol line, which names the restart before this one.
    const double previous = FLastRestart;
    if (FProtocolEvents)
        WriteProtocolLine(now, previous);
    SetLastRestart(now);
    if (ApplicationManager) {
        ApplicationManager->IncludeApplicationState(asExitProcess);
        ApplicationManager->IncludeApplicationState(asRestart);
    }
    if (OnDoRestartApp)
        OnDoRestartApp(this);
}

void TDailyRestarter::WriteProtocolLine(double Now, double PreviousRestart)
{
    const QString fileName = CodePage::AnsiToUnicode(FProtocolFileName);
    const QString line = DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss"), Now) +
                         QStringLiteral(" Daily-Restart... Restart-Time: ") +
                         DateFormat::TimeToStr(FRestartTime) + QStringLiteral(" Delay: ") +
                         DateTimeUtils::DurationText(false, Now, PreviousRestart) +
                         QStringLiteral(" Last Restart: ") + DateFormat::DateTimeToStr(PreviousRestart);
    QByteArray bytes;
    QString error;
    if (QFileInfo::exists(fileName) && !FileSystem::ReadWholeFile(fileName, bytes, &error)) {
        if (Logger)
            Logger->WriteWithLevel(QStringLiteral("TDailyRestarter.OnTimer... ") + error);
        // Writing now would replace the existing lines with this one alone; the restart goes on
        // without its entry.
        return;
    }
    // The file is a list of lines: the last line gets its line end if it had none.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += "\r\n";
    bytes += CodePage::UnicodeToAnsi(line) + "\r\n";
    if (!FileSystem::WriteWholeFile(fileName, bytes, &error) && Logger)
        Logger->WriteWithLevel(QStringLiteral("TDailyRestarter.OnTimer... ") + error);
}
