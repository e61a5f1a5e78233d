#pragma once
// The daily restart: once a day, after a set time of day, the service restarts
// itself through its restart handler. The time of the last restart is kept in
// the object's table file, so that a service that has just come back up does
// not restart a second time on the same day.
#include "persistence/StreamClasses.h"

#include <QByteArray>

#include <functional>
#include <memory>

class QTimer;

class TDailyRestarter : public TStreamableClass
{
    QUORVEX_CLASS(TDailyRestarter, TStreamableClass);

public:
    using TOnCanRestartApp = std::function<void(TDailyRestarter* Sender, bool& CanRestart)>;
    using TOnDoRestartApp = std::function<void(TDailyRestarter* Sender)>;

    // Milliseconds between two checks.
    static constexpr int CheckInterval = 60000;
    // 04:15:00 as a time of day.
    static constexpr double DefaultRestartTime = (4 * 60 + 15) / (24.0 * 60);

    TDailyRestarter();
    ~TDailyRestarter() override;

    // Starts the checks every minute (Active := true).
    void Run();
    // Ends the checks; Active stays as it is. Safe from inside a check.
    void Stop();
    // Run when Active, else Stop.
    void CheckRunMode();
    // Restarts when the day's restart time has passed and the last restart
    // lies on an earlier day: records the restart, puts the application into
    // its restarting state and calls OnDoRestartApp. The checks end then.
    void CheckRestart();
    // True between Run and Stop (or a restart).
    bool Running() const;

    QUORVEX_PROPERTY(bool, Active);
    QUORVEX_PROPERTY(double, RestartTime);
    QUORVEX_PROPERTY(double, LastRestart);
    QUORVEX_PROPERTY(bool, ProtocolEvents);
    QUORVEX_PROPERTY(QByteArray, ProtocolFileName);

public:
    TOnDoRestartApp OnDoRestartApp;
    TOnCanRestartApp OnCanRestartApp;

private:
    void WriteProtocolLine(double Now, double PreviousRestart);

    std::unique_ptr<QTimer> FTimer;
};

// Created and freed by the service's start-up and shut-down.
extern TDailyRestarter* DailyRestarter;
