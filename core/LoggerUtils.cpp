/*
 * Keeps a text log that is switched on by the existence of a trigger file, and times nested method
 * calls in it. CheckActive has to run first: it settles the file name, reads the write switch and
 * loads or opens the log. From then on Write builds each line and, depending on FLogFileMode,
 * collects it in Rows, which SaveToFile writes out as a whole, or appends it directly to LogFile.
 * EnterMethode and LeaveMethode go through Write too and share FEnterLeaveLevel for the indent. A
 * value in LogError ends direct writing, and Done saves and switches the logger off.
 */
#include "core/LoggerUtils.h"

#include "core/ComputerUtils.h"
#include "core/ProcessUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"
#include "platform/SystemTicks.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

TLogger* Logger = nullptr;

namespace {
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

QString Indent(int level)
{
    return QString(std::max(0, level), QLatin1Char(' '));
}

// Turns "/logs//" into "/logs" so that callers can add their own separator; a lone "/" is kept.
QString WithoutTrailingSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}
} // namespace

// ---- TTimeMeasure ------------------------------------------------------------

TTimeMeasure::TTimeMeasure(void*) : FFrequency(SystemTicks::PerformanceFrequency())
{
    // The clock runs from construction, so GetTime is valid without a separate Start; a later
    // Start sets it back to zero.
    Start();
}

void TTimeMeasure::Start()
{
    FStartTime = SystemTicks::PerformanceCounter();
}

// Reading does not stop the clock: repeated calls all measure from the same FStartTime.
double TTimeMeasure::GetTime()
{
    FEndTime = SystemTicks::PerformanceCounter();
    // Avoids dividing by zero when there is no usable counter frequency.
    if (FFrequency <= 0)
        return 0;
    return double(FEndTime - FStartTime) / double(FFrequency);
}

// Whole seconds from GetTime: 2.5 gives 2, and 3.5 gives 4.
qint64 TTimeMeasure::GetSeconds()
{
    // nearbyint rounds in the default mode, halves to the even number.
    return qint64(std::nearbyint(GetTime()));
}

QString TTimeMeasure::GetTimeStr()
{
    return NumberFormat::FormatFixed(GetTime(), 2);
}

qint64 TTimeMeasure::GetNow() const
{
    return SystemTicks::PerformanceCounter();
}

// ---- TLogMethods -------------------------------------------------------------

TLogMethod* TLogMethods::Add(const QString& aMethodeName)
{
    // The vector holds pointers, so the returned address stays valid while the list grows, until
    // DeleteLast removes the entry.
    FItems.push_back(std::make_unique<TLogMethod>(aMethodeName));
    return FItems.back().get();
}

void TLogMethods::DeleteLast()
{
    if (!FItems.empty())
        FItems.pop_back();
}

// ---- TLogger: set-up and files -----------------------------------------------

TLogger::TLogger() : LastLogTime(SystemTicks::TickCount())
{
}

TLogger::~TLogger()
{
    LogFile.close();
}

// May be called again to re-evaluate the trigger file, which is why an open log is closed first.
// Without the trigger file the logger stays inactive, and Write, SaveToFile and Text then do
// nothing.
void TLogger::CheckActive(const QString& aExistingFileName, const QString& aOwnLogfileName)
{
    ExistingFileName = aExistingFileName;
    OwnLogfileName = aOwnLogfileName;
    LogFile.close();
    if (!QFileInfo::exists(ExistingFileName)) {
        Active = false;
        return;
    }
    Active = true;
    if (ApplicationName.isEmpty())
        ApplicationName = ComputerUtils::GetComputerName();
    // The name becomes part of the log's file name, where Windows does not allow a colon.
    ApplicationName.remove(QLatin1Char(':'));

    if (FLogFileMode == LogFileModeFile) {
        BuildDatedFileName(DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd-hh-nn-ss"), Clock::Now()));
        QDir().mkpath(Path); // a failure shows when the file cannot be opened
    } else {
        FileName = !OwnLogfileName.isEmpty()
                       ? OwnLogfileName
                       : ExistingFileName + QLatin1Char('.') + ApplicationName + QStringLiteral(".txt");
    }
    FWithWriteToFile = LoggerUtils::ReadSaveToFileSwitch(ExistingFileName);
    // Must come last, because it uses the FileName set above.
    LoadFromFile();
}

// Puts the date in front of the file name but keeps the folder: "/logs/app.txt" with "2024-05-01"
// gives "/logs/2024-05-01_app.txt". Path and ShortFileName are stored separately because
// FileNameYesterday combines them with another date.
void TLogger::BuildDatedFileName(const QString& datePart)
{
    const QString configured = !OwnLogfileName.isEmpty()
                                   ? OwnLogfileName
                                   : ExistingFileName + QLatin1Char('.') + ApplicationName + QStringLiteral(".txt");
    const QFileInfo info(configured);
    Path = info.path();
    ShortFileName = info.fileName();
    DatePartFileName = datePart;
    FileName = WithoutTrailingSlash(Path) + QLatin1Char('/') + DatePartFileName + QLatin1Char('_') + ShortFileName;
}

void TLogger::OpenForAppend()
{
    LogFile.close();
    LogFile.setFileName(FileName);
    // Unbuffered: each line reaches the system at once, so a crash loses
    // nothing already written and a failing write is seen where it happens.
    if (!LogFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        LogError = LogErrorOpen;
}

// In file mode the log is only opened, since new lines go to its end. In list mode the earlier
// rows are read back, so that the next SaveToFile, which replaces the whole file, does not lose
// them.
void TLogger::LoadFromFile()
{
    if (FLogFileMode == LogFileModeFile) {
        OpenForAppend();
        return;
    }
    QFile file(FileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        LogError = LogErrorOpen;
        return;
    }
    QString text = CodePage::AnsiToUnicode(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Rows = text.split(QLatin1Char('\n'));
    // The line end after the last row makes split return one empty string too many; kept, it would
    // add a blank row at every start.
    if (!Rows.isEmpty() && Rows.last().isEmpty())
        Rows.removeLast();
}

void TLogger::SaveToFile()
{
    if (!Active)
        return;
    // The lines are already in the file in this mode, so saving only closes and reopens it for
    // appending. After an error it is left alone.
    if (FLogFileMode == LogFileModeFile) {
        if (LogError == LogErrorNone)
            OpenForAppend();
        return;
    }
    if (!FWithWriteToFile)
        return;
    QByteArray bytes;
    for (const QString& row : std::as_const(Rows))
        bytes += CodePage::UnicodeToAnsi(row) + LineEnd;
    QSaveFile file(FileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit(); // a failure leaves the previous file; the log goes on
    }
}

void TLogger::Done()
{
    if (!Active)
        return;
    // Has to precede clearing Active, because Write and SaveToFile return at once on an inactive
    // logger.
    Write(QStringLiteral("TLogger.Done..."));
    SaveToFile();
    if (FLogFileMode == LogFileModeFile && LogError == LogErrorNone)
        LogFile.close();
    Active = false;
}

QByteArray TLogger::ReadLogFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray TLogger::Text()
{
    if (!Active)
        return QByteArray();
    // Only a failed open yields nothing; after a failed write, the lines that did reach the file
    // can still be read.
    if (FLogFileMode == LogFileModeFile)
        return LogError == LogErrorOpen ? QByteArray() : ReadLogFile(FileName);
    QByteArray bytes;
    for (const QString& row : std::as_const(Rows))
        bytes += CodePage::UnicodeToAnsi(row) + LineEnd;
    return bytes;
}

QByteArray TLogger::TextYesterday()
{
    if (FLogFileMode != LogFileModeFile)
        return QByteArrayLiteral("Yesterday not avaible!");
    if (!Active || LogError == LogErrorOpen)
        return QByteArray();
    return ReadLogFile(FileNameYesterday());
}

// Must use the same day format as CreateNextLogFile, otherwise TextYesterday looks for a name that
// was never created. Clock::Today() counts in days, hence the minus one.
QString TLogger::FileNameYesterday() const
{
    return WithoutTrailingSlash(Path) + QLatin1Char('/') +
           DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd"), Clock::Today() - 1) + QLatin1Char('_') + ShortFileName;
}

void TLogger::CreateNextLogFile()
{
    if (FLogFileMode != LogFileModeFile)
        return;
    LogFile.close();
    BuildDatedFileName(DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd"), Clock::Now()));
    OpenForAppend();
}

// ---- TLogger: writing --------------------------------------------------------

QString TLogger::BuildLine(const QString& S) const
{
    // The leading number is the count of rows held at that moment, so it drops back after Write
    // has trimmed the list.
    QString line = QStringLiteral("%1").arg(Rows.size(), 5);
    line += QLatin1Char(';');
    if (FWithProcessMemorySize) {
        const qint64 bytes = ProcessUtils::GetProcessMemorySize();
        // A negative size counts as 0; 5242880 bytes appear as 5120 Kb, padded to eight
        // characters.
        line += QStringLiteral("%1 Kb").arg(bytes < 0 ? 0 : bytes / 1024, 8);
    }
    if (FWithClassAllocatedCounter)
        line += QStringLiteral(", %1 classes").arg(SpeicherManager ? SpeicherManager->GlobalAllocCounter : 0, 5);
    line += QLatin1Char(';');
    line += DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss-zzz"), Clock::Now());
    line += QLatin1Char(';') + ApplicationName;
    line += QLatin1Char(';') + ComputerUtils::GetWindowsUserName();
    line += QLatin1Char(';') + S;
    return line;
}

void TLogger::AppendToFile(const QByteArray& bytes)
{
    if (LogError != LogErrorNone)
        return;
    // A log that cannot be written must not take the program down with it:
    // the logger stops writing to the file and the program goes on.
    if (!LogFile.isOpen() || LogFile.write(bytes) != bytes.size())
        LogError = LogErrorWrite;
}

void TLogger::Write(const QString& S)
{
    if (!Active)
        return;
    if (FWithWriteToFile) {
        const QString line = BuildLine(S);
        if (FLogFileMode == LogFileModeStringList) {
            // Drops the oldest rows in one block down to TrimmedRows instead of one per call, so
            // the cost of shifting the list is paid rarely.
            if (Rows.size() > MaxRows)
                Rows.remove(0, Rows.size() - TrimmedRows);
            Rows.append(line);
        } else {
            AppendToFile(CodePage::UnicodeToAnsi(line) + LineEnd);
        }
    }
    // Unsigned difference: the tick count wrapping after 49.7 days does not
    // stop the periodic save.
    const quint32 now = SystemTicks::TickCount();
    // For example, from 0xFFFFFF00 to 0x00000100 the difference is 512 ticks, although the new
    // count is smaller.
    if (quint32(now - LastLogTime) > SaveInterval) {
        LastLogTime = now;
        SaveToFile();
    }
}

void TLogger::WriteWithLevel(const QString& S)
{
    if (Active)
        Write(Indent(FEnterLeaveLevel) + S);
}

void TLogger::WriteEmptyRow()
{
    if (!Active)
        return;
    if (FLogFileMode == LogFileModeStringList)
        Rows.append(QString());
    else
        AppendToFile(LineEnd);
}

void TLogger::WriteException(int Index, const QString& S)
{
    QString text = QStringLiteral("Exception ");
    // An index outside Stack, or no Stack at all, just leaves out the place; the message itself is
    // still written.
    if (Index >= 0 && Stack && Index < Stack->size())
        text += QStringLiteral(" in ") + Stack->at(Index) + QLatin1Char(' ');
    Write(text + S);
}

// ---- TLogger: method timing --------------------------------------------------

int TLogger::EnterMethode(const QString& S)
{
    if (!Active)
        return -1;
    FLogMethods.Add(S);
    Write(Indent(FEnterLeaveLevel) + S + QStringLiteral(" enter;"));
    ++FEnterLeaveLevel;
    return FLogMethods.Count() - 1;
}

QString TLogger::LeaveMethodeImpl(int Index)
{
    if (!Active)
        return QString();
    // Lowered before writing, so that the leave line gets the same indent as its enter line.
    --FEnterLeaveLevel;
    QString timeStr;
    if (Index >= 0 && Index < FLogMethods.Count()) {
        TLogMethod* method = FLogMethods.Item(Index);
        timeStr = method->TimeMeasure.GetTimeStr();
        Write(Indent(FEnterLeaveLevel) + method->MethodeName + QStringLiteral(" leave;") + timeStr);
        // Callers pair Enter and Leave, so the most recent entry is the one that ends.
        FLogMethods.DeleteLast();
    }
    // A blank row separates one outermost call from the next.
    if (FEnterLeaveLevel == 0)
        WriteEmptyRow();
    return timeStr;
}

void TLogger::LeaveMethode(int Index)
{
    LeaveMethodeImpl(Index);
}

QString TLogger::LeaveMethodeEx(int Index)
{
    return LeaveMethodeImpl(Index);
}

// ---- LoggerUtils -------------------------------------------------------------

namespace LoggerUtils {

namespace {
// Number as the ini reader takes it: decimal, or hexadecimal after "$" or "0x".
bool ParseInteger(const QString& text, qint64& value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    bool ok = false;
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else
        value = t.toLongLong(&ok, 10);
    if (negative)
        value = -value;
    return ok;
}
} // namespace

// Looks for SaveToFile in the [System] section, ignoring case; the first such key decides. Only a
// readable zero turns writing off: "SaveToFile=0" gives false, while a missing file, section or
// key, or a value that is no number, gives true.
bool ReadSaveToFileSwitch(const QString& triggerFileName)
{
    // The trigger file is written by hand; a few kilobytes are plenty.
    constexpr qint64 MaxTriggerSize = 64 * 1024;
    QFile file(triggerFileName);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QString text = CodePage::AnsiToUnicode(file.read(MaxTriggerSize));
    bool inSystem = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A heading without a closing bracket matches no section, so the keys below it are
            // skipped.
            inSystem = close > 0 && line.mid(1, close - 1).trimmed().compare(QStringLiteral("System"),
                                                                               Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSystem)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 ||
            line.left(equals).trimmed().compare(QStringLiteral("SaveToFile"), Qt::CaseInsensitive) != 0)
            continue;
        qint64 value = 0;
        if (!ParseInteger(line.mid(equals + 1), value))
            return true;
        return value != 0;
    }
    return true;
}

} // namespace LoggerUtils
