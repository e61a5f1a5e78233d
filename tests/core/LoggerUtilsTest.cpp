/*
 * Checks the logger in both of its modes, one appending to a dated file and one keeping rows in
 * memory, and the stopwatch it uses for method times. A logger gets its name and mode first, then
 * CheckActive looks for the trigger file and settles the log file's name, and after that lines can
 * be written until Done. Clock, tick count and performance counter are global and are fixed by the
 * fixture, which makes names, time stamps and durations predictable. Each test using the fixture
 * works in its own program folder.
 */
#include "core/LoggerUtils.h"
#include "core/ComputerUtils.h"
#include "platform/Clock.h"
#include "platform/SystemTicks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>

using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

// The text part of a log line (after row, counters, time, name and user).
QString TextOf(const QString& line)
{
    // Takes everything from field 5 to the end, so semicolons inside the text survive, as in
    // "TA.Load...  enter;".
    return line.section(QLatin1Char(';'), 5);
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This moment appears in the dated file name and in each line's time stamp; DatedFile must
        // be changed along with it.
        Clock::SetFixed(TestSupport::DateTime(2024, 3, 5, 14, 7, 9, 123));
        SystemTicks::OverrideTickCount(1000);
        SystemTicks::OverridePerformanceCounter(0);
    }
    void TearDown() override
    {
        // The overrides are global and outlive the fixture, so without this later tests would run
        // with a stopped clock.
        Clock::ClearFixed();
        SystemTicks::OverrideTickCount(std::nullopt);
        SystemTicks::OverridePerformanceCounter(std::nullopt);
    }

    QString Trigger() const { return program.File(QStringLiteral("Quorvex.exe.log")); }
    QString ProtocolFolder() const { return program.File(QStringLiteral("data/Protocol")); }
    // The path handed to CheckActive. The logger writes to DatedFile instead, the same name with
    // date and time in front.
    QString Configured() const { return ProtocolFolder() + QStringLiteral("/Quorvex.exe.log.txt"); }
    QString DatedFile() const
    {
        return ProtocolFolder() + QStringLiteral("/2024-03-05-14-07-09_Quorvex.exe.log.txt");
    }

    // A logger set up as the programs do it, with the given trigger file content.
    std::unique_ptr<TLogger> Start(TLogFileMode mode, const QByteArray& trigger = QByteArray(),
                                   const QString& name = QStringLiteral("PC01"))
    {
        // These checks are EXPECT because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(WriteFile(Trigger(), trigger));
        auto logger = std::make_unique<TLogger>();
        // Name and mode must be set before CheckActive, which cleans the name and builds the file
        // name from it. In list mode the configured path is empty, and the file becomes the
        // trigger's name with ".PC01.txt" added.
        logger->ApplicationName = name;
        logger->SetLogFileMode(mode);
        logger->CheckActive(Trigger(), mode == LogFileModeFile ? Configured() : QString());
        EXPECT_TRUE(logger->Active);
        return logger;
    }

    TestSupport::TScopedProgramFolder program;
};

} // namespace

TEST_F(LoggerTest, WithoutTriggerNothingIsWritten)
{
    TLogger logger;
    logger.SetLogFileMode(LogFileModeFile);
    logger.CheckActive(Trigger(), Configured());
    EXPECT_FALSE(logger.Active);
    logger.Write(QStringLiteral("x"));
    logger.WriteEmptyRow();
    // Without an active logger the index is -1 and the level stays 0, so callers can keep their
    // enter and leave calls in place.
    EXPECT_EQ(logger.EnterMethode(QStringLiteral("T.M... ")), -1);
    EXPECT_EQ(logger.LeaveMethodeEx(0), QString());
    EXPECT_EQ(logger.EnterLeaveLevel(), 0);
    EXPECT_TRUE(logger.Text().isEmpty());
    logger.Done();
    // Not even the folder may be created when logging is off.
    EXPECT_FALSE(QFileInfo::exists(ProtocolFolder()));
    EXPECT_TRUE(logger.Rows.isEmpty());
}

TEST_F(LoggerTest, LineLayoutFollowsTheSwitches)
{
    // The user name comes from the real machine, so the expected line is built from it instead of
    // being written out.
    const QString user = ComputerUtils::GetWindowsUserName();
    ASSERT_FALSE(user.isEmpty());
    const QString tail =
        QStringLiteral("2024-03-05 14-07-09-123;PC01;") + user + QStringLiteral(";Hallo Welt");
    struct Case
    {
        bool memory;
        bool objects;
        int counter;
        const char* pattern; // between "row;" and ";time"
    };
    // The object count is set to a width of five after a comma and a space, so 42 has four spaces
    // before it. 123456 is wider than the field and is printed in full instead of being cut.
    const Case cases[] = {
        {true, true, 42, R"(([ \d]{8,}) Kb,    42 classes)"},
        {true, false, 42, R"(([ \d]{8,}) Kb)"},
        {false, true, 42, R"(,    42 classes)"},
        {false, true, 123456, R"(, 123456 classes)"},
        {false, false, 42, R"()"},
    };
    // The counter belongs to the whole process, and living objects count themselves in and out of
    // it. It is replaced just for the one Write and put back before the ASSERT, which could leave
    // the test.
    const int realCounter = SpeicherManager->GlobalAllocCounter;
    for (const Case& c : cases) {
        auto logger = Start(LogFileModeStringList);
        logger->SetWithProcessMemorySize(c.memory);
        logger->SetWithClassAllocatedCounter(c.objects);
        SpeicherManager->GlobalAllocCounter = c.counter;
        logger->Write(QStringLiteral("Hallo Welt"));
        SpeicherManager->GlobalAllocCounter = realCounter;
        ASSERT_EQ(logger->Rows.size(), 1);
        const QString line = logger->Rows.first();
        // Anchored at both ends, so an extra field would fail. The tail is escaped because a user
        // name may hold characters with a meaning in a pattern.
        const QRegularExpression re(QStringLiteral("^    0;") + QString::fromLatin1(c.pattern) +
                                    QStringLiteral(";") + QRegularExpression::escape(tail) +
                                    QStringLiteral("$"));
        const QRegularExpressionMatch m = re.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        if (c.memory && m.hasMatch()) {
            EXPECT_GT(m.captured(1).trimmed().toLongLong(), 0) << line.toStdString();
        }
    }
}

TEST_F(LoggerTest, FileModeAppendsDatedFileInTheSystemCodePage)
{
    auto logger = Start(LogFileModeFile);
    EXPECT_EQ(logger->FileName, DatedFile());
    EXPECT_EQ(logger->Path, ProtocolFolder());
    EXPECT_EQ(logger->ShortFileName, QStringLiteral("Quorvex.exe.log.txt"));
    logger->SetWithProcessMemorySize(false);
    logger->SetWithClassAllocatedCounter(false);
    logger->Write(QStringLiteral("Grüße"));
    logger->WriteEmptyRow();
    logger->Write(QStringLiteral("zwei"));

    const QByteArray content = ReadFile(DatedFile());
    const QList<QByteArray> lines = content.split('\n');
    // Three rows ending in a line feed split into four parts, the last one empty.
    ASSERT_EQ(lines.size(), 4) << content.toStdString();
    for (const QByteArray& line : {lines[0], lines[2]})
        EXPECT_TRUE(line.startsWith("    0;;2024-03-05 14-07-09-123;PC01;")) << line.toStdString();
    // The umlauts are single bytes here, not UTF-8. The literal is split before the "e", which
    // would otherwise be read as part of the hex escape.
    EXPECT_TRUE(lines[0].endsWith(";Gr\xFC\xDF"
                                  "e\r"));
    EXPECT_EQ(lines[1], "\r");
    EXPECT_TRUE(lines[2].endsWith(";zwei\r"));
    // File mode keeps no rows in memory. The row number therefore stays 0 on both lines, and Text
    // reads the file.
    EXPECT_TRUE(logger->Rows.isEmpty());
    EXPECT_EQ(logger->Text(), content);

    // Done writes one last line and then switches the logger off, so that line must still end the
    // file after the extra Write.
    logger->Done();
    EXPECT_FALSE(logger->Active);
    logger->Write(QStringLiteral("after"));
    const QByteArray done = ReadFile(DatedFile());
    EXPECT_TRUE(done.endsWith(";TLogger.Done...\r\n")) << done.toStdString();
    EXPECT_TRUE(logger->Text().isEmpty());
}

TEST_F(LoggerTest, TriggerCanSwitchLinesOffButNotEmptyRows)
{
    auto logger = Start(LogFileModeFile, "[System]\r\nSaveToFile=0\r\n");
    EXPECT_FALSE(logger->WithWriteToFile());
    logger->Write(QStringLiteral("not written"));
    logger->WriteEmptyRow();
    logger->Done();
    // The switch also holds back the closing line of Done; what remains is the one empty row.
    EXPECT_EQ(ReadFile(DatedFile()), QByteArray("\r\n"));
}

TEST(LoggerUtils, SaveToFileSwitchOfTheTriggerFile)
{
    struct Case
    {
        const char* content;
        bool expected;
    };
    // Writing is switched off just by a value that reads as zero in the System section, with "$0"
    // accepted as a hexadecimal zero. Case and spaces do not matter. Text that is no number, an
    // empty value or an entry in another section leaves it on.
    const Case cases[] = {
        {"", true},
        {"[System]\nSaveToFile=0\n", false},
        {"[System]\r\nSaveToFile=1\r\n", true},
        {"[system]\n savetofile = 0 \n", false},
        {"[System]\nSaveToFile=-3\n", true},
        {"[System]\nSaveToFile=$0\n", false},
        {"[System]\nSaveToFile=nein\n", true},
        {"[System]\nSaveToFile=\n", true},
        {"[Other]\nSaveToFile=0\n", true},
        {"[System]\nOther=0\n[Next]\nSaveToFile=0\n", true},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trigger"));
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(file, c.content));
        EXPECT_EQ(LoggerUtils::ReadSaveToFileSwitch(file), c.expected) << c.content;
    }
    EXPECT_TRUE(LoggerUtils::ReadSaveToFileSwitch(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(LoggerTest, ColonsOfTheComputerNameAreDropped)
{
    auto logger = Start(LogFileModeStringList, QByteArray(), QStringLiteral("PC:01:A"));
    // The name becomes part of a file name, where Windows does not allow a colon, and the cleaned
    // form is used in the lines too.
    EXPECT_EQ(logger->ApplicationName, QStringLiteral("PC01A"));
    EXPECT_EQ(logger->FileName, Trigger() + QStringLiteral(".PC01A.txt"));
    logger->Write(QStringLiteral("x"));
    EXPECT_EQ(logger->Rows.first().section(QLatin1Char(';'), 3, 3), QStringLiteral("PC01A"));

    TLogger fileLogger;
    fileLogger.ApplicationName = QStringLiteral("A:B");
    fileLogger.SetLogFileMode(LogFileModeFile);
    // Start would pass a configured path in file mode, so this logger is set up by hand. Without a
    // path the dated file goes beside the trigger and carries the computer name.
    fileLogger.CheckActive(Trigger(), QString());
    EXPECT_EQ(fileLogger.FileName,
              program.Path() + QStringLiteral("/2024-03-05-14-07-09_Quorvex.exe.log.AB.txt"));
    // Nothing has been written yet, so CheckActive itself creates the file.
    EXPECT_TRUE(QFileInfo::exists(fileLogger.FileName));
}

TEST_F(LoggerTest, StringListKeepsTheNewestRows)
{
    auto logger = Start(LogFileModeStringList);
    logger->SetWithProcessMemorySize(false);
    logger->SetWithClassAllocatedCounter(false);
    for (int i = 0; i < 5000; ++i)
        logger->Write(QString::number(i));
    logger->Write(QStringLiteral("5000")); // 5000 rows held: no trimming yet
    ASSERT_EQ(logger->Rows.size(), 5001);
    EXPECT_TRUE(logger->Rows.last().startsWith(QStringLiteral(" 5000;")));

    logger->Write(QStringLiteral("next"));
    // Trimming happens before the new row is added and only once more than 5000 are held. The 5001
    // rows lose their oldest 1001, numbers 0 to 1000, and 4000 plus the new one remain.
    ASSERT_EQ(logger->Rows.size(), 4001);
    // The row number is the count before trimming, so numbers go on rising here although the list
    // has become shorter.
    EXPECT_TRUE(logger->Rows.last().startsWith(QStringLiteral(" 5001;")))
        << logger->Rows.last().toStdString();
    EXPECT_EQ(TextOf(logger->Rows.first()), QStringLiteral("1001"));
    EXPECT_EQ(TextOf(logger->Rows.last()), QStringLiteral("next"));
}

TEST_F(LoggerTest, MethodsIndentByLevelAndEndWithAnEmptyRow)
{
    auto logger = Start(LogFileModeStringList);
    // EnterMethode returns the index of its timing entry, which the matching leave call has to
    // hand back.
    EXPECT_EQ(logger->EnterMethode(QStringLiteral("TA.Load... ")), 0);
    EXPECT_EQ(logger->EnterMethode(QStringLiteral("TB.Read... ")), 1);
    logger->WriteWithLevel(QStringLiteral("inside"));
    EXPECT_EQ(logger->EnterLeaveLevel(), 2);
    // The counter runs in nanoseconds. Both methods started at 0, so the inner one takes 0,25
    // seconds and the outer one, left at 1500000000, takes 1,50.
    SystemTicks::OverridePerformanceCounter(250000000);
    logger->LeaveMethode(1);
    SystemTicks::OverridePerformanceCounter(1500000000);
    EXPECT_EQ(logger->LeaveMethodeEx(0), QStringLiteral("1,50"));
    EXPECT_EQ(logger->EnterLeaveLevel(), 0);

    QStringList texts;
    for (const QString& row : std::as_const(logger->Rows))
        texts << (row.isEmpty() ? QString() : TextOf(row));
    // The indent is one space per open level: none for TA, one for TB and two for the line inside.
    // A leave line has the same indent as its enter line, and returning to level 0 adds the empty
    // row.
    EXPECT_EQ(texts, QStringList({QStringLiteral("TA.Load...  enter;"), QStringLiteral(" TB.Read...  enter;"),
                                  QStringLiteral("  inside"), QStringLiteral(" TB.Read...  leave;0,25"),
                                  QStringLiteral("TA.Load...  leave;1,50"), QString()}));
    EXPECT_TRUE(logger->Rows.last().isEmpty());
}

TEST_F(LoggerTest, LeaveRemovesTheNewestTimingWhateverTheIndex)
{
    auto logger = Start(LogFileModeStringList);
    logger->EnterMethode(QStringLiteral("A"));
    logger->EnterMethode(QStringLiteral("B"));
    const int rows = logger->Rows.size();

    logger->LeaveMethode(7); // names no entry: no line, but the level goes down
    EXPECT_EQ(logger->Rows.size(), rows);
    EXPECT_EQ(logger->EnterLeaveLevel(), 1);
    EXPECT_EQ(logger->LogMethods().Count(), 2);

    // The level was 2 and drops to 0 with this second call, so the line has no indent and an empty
    // row follows. The text names the given index, but the entry removed is the last one, so A is
    // still in the list.
    logger->LeaveMethode(0); // names A, ends the newest (B)
    EXPECT_EQ(TextOf(logger->Rows.at(rows)), QStringLiteral("A leave;0,00"));
    ASSERT_EQ(logger->LogMethods().Count(), 1);
    EXPECT_EQ(logger->LogMethods().Item(0)->MethodeName, QStringLiteral("A"));
    EXPECT_TRUE(logger->Rows.last().isEmpty());
}

TEST_F(LoggerTest, PeriodicSaveOnUnsignedTickDifference)
{
    struct Case
    {
        quint32 last;
        quint32 now;
        bool saves;
    };
    // A save needs more than 180000 ticks: 181000 - 1000 is exactly the limit and does not count,
    // one more does. From 0xFFFFFF00 the counter needs 256 ticks to wrap, so 180000 means 180256
    // have passed and 179000 means 179256. Signed or wider arithmetic would get these wrong.
    const Case cases[] = {
        {1000, 181000, false},
        {1000, 181001, true},
        {0xFFFFFF00u, 180000, true}, // the tick count wrapped meanwhile
        {0xFFFFFF00u, 179000, false},
    };
    for (const Case& c : cases) {
        // The file of an earlier case would be taken for a save in this one, and Start would load
        // its rows.
        QFile::remove(Trigger() + QStringLiteral(".PC01.txt"));
        auto logger = Start(LogFileModeStringList);
        logger->LastLogTime = c.last;
        SystemTicks::OverrideTickCount(c.now);
        logger->Write(QStringLiteral("x"));
        EXPECT_EQ(QFileInfo::exists(logger->FileName), c.saves) << c.last << " " << c.now;
        EXPECT_EQ(logger->LastLogTime, c.saves ? c.now : c.last);
    }
    // The clock runs also while lines are switched off.
    SystemTicks::OverrideTickCount(1000);
    auto quiet = Start(LogFileModeStringList, "[System]\nSaveToFile=0\n");
    SystemTicks::OverrideTickCount(1000 + 180001);
    quiet->Write(QStringLiteral("x"));
    // The time moves on although no line was kept, so switching lines off does not leave a save
    // permanently due.
    EXPECT_EQ(quiet->LastLogTime, 181001u);
    EXPECT_TRUE(quiet->Rows.isEmpty());
}

TEST_F(LoggerTest, StringListSavesAndLoadsTheWholeLog)
{
    auto logger = Start(LogFileModeStringList);
    logger->SetWithProcessMemorySize(false);
    logger->Write(QStringLiteral("Ä"));
    logger->WriteEmptyRow();
    logger->SaveToFile();
    const QByteArray saved = ReadFile(logger->FileName);
    // File and memory text must be identical, with one byte for the umlaut and a bare line end for
    // the empty row.
    EXPECT_EQ(saved, logger->Text());
    EXPECT_TRUE(saved.endsWith(";\xC4\r\n\r\n"));

    // The same trigger and name lead to the same file, so a new logger takes up the rows of the
    // one before.
    auto again = Start(LogFileModeStringList);
    EXPECT_EQ(again->Rows, logger->Rows);
    EXPECT_EQ(again->TextYesterday(), QByteArray("Yesterday not avaible!"));
}

TEST_F(LoggerTest, YesterdaysFileInFileMode)
{
    auto logger = Start(LogFileModeFile);
    // Yesterday's name has the date without a time, while a freshly started logger puts the time
    // into its name as well.
    EXPECT_EQ(logger->FileNameYesterday(),
              ProtocolFolder() + QStringLiteral("/2024-03-04_Quorvex.exe.log.txt"));
    EXPECT_TRUE(logger->TextYesterday().isEmpty());
    ASSERT_TRUE(WriteFile(logger->FileNameYesterday(), "gestern\r\n"));
    EXPECT_EQ(logger->TextYesterday(), QByteArray("gestern\r\n"));

    // Moving on to the next file uses the date alone. That is the form FileNameYesterday looks for
    // one day later.
    logger->CreateNextLogFile();
    EXPECT_EQ(logger->FileName, ProtocolFolder() + QStringLiteral("/2024-03-05_Quorvex.exe.log.txt"));
    logger->Write(QStringLiteral("heute"));
    EXPECT_TRUE(ReadFile(logger->FileName).endsWith(";heute\r\n"));
}

TEST_F(LoggerTest, FailingWritesStopTheFileButNotTheProgram)
{
    // The dated log file is a full disk.
    ASSERT_TRUE(QDir().mkpath(ProtocolFolder()));
    // On Linux /dev/full can be opened but refuses writes for lack of space, which separates a
    // write error from an open error. The folder has to exist before the link can be made.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), DatedFile()));
    auto logger = Start(LogFileModeFile);
    ASSERT_EQ(logger->LogError, TLogger::LogErrorNone);
    logger->Write(QStringLiteral("lost"));
    EXPECT_EQ(logger->LogError, TLogger::LogErrorWrite);
    // Indexes and levels go on working after the error, so the enter and leave calls of the
    // program stay balanced.
    EXPECT_EQ(logger->EnterMethode(QStringLiteral("A")), 0);
    logger->WriteEmptyRow();
    logger->LeaveMethode(0);
    EXPECT_EQ(logger->EnterLeaveLevel(), 0);
    logger->SaveToFile();
    logger->Done();
    EXPECT_FALSE(logger->Active);
}

TEST_F(LoggerTest, UnopenableFileIsRemembered)
{
    // A plain file stands where a folder is needed, so the log folder cannot be created, whatever
    // rights the user has.
    ASSERT_TRUE(WriteFile(program.File(QStringLiteral("blocker")), "a file, not a folder"));
    ASSERT_TRUE(WriteFile(Trigger(), QByteArray()));
    TLogger logger;
    logger.ApplicationName = QStringLiteral("PC01");
    logger.SetLogFileMode(LogFileModeFile);
    logger.CheckActive(Trigger(), program.File(QStringLiteral("blocker/Protocol/log.txt")));
    // The logger stays active in spite of the error; LogError is what tells that no file is behind
    // it.
    EXPECT_TRUE(logger.Active);
    EXPECT_EQ(logger.LogError, TLogger::LogErrorOpen);
    logger.Write(QStringLiteral("x"));
    EXPECT_TRUE(logger.Text().isEmpty());
    logger.Done();
    EXPECT_FALSE(logger.Active);
}

TEST(TimeMeasure, RoundsHalvesToEvenAndShowsTheDecimalComma)
{
    struct Case
    {
        qint64 elapsed; // nanoseconds
        qint64 seconds;
        const char* text;
    };
    // Seconds round halves to the even number: 0.5 gives 0, 1.5 and 2.5 both give 2, and 3.5 gives
    // 4. The text is rounded separately to two places, so 61.499 shows as "61,50" while the
    // seconds stay at 61.
    const Case cases[] = {
        {50000000, 0, "0,05"},   {500000000, 0, "0,50"},  {1500000000, 2, "1,50"},
        {2500000000, 2, "2,50"}, {3500000000, 4, "3,50"}, {61499000000, 61, "61,50"},
    };
    for (const Case& c : cases) {
        // The start is not zero, so a result that forgot to subtract it would be off.
        SystemTicks::OverridePerformanceCounter(1000);
        TTimeMeasure watch;
        EXPECT_EQ(watch.GetStartTime(), 1000);
        SystemTicks::OverridePerformanceCounter(1000 + c.elapsed);
        EXPECT_EQ(watch.GetSeconds(), c.seconds) << c.elapsed;
        EXPECT_EQ(watch.GetTimeStr(), QString::fromLatin1(c.text)) << c.elapsed;
        EXPECT_DOUBLE_EQ(watch.GetTime(), c.elapsed / 1e9);
    }
    // This test has no fixture to clear the override, so it does so itself.
    SystemTicks::OverridePerformanceCounter(std::nullopt);
}

TEST(TimeMeasure, CountsAsALiveObject)
{
    // Other objects may already be alive in the process, so the checks compare with these counts
    // instead of with zero.
    const int before = SpeicherManager->GlobalAllocCounter;
    const int specialBefore = SpeicherManager->GlobalSpecialAllocCounter;
    {
        TLogMethods methods;
        methods.Add(QStringLiteral("x"));
        EXPECT_EQ(SpeicherManager->GlobalAllocCounter, before + 1);
        EXPECT_EQ(SpeicherManager->GlobalSpecialAllocCounter, specialBefore + 2);
    }
    // Leaving the block destroys the list together with its entry, and both counters must return
    // to where they began; a higher value would mean something was not released.
    EXPECT_EQ(SpeicherManager->GlobalAllocCounter, before);
    EXPECT_EQ(SpeicherManager->GlobalSpecialAllocCounter, specialBefore);
}
