// The state records the service sends its operators.
#include "messaging/ServiceValuesUtils.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "platform/Folders.h"
#include "tests/messaging/RecordTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

using namespace RecordTestSupport;

TEST(ServiceValues, FilledFromOptionsProcessAndMachine)
{
    TScopedPracticeData data;
    ServiceOptions->SetServiceIP("192.168.1.2");
    ServiceOptions->SetServicePort(16000);
    ServiceOptions->SetInternetIP("203.0.113.9");
    TTempFolder folder;
    // The database folder is a process-wide setting, so the old value is kept here and put back on
    // the last line. The checks in between are EXPECT, which carry on after a failure; an ASSERT
    // would leave the function before the restore and later tests would see the temporary folder.
    const QString previous = FolderDefs::DatabaseFolder;
    FolderDefs::DatabaseFolder = folder.MakeFolder(QStringLiteral("Datenbank"));

    // The options and the folder have to be set before this call, which takes them over as they
    // are now. The argument comes back as ClientsConnected.
    ServiceValues->UpdateValues(3);
    EXPECT_EQ(ServiceValues->ServerIP, "192.168.1.2");
    EXPECT_EQ(ServiceValues->ServerPort, 16000);
    EXPECT_EQ(ServiceValues->ServerPasswort, ServiceOptions->ServicePasswort());
    EXPECT_EQ(ServiceValues->InternetIP, "203.0.113.9");
    EXPECT_EQ(ServiceValues->ExePath, Folders::ProgramFolder());
    EXPECT_FALSE(ServiceValues->ExePath.endsWith(QLatin1Char('/')));
    EXPECT_EQ(ServiceValues->DatabasePath, FolderDefs::DatabaseFolder);
    EXPECT_GT(ServiceValues->DiskSize, 0);
    EXPECT_GT(ServiceValues->MemorySize, 0);
    EXPECT_EQ(ServiceValues->ClientsConnected, 3);
    FolderDefs::DatabaseFolder = previous;
}

TEST(ServiceValues, DiskSizesBeyondFourGigabytesSurviveTheRecord)
{
    TServiceValues values;
    // 5 * 2^32 + 123 is 21474836603; a field of 32 bits would bring back just 123.
    values.DiskSize = (qint64(5) << 32) + 123;
    values.MemorySize = -1;
    values.ExePath = QStringLiteral("/opt/quorvex/Ω");
    TServiceValues back;
    ASSERT_TRUE(back.LoadFromString(values.SaveToString()));
    EXPECT_EQ(back.DiskSize, (qint64(5) << 32) + 123);
    EXPECT_EQ(back.MemorySize, -1);
    EXPECT_EQ(back.ExePath, QStringLiteral("/opt/quorvex/Ω"));
}

TEST(TagesProtokoll, TakesTheWholeTraceLog)
{
    TestSupport::TScopedProgramFolder program;
    ASSERT_TRUE(TestSupport::WriteFile(program.File(QStringLiteral("QuorvexSrv.exe.log")), QByteArray()));
    TLogger logger;
    logger.SetLogFileMode(LogFileModeStringList);
    logger.CheckActive(program.File(QStringLiteral("QuorvexSrv.exe.log")), QString());
    ASSERT_TRUE(logger.Active);
    logger.Write(QStringLiteral("Übertragung gestartet €"));
    // Update reads the global Logger, which here points at a local object. The old pointer returns
    // right after the call, before an ASSERT below could leave the function with Logger pointing
    // at a destroyed logger.
    TLogger* previous = Logger;
    Logger = &logger;

    TTagesProtokoll protokoll;
    protokoll.Update();
    Logger = previous;
    EXPECT_EQ(protokoll.Text, logger.Text());
    EXPECT_TRUE(protokoll.Text.contains(Ansi("Übertragung gestartet €")));

    TTagesProtokoll back;
    ASSERT_TRUE(back.LoadFromString(protokoll.SaveToString()));
    EXPECT_EQ(back.Text, protokoll.Text);
}
