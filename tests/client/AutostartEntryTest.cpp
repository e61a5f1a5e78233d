// The log-in autostart entry follows the option: it appears when the option
// is set, and switching the option off removes it.
#include "client/model/AutostartEntry.h"
#include "client/model/ClientStartUp.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/OptionsUtils.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(AutostartEntryTest, TheEntryAppearsAndDisappearsWithTheOption)
{
    TClientStartUp client;
    const TClientParts& parts = client.Parts();
    // The path is just written into the entry as text. Apply does not need a program to be there.
    TAutostartEntry autostart(parts, QStringLiteral("/opt/quorvex/Quorvex"));
    const QString entry = TAutostartEntry::EntryPath();
    ASSERT_EQ(QFileInfo(entry).fileName(), QStringLiteral("Quorvex.desktop"));
    EXPECT_EQ(QFileInfo(entry).path(), QDir::homePath() + QStringLiteral("/.config/autostart"));

    // Setting the option alone is not enough: Apply compares it with the entry on disk and creates
    // or removes the file.
    parts.Options->SetRunWithWindows(true);
    ASSERT_TRUE(autostart.Apply());
    const QByteArray text = TestSupport::ReadFile(entry);
    EXPECT_TRUE(text.contains("Name=Quorvex\n"));
    EXPECT_TRUE(text.contains("Comment=Quorvex starten\n"));
    EXPECT_TRUE(text.contains("Exec=/opt/quorvex/Quorvex\n"));

    // The settings page switches it off and announces the change.
    parts.Options->SetRunWithWindows(false);
    // Apply is not called here. The autostart object has to react to the announcement by itself,
    // so it must be alive when the event is sent.
    MyEventHandler->UpdateOptions(nullptr, false);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(autostart.Apply()) << "nothing to remove is no failure";

    parts.Options->SetRunWithWindows(true);
    MyEventHandler->UpdateOptions(nullptr, false);
    EXPECT_TRUE(QFileInfo::exists(entry));
    parts.Options->SetRunWithWindows(false);
    ASSERT_TRUE(autostart.Apply());
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST(AutostartEntryTest, AnEntryThatCannotBeWrittenOrRemovedIsReported)
{
    TClientStartUp client;
    const TClientParts& parts = client.Parts();
    TAutostartEntry autostart(parts, QStringLiteral("/opt/quorvex/Quorvex"));
    const QString entry = TAutostartEntry::EntryPath();
    const QString folder = QFileInfo(entry).path();
    // Set up before the first failing call, so that both errors are caught.
    TProtocolCapture protocol;

    // A file where the autostart folder belongs.
    QDir(folder).removeRecursively();
    // A plain file takes the folder's name, so neither the folder nor the entry inside it can be
    // created.
    ASSERT_TRUE(TestSupport::WriteFile(folder, "no folder"));
    parts.Options->SetRunWithWindows(true);
    EXPECT_FALSE(autostart.Apply());
    // Has to go before the next step, which needs a real folder of that name.
    ASSERT_TRUE(QFile::remove(folder));

    // A folder where the entry belongs.
    ASSERT_TRUE(QDir().mkpath(entry + QStringLiteral("/inside")));
    // The entry is now a folder with something in it, which cannot be removed like a file.
    parts.Options->SetRunWithWindows(false);
    EXPECT_FALSE(autostart.Apply());
    // Leaves the home folder as a later test needs it, with nothing blocking the entry.
    EXPECT_TRUE(QDir(folder).removeRecursively());

    // Exactly one error per failed call, in the order of the calls.
    EXPECT_EQ(protocol.Texts(ptError),
              (QStringList{QStringLiteral("Autostart-Verknüpfung für Quorvex kann nicht erstellt werden!"),
                           QStringLiteral("Autostart-Verknüpfung für Quorvex kann nicht entfernt werden!")}));
}

} // namespace
