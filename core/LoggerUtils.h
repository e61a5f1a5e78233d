#pragma once
// The trace log: one line per event with row number, process memory, live
// objects, time, computer, user and text. It writes only while its trigger
// file lies beside the program, and the methods of long operations are timed
// with EnterMethode/LeaveMethode.
#include "core/GlobalDefines.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// Stop watch on the high-resolution performance counter.
class TTimeMeasure : private TAllocCounted
{
public:
    // The owner is not used; the watch starts at once.
    explicit TTimeMeasure(void* aOwner = nullptr);

    void Start();
    // Seconds since Start(); also takes the current counter as end time.
    double GetTime();
    // The same, rounded to whole seconds (halves to even).
    qint64 GetSeconds();
    // The same seconds with two decimals and the decimal comma: "0,05".
    QString GetTimeStr();
    qint64 GetNow() const;
    qint64 GetStartTime() const { return FStartTime; }
    qint64 Frequency() const { return FFrequency; }

private:
    qint64 FFrequency = 0;
    qint64 FStartTime = 0;
    qint64 FEndTime = 0;
};

class TLogMethod : private TSpecialAllocCounted
{
public:
    explicit TLogMethod(const QString& aMethodeName) : MethodeName(aMethodeName) {}

    QString MethodeName;
    TTimeMeasure TimeMeasure;
};

// The open method timings, most recent last.
class TLogMethods : private TSpecialAllocCounted
{
public:
    int Count() const { return int(FItems.size()); }
    TLogMethod* Item(int index) const { return FItems.at(std::size_t(index)).get(); }
    TLogMethod* Add(const QString& aMethodeName);
    void DeleteLast();

private:
    std::vector<std::unique_ptr<TLogMethod>> FItems;
};

enum TLogFileMode : std::uint8_t {
    // Lines are held in memory and written to the file as a whole.
    LogFileModeStringList = 0,
    // Lines are appended to the open file as they come.
    LogFileModeFile = 1,
};

class TLogger : private TSpecialAllocCounted
{
public:
    // Values of LogError. While it is not LogErrorNone nothing more is written
    // to the file in file mode.
    static constexpr int LogErrorNone = 0;
    static constexpr int LogErrorOpen = 1;
    // A line could not be written (disk full, file gone bad).
    static constexpr int LogErrorWrite = 2;

    // Rows kept in string-list mode: above MaxRows the oldest go down to TrimmedRows.
    static constexpr int MaxRows = 5000;
    static constexpr int TrimmedRows = 4000;
    // Milliseconds of writing between two automatic saves.
    static constexpr quint32 SaveInterval = 180000;

    TLogger();
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // Set-up and files.
    void CheckActive(const QString& aExistingFileName, const QString& aOwnLogfileName);
    void SaveToFile();
    void LoadFromFile();
    void Done();
    QByteArray Text();
    QByteArray TextYesterday();
    QString FileNameYesterday() const;
    void CreateNextLogFile();

    // Writing.
    void Write(const QString& S);
    void WriteWithLevel(const QString& S);
    void WriteEmptyRow();
    void WriteException(int Index, const QString& S);

    // Method timing: EnterMethode returns the index to hand to LeaveMethode
    // (-1 while inactive).
    int EnterMethode(const QString& S);
    void LeaveMethode(int Index);
    QString LeaveMethodeEx(int Index);

    TLogMethods& LogMethods() { return FLogMethods; }
    bool WithWriteToFile() const { return FWithWriteToFile; }
    void SetWithWriteToFile(bool value) { FWithWriteToFile = value; }
    int EnterLeaveLevel() const { return FEnterLeaveLevel; }
    bool WithProcessMemorySize() const { return FWithProcessMemorySize; }
    void SetWithProcessMemorySize(bool value) { FWithProcessMemorySize = value; }
    bool WithClassAllocatedCounter() const { return FWithClassAllocatedCounter; }
    void SetWithClassAllocatedCounter(bool value) { FWithClassAllocatedCounter = value; }
    TLogFileMode LogFileMode() const { return FLogFileMode; }
    void SetLogFileMode(TLogFileMode value) { FLogFileMode = value; }

    QStringList Rows;
    // Texts WriteException may name by index; never created.
    std::unique_ptr<QStringList> Stack;
    QString FileName;
    bool Active = false;
    quint32 LastLogTime = 0;
    QString ApplicationName;
    QFile LogFile;
    QString Path;
    QString ShortFileName;
    QString DatePartFileName;
    double StartDateTime = 0;
    QString ExistingFileName;
    QString OwnLogfileName;
    int LogError = LogErrorNone;

private:
    QString BuildLine(const QString& S) const;
    // Rebuilds FileName in file mode with the given date part in front.
    void BuildDatedFileName(const QString& datePart);
    void OpenForAppend();
    void AppendToFile(const QByteArray& bytes);
    QByteArray ReadLogFile(const QString& fileName);
    QString LeaveMethodeImpl(int Index);

    TLogMethods FLogMethods;
    int FEnterLeaveLevel = 0;
    bool FWithWriteToFile = false;
    bool FWithProcessMemorySize = true;
    bool FWithClassAllocatedCounter = true;
    TLogFileMode FLogFileMode = LogFileModeStringList;
};

extern TLogger* Logger;

// Brackets a method in the trace log with EnterMethode and LeaveMethode for the
// lifetime of the object, so the leave line is written on every path out.
class TLogScope
{
public:
    explicit TLogScope(const QString& Text) : FIndex(Logger ? Logger->EnterMethode(Text) : -1) {}
    ~TLogScope()
    {
        if (Logger)
            Logger->LeaveMethode(FIndex);
    }
    TLogScope(const TLogScope&) = delete;
    TLogScope& operator=(const TLogScope&) = delete;

private:
    int FIndex;
};

namespace LoggerUtils {

// Reads the trigger file's "System"/"SaveToFile" switch: false only for a
// number equal to 0; missing, unreadable or not a number gives true.
bool ReadSaveToFileSwitch(const QString& triggerFileName);

} // namespace LoggerUtils
