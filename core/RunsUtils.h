#pragma once
// The run log: each start and stop of a program as one line of "Runs.txt" in the
// protocol folder, newest line first, in the system code page with CRLF line
// ends: "yyyy-mm-dd hh:nn:ss;Run;<program>" or "...;Stop;<program>".
#include <QString>

class TRunsManager
{
public:
    // Records a start. Nothing is written while the protocol folder is empty.
    void Run(const QString& aProtocolFolder, const QString& aProgramName);
    // Records a stop under the program name of the last Run (empty without one).
    void Stop(const QString& aProtocolFolder);

    // The protocol folder without trailing "/", then "/Runs.txt".
    QString FileName() const;

    const QString& ProgramName() const { return FProgramName; }
    const QString& ProtocolFolder() const { return FProtocolFolder; }

private:
    void AddLine(const char* operation);

    QString FProgramName;
    QString FProtocolFolder;
};

// Created and freed by the program's start-up and shut-down.
extern TRunsManager* RunsManager;
