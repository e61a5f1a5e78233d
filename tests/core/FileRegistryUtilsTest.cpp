/*
 * Drives TFileRegistry and TMemIniFile against real files in a temporary folder and compares both
 * the values read back and the exact bytes written. The fixture points the global
 * FolderDefs::RegistryFolder at that folder and creates the shared RegistriesList. Stores opened
 * on one path work on one cached file in that list, a write changes only the cached file, and
 * SaveRegistriesList() puts changed files on disk. A test that wants to read from disk therefore
 * saves, calls Restart() to drop the cache and opens a new store. The MemIniFile tests need no
 * fixture and mostly feed text straight to SetText().
 */
#include "core/FileRegistryUtils.h"

#include "core/ComputerUtils.h"
#include "core/FolderDefs.h"
#include "core/StringsAndCharsUtils.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// A window as the client's forms look to the store.
class TFakeWindow : public TWindowPlacement
{
public:
    // The default name matters: a store without a form uses frmMain.Ini too, so a window made
    // without arguments and a null form lead to the same file.
    explicit TFakeWindow(QString name = QStringLiteral("frmMain")) : FName(std::move(name)) {}

    QString Name() const override { return FName; }
    int WindowState() const override { return State; }
    // Takes any number unless RefuseState is set. When the stored state 7 does not arrive in the
    // last placement test, it was therefore the store that held it back, not this window.
    bool SetWindowState(int Value) override
    {
        if (RefuseState)
            return false;
        State = Value;
        return true;
    }
    QRect Bounds() const override { return Rect; }
    // The count tells a window that was left alone from one that was set to the bounds it already
    // had, which Rect alone could not show.
    void SetBounds(const QRect& Value) override
    {
        Rect = Value;
        ++BoundsSet;
    }
    QSize PlacementArea() const override { return Area; }
    QSize DesktopSize() const override { return Desktop; }

    QString FName;
    int State = 0;
    bool RefuseState = false;
    QRect Rect{100, 100, 640, 480};
    // The default placement is worked out from this size. With border size 4 the margins are 1600
    // / 4 = 400 and 1200 / 4 = 300.
    QSize Area{1600, 1200};
    // Wider than Area but of the same height. The stored positions 5000 and 3000 in the desktop
    // test lie beyond its right and lower edge.
    QSize Desktop{1920, 1200};
    int BoundsSet = 0;
};

// Redirects process-wide state for one test at a time: the registry folder and the list of cached
// files. Both are put back in TearDown(), so no test sees the files or the cache of another.
class FileRegistryTest : public ::testing::Test
{
protected:
    TTempFolder folder;
    // Taken while the fixture is constructed, before SetUp() replaces the global, so TearDown()
    // can restore it even after a test has set the folder to NotSet.
    QString savedRegistry = FolderDefs::RegistryFolder;
    QString computer = ComputerUtils::GetComputerNameCached(true);

    void SetUp() override
    {
        // The name is a folder in each path that Local() builds. An empty one would give
        // "Registry//frmMain.Ini", and the tests would look in the wrong place.
        ASSERT_FALSE(computer.isEmpty());
        FolderDefs::RegistryFolder = folder.Path(QStringLiteral("Registry"));
        FileRegistryUtils::CreateRegistriesList();
    }
    void TearDown() override
    {
        FileRegistryUtils::FreeRegistriesList();
        FolderDefs::RegistryFolder = savedRegistry;
    }
    // A new run: the cached files are gone, only what was written remains.
    void Restart()
    {
        // Changes not yet saved are lost here, so a test calls SaveRegistriesList() first if it
        // wants them back. Stores opened before this call are not used again after it.
        FileRegistryUtils::FreeRegistriesList();
        FileRegistryUtils::CreateRegistriesList();
    }
    // Relative to the temporary folder, as Read(), Write(), Exists() and MakeFolder() take it; the
    // absolute path needs folder.Path() around it.
    QString Local(const QString& name) const { return QStringLiteral("Registry/") + computer + u'/' + name; }
};

// How the path is put together: an empty file name falls back to the form's name, or to frmMain
// without a form. A name without an extension gets ".Ini", while "liste.cfg" keeps its own. The
// local flag chooses the computer's folder over Global, and with withPath false the name is taken
// as the complete path.
TEST_F(FileRegistryTest, WhereTheFilesLie)
{
    TFakeWindow main, patient(QStringLiteral("frmEditPatient"));
    const struct
    {
        TWindowPlacement* form;
        bool local;
        QString file;
        bool withPath;
        QString path;
    } cases[] = {
        {&main, true, QString(), true, folder.Path(Local(QStringLiteral("frmMain.Ini")))},
        {&patient, true, QString(), true, folder.Path(Local(QStringLiteral("frmEditPatient.Ini")))},
        {&main, false, QString(), true, folder.Path(QStringLiteral("Registry/Global/frmMain.Ini"))},
        {nullptr, false, QString(), true, folder.Path(QStringLiteral("Registry/Global/frmMain.Ini"))},
        {&main, false, QStringLiteral("Ansicht"), true,
         folder.Path(QStringLiteral("Registry/Global/Ansicht.Ini"))},
        {nullptr, true, QStringLiteral("liste.cfg"), true, folder.Path(Local(QStringLiteral("liste.cfg")))},
        {nullptr, true, folder.Path(QStringLiteral("own/x.ini")), false,
         folder.Path(QStringLiteral("own/x.ini"))},
    };
    for (const auto& c : cases) {
        TFileRegistry store(c.form, c.local, false, c.file, -1, false, c.withPath);
        // Constructing a store opens nothing when it is not asked to load a window; the file is
        // opened by Open() or by the first read or write.
        EXPECT_FALSE(store.Active());
        ASSERT_TRUE(store.Open()) << c.path.toStdString();
        EXPECT_TRUE(store.Active());
        EXPECT_EQ(store.FilePath(), c.path);
        // Only a changed file is saved, so without this write the existence checks at the end
        // would fail.
        store.WriteBool(QStringLiteral("WasRunning"), true);
    }
    // The stores of the loop are gone by now. One save of the list still has to bring each of
    // their files to disk, including the one outside the registry folder.
    ASSERT_TRUE(TFileRegistry::SaveRegistriesList());
    for (const auto& c : cases)
        EXPECT_TRUE(QFile::exists(c.path)) << c.path.toStdString();
}

TEST_F(FileRegistryTest, TypedValuesComeBackAfterARestart)
{
    {
        TFileRegistry store(nullptr, true, false);
        // Blanks at both ends, a semicolon and an equals sign are the characters that could be
        // trimmed, taken for a comment or taken for the separator. Only the first "=" of a line
        // separates key and value.
        store.WriteString(QStringLiteral("Text"), QStringLiteral(" Grüße, auch ; und = "));
        store.WriteInteger(QStringLiteral("Zahl"), -42);
        store.WriteBool(QStringLiteral("WasRunning"), true);
        store.WriteFloat(QStringLiteral("Faktor"), 2.5);
        store.WriteDate(QStringLiteral("Tag"), TestSupport::DateTime(2024, 3, 14));
        // 30 December 1899 is day 0 of this date count, so the value is a bare fraction of a day:
        // 09:05:07 is 32707 / 86400, about 0.3786.
        store.WriteTime(QStringLiteral("Uhr"), TestSupport::DateTime(1899, 12, 30, 9, 5, 7));
        store.WriteDateTime(QStringLiteral("Zeitpunkt"), TestSupport::DateTime(2024, 3, 14, 9, 5, 7));
        // CR LF counts as one break and becomes one blank, so the text is stored as "a b c" and
        // not with two blanks after the a.
        store.WriteString(QStringLiteral("Mehrzeilig"), QStringLiteral("a\r\nb\nc"));
        ASSERT_TRUE(TFileRegistry::SaveRegistriesList());
    }
    // Checked as bytes before anything is read back, because a writer and a reader that share a
    // mistake would still agree with each other.
    const QByteArray file = folder.Read(Local(QStringLiteral("frmMain.Ini")));
    // UTF-8, with a decimal comma and day.month.year whatever the locale of the test machine. The
    // literal is split after \x9f because the following "e" is a hex digit and would become part
    // of the escape.
    EXPECT_TRUE(file.startsWith("[Default]\nText= Gr\xc3\xbc\xc3\x9f"
                                "e, auch ; und = \nZahl=-42\nWasRunning=1\n"
                                "Faktor=2,5\nTag=14.03.2024\nUhr=09:05:07\nZeitpunkt=14.03.2024 09:05:07\n"))
        << file.toStdString();
    // A line break inside a value cannot start a key of its own.
    EXPECT_TRUE(file.contains("Mehrzeilig=a b c\n"));

    Restart();
    TFileRegistry store(nullptr, true, false);
    // Keys are asked for in another case than they were written, and the blanks at both ends of
    // the value must survive the way through the file.
    EXPECT_EQ(store.ReadString(QStringLiteral("TEXT"), QString()), QStringLiteral(" Grüße, auch ; und = "));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("zahl"), 0), -42);
    EXPECT_TRUE(store.ReadBool(QStringLiteral("wasrunning"), false));
    EXPECT_EQ(store.ReadFloat(QStringLiteral("Faktor"), 0), 2.5);
    EXPECT_EQ(store.ReadDate(QStringLiteral("Tag"), 0), TestSupport::DateTime(2024, 3, 14));
    // Times are fractions of a day in floating point, so they are compared with a tolerance: 1e-9
    // of a day is less than a tenth of a millisecond.
    EXPECT_NEAR(store.ReadTime(QStringLiteral("Uhr"), 0), TestSupport::DateTime(1899, 12, 30, 9, 5, 7), 1e-9);
    EXPECT_NEAR(store.ReadDateTime(QStringLiteral("Zeitpunkt"), 0),
                TestSupport::DateTime(2024, 3, 14, 9, 5, 7), 1e-9);
    // "a b c" is no number, so the fallback decides.
    EXPECT_FALSE(store.ReadBool(QStringLiteral("Mehrzeilig"), false));
}

TEST_F(FileRegistryTest, UnreadableValuesGiveTheDefault)
{
    // The section is spelled in lower case and must still be found as Default. B2 stands there
    // twice: the first entry, 2, counts, and if the last one did, the key would read as false.
    folder.Write(
        Local(QStringLiteral("frmMain.Ini")),
        "; a comment\r\n[default]\r\nB2=2\r\nBm=-1\r\nB0=0\r\nBx=ja\r\nBe=\r\nF=1.5.5\r\nD=32.13.2024\r\n"
        "I= 7 \r\nB2=0\r\n");
    TFileRegistry store(nullptr, true, false);
    // Any number other than 0 is true, so 2 and -1 both are. Where a number decides, the fallback
    // is the opposite of the expected value; "ja", an empty value and a missing key return the
    // fallback, which Bx shows for both values.
    const struct
    {
        const char* key;
        bool fallback;
        bool value;
    } bools[] = {{"B2", false, true},  {"Bm", false, true}, {"B0", true, false},    {"Bx", true, true},
                 {"Bx", false, false}, {"Be", true, true},  {"Missing", true, true}};
    for (const auto& c : bools)
        EXPECT_EQ(store.ReadBool(QLatin1String(c.key), c.fallback), c.value) << c.key;
    // Text that is a number or date only in part is not read as far as it goes: 1.5.5 does not
    // become 1.5, and day 32 of month 13 does not roll over into a later date.
    EXPECT_EQ(store.ReadFloat(QStringLiteral("F"), 9.5), 9.5);
    EXPECT_EQ(store.ReadDate(QStringLiteral("D"), 3), 3);
    EXPECT_EQ(store.ReadDateTime(QStringLiteral("D"), 3), 3);
    // Blanks around a number are ignored, although a string read would keep them.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("I"), 0), 7);
}

TEST_F(FileRegistryTest, QuotedValuesAndStringLists)
{
    TFileRegistry store(nullptr, false, false);
    // The delimiter is taken off at either end, also when only one end has it. "'a'b'" holds
    // three, so just the opening one goes and "a'b'" remains. A null QChar leaves the text as
    // stored.
    const struct
    {
        const char* stored;
        QChar delimiter;
        const char* read;
    } strings[] = {
        {"'abc'", u'\'', "abc"}, {"'a'b'", u'\'', "a'b'"}, // a third delimiter keeps the closing one
        {"abc'", u'\'', "abc"},  {"'abc", u'\'', "abc"},   {"'abc'", QChar(), "'abc'"},
    };
    for (const auto& c : strings) {
        store.WriteString(QStringLiteral("S"), QLatin1String(c.stored));
        EXPECT_EQ(store.ReadString(QStringLiteral("S"), QString(), c.delimiter), QLatin1String(c.read))
            << c.stored;
    }

    // Each item is followed by a bar, the last one too. That keeps an empty list, stored as "",
    // apart from a list of one empty item, stored as "|".
    const struct
    {
        QStringList items;
        const char* text;
    } lists[] = {
        {{"a", "", "b"}, "a||b|"},
        {{}, ""},
        {{""}, "|"},
        {{"Übersicht"}, "Übersicht|"},
    };
    for (const auto& c : lists) {
        store.WriteStringList(QStringLiteral("L"), c.items);
        // An empty list leaves a key with an empty value. The read returns that empty text and not
        // "none", which is for a missing key.
        EXPECT_EQ(store.ReadString(QStringLiteral("L"), QStringLiteral("none")), QString::fromUtf8(c.text));
        // Filled beforehand to show that reading replaces the list's content and does not append
        // to it, also when the stored list is empty.
        QStringList read{QStringLiteral("old")};
        store.ReadStringList(QStringLiteral("L"), QString(), &read);
        EXPECT_EQ(read, c.items) << c.text;
    }
    // A null target is accepted and nothing is read.
    store.ReadStringList(QStringLiteral("L"), QString(), nullptr);
}

TEST_F(FileRegistryTest, StoresOfOnePathShareTheirFile)
{
    TFileRegistry first(nullptr, true, false);
    // Spelled in capitals, yet it must find the file of the first store: cached files are matched
    // by path ignoring case. Two cached copies of one file would overwrite each other's changes
    // when saved.
    TFileRegistry second(nullptr, true, false, QStringLiteral("FRMMAIN.INI"));
    first.WriteInteger(QStringLiteral("Zahl"), 5);
    EXPECT_EQ(second.ReadInteger(QStringLiteral("Zahl"), 0), 5);
    EXPECT_EQ(first.IniFile(), second.IniFile());
    EXPECT_EQ(RegistriesList->Count(), 1);

    // A store opened later keeps the first one's unsaved change.
    TFileRegistry third(nullptr, true, false);
    ASSERT_TRUE(third.Open());
    // One write so far gives a count of 1. Had opening read the file from disk again, the count
    // would be 0 and the value 5 lost.
    EXPECT_EQ(third.IniFile()->ChangeCount(), 1);
    ASSERT_TRUE(TFileRegistry::SaveRegistriesList());
    Restart();
    EXPECT_EQ(TFileRegistry(nullptr, true, false).ReadInteger(QStringLiteral("Zahl"), 0), 5);
}

TEST_F(FileRegistryTest, SavingWritesOnlyChangedFiles)
{
    TFileRegistry a(nullptr, true, false, QStringLiteral("A"));
    TFileRegistry b(nullptr, true, false, QStringLiteral("B"));
    TFileRegistry c(nullptr, true, false, QStringLiteral("C"));
    // A read opens the file and enters it in the list without marking it as changed. This way the
    // save that follows has three files to look at and none to write.
    a.ReadInteger(QStringLiteral("x"), 0);
    b.ReadInteger(QStringLiteral("x"), 0);
    c.ReadInteger(QStringLiteral("x"), 0);
    ASSERT_TRUE(TFileRegistry::SaveRegistriesList());
    EXPECT_FALSE(folder.Exists(Local(QStringLiteral("A.Ini")))); // reads change nothing

    a.WriteInteger(QStringLiteral("x"), 1);
    b.WriteInteger(QStringLiteral("x"), 2);
    c.WriteInteger(QStringLiteral("x"), 3);
    // B cannot be written: a folder stands where its file would go.
    folder.MakeFolder(Local(QStringLiteral("B.Ini")));
    TProtocolCapture protocol;
    // The failure of one file makes the result false but does not end the pass: C, opened after B,
    // is still written.
    EXPECT_FALSE(TFileRegistry::SaveRegistriesList());
    // One protocol entry for one failed file; the two that were written add none.
    ASSERT_EQ(protocol.Entries().size(), 1u);
    EXPECT_TRUE(
        protocol.Entries()[0].Text.startsWith(QStringLiteral("TFileRegistry.SaveRegistriesList... ")));
    // A successful write sets the count back to 0, so the next pass skips the file.
    EXPECT_EQ(a.IniFile()->ChangeCount(), 0);
    EXPECT_GT(b.IniFile()->ChangeCount(), 0); // kept for the next pass
    EXPECT_EQ(c.IniFile()->ChangeCount(), 0);
    EXPECT_EQ(folder.Read(Local(QStringLiteral("C.Ini"))), QByteArray("[Default]\nx=3\n"));
}

// Failing to open is not fatal to the caller: reads return the default passed in, writes report
// false, and saving the window does nothing.
TEST_F(FileRegistryTest, AStoreThatCannotOpenGivesDefaults)
{
    // A folder stands where the file would be read from.
    folder.MakeFolder(Local(QStringLiteral("frmMain.Ini")));
    TProtocolCapture protocol;
    TFileRegistry store(nullptr, true, false);
    EXPECT_FALSE(store.Open());
    EXPECT_FALSE(store.Active());
    EXPECT_EQ(store.ReadInteger(QStringLiteral("x"), 7), 7);
    // The write is refused and not kept in memory, so the caller learns at once that the value
    // will not be there later.
    EXPECT_FALSE(store.WriteInteger(QStringLiteral("x"), 1));
    EXPECT_EQ(store.IniFile(), nullptr);
    store.SaveWindow();
    EXPECT_FALSE(protocol.Entries().empty());
    // The file that failed to open has not joined the list, so a later save does not try to write
    // an empty file over what stands there.
    EXPECT_EQ(RegistriesList->Count(), 0);

    // Without a registry folder nothing opens either.
    FolderDefs::RegistryFolder = FolderDefs::NotSet;
    TFileRegistry lost(nullptr, false, false);
    EXPECT_FALSE(lost.Open());
    EXPECT_EQ(lost.ReadString(QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST_F(FileRegistryTest, WindowPlacement)
{
    TFakeWindow window;
    {
        // Nothing stored: the middle half of the area with border size 4.
        TFileRegistry store(&window, true, true, QString(), 4);
        // The window has been placed, but by the default. This tells the caller whether a stored
        // placement was found, not whether the window was moved.
        EXPECT_FALSE(store.WindowPosExist());
        // A margin of a quarter on each side: left 1600 / 4 = 400, top 1200 / 4 = 300, width 1600
        // - 2 * 400 = 800, height 1200 - 2 * 300 = 600.
        EXPECT_EQ(window.Rect, QRect(400, 300, 800, 600));
    }
    {
        // Border size 0 places nothing (and divides by nothing).
        TFakeWindow other;
        TFileRegistry store(&other, true, true, QString(), 0);
        EXPECT_EQ(other.Rect, QRect(100, 100, 640, 480));
    }
    // Saved while the state is 0, so these bounds go into the file. The second save, with state 2,
    // updates the state alone; otherwise the full-screen bounds would replace the size to which
    // the window should return.
    window.Rect = QRect(20, 30, 700, 500);
    TFileRegistry(&window, true, false).SaveWindow();
    window.State = 2;
    window.Rect = QRect(0, 0, 1920, 1200);
    TFileRegistry(&window, true, false).SaveWindow(); // maximised: the normal bounds stay
    ASSERT_TRUE(TFileRegistry::SaveRegistriesList());
    Restart();

    TFakeWindow again;
    TFileRegistry store(&again, true, true, QString(), 4);
    EXPECT_TRUE(store.WindowPosExist());
    EXPECT_EQ(again.State, 2);
    // For a maximised window only the state is applied. The stored normal bounds stay in the file
    // and are not set.
    EXPECT_EQ(again.BoundsSet, 0);
    const TMemIniFileEx* ini = store.IniFile();
    const QString section = QStringLiteral("WindowPos");
    // 20 and 500 come from the first save; the second would have left 0 and 1200.
    EXPECT_EQ(ini->ReadString(section, QStringLiteral("Left"), QString()), QStringLiteral("20"));
    EXPECT_EQ(ini->ReadString(section, QStringLiteral("Height"), QString()), QStringLiteral("500"));

    // Back to normal: the stored normal bounds come back.
    store.IniFile()->WriteString(section, QStringLiteral("WindowState"), QStringLiteral("0"));
    again.State = 0;
    // The state was changed in the cached file only, without a save: loading a window reads the
    // cache, not the disk.
    store.LoadWindow();
    EXPECT_EQ(again.Rect, QRect(20, 30, 700, 500));
}

// Each axis is judged by itself, and only a window wholly outside is moved, to position 1. Left
// -400 with width 300 ends at -100 and is moved; top -20 with height 200 still reaches down to 180
// and stays. Width and height are kept.
TEST_F(FileRegistryTest, WindowsArePulledBackOntoTheDesktop)
{
    const struct
    {
        const char* stored;
        QRect expected;
    } cases[] = {
        {"Left=5000\nTop=10\nWidth=300\nHeight=200\n", QRect(1, 10, 300, 200)},
        {"Left=10\nTop=3000\nWidth=300\nHeight=200\n", QRect(10, 1, 300, 200)},
        {"Left=-400\nTop=-20\nWidth=300\nHeight=200\n", QRect(1, -20, 300, 200)},
        {"Left=10\nTop=-300\nWidth=300\nHeight=200\n", QRect(10, 1, 300, 200)},
        // All four 1: nothing stored, so the default placement.
        {"Left=1\nTop=1\nWidth=1\nHeight=1\n", QRect(400, 300, 800, 600)},
    };
    for (const auto& c : cases) {
        // Needed before the file is replaced: with the previous round's file still cached, the
        // store would not read the new text.
        Restart();
        // WindowPosExist is 1 in each case, also in the last one. There, the four values of 1
        // alone must make the store fall back to the default placement.
        folder.Write(Local(QStringLiteral("frmMain.Ini")),
                     QByteArray("[WindowPos]\nWindowPosExist=1\nWindowState=0\n") + c.stored);
        TFakeWindow window;
        TFileRegistry store(&window, true, true, QString(), 4);
        EXPECT_EQ(window.Rect, c.expected) << c.stored;
    }

    // A state that cannot be applied beeps; loading goes on.
    Restart();
    // Only Left is given beside the invalid state, so the left edge shows whether loading went on
    // after the state was refused.
    folder.Write(Local(QStringLiteral("frmMain.Ini")),
                 "[WindowPos]\nWindowPosExist=1\nWindowState=7\nLeft=5\n");
    int beeps = 0;
    // The handler holds a reference to the local counter. It is taken away right after the
    // constructor, which does the loading, so that no later beep can call it once the counter is
    // gone.
    StringsAndCharsUtils::SetBeepHandler([&] { ++beeps; });
    TFakeWindow window;
    TFileRegistry store(&window, true, true);
    StringsAndCharsUtils::SetBeepHandler(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(window.State, 0);
    EXPECT_EQ(window.Rect.left(), 5);
}

// Builds a layout with a fixed name and four columns. The name is the prefix of the layout's keys
// in the file, so the saved and the loaded layout must share it, and both must have the same
// number of columns.
TTreeLayout DemoLayout()
{
    TTreeLayout tv;
    tv.Name = QStringLiteral("TvSendJobs");
    for (int i = 0; i < 4; ++i) {
        TTreeColumn column;
        column.Caption = QStringLiteral("Spalte %1").arg(i);
        tv.Columns.push_back(column);
    }
    return tv;
}

// Saves a layout whose values differ from the defaults, loads it into a new one after a restart
// and compares field by field. A field that was not stored would come back with its default and be
// noticed.
TEST_F(FileRegistryTest, ListLayoutRoundTrip)
{
    TTreeLayout saved = DemoLayout();
    saved.DefaultText = QStringLiteral("-");
    saved.DirectInput = true;
    saved.Columns[0].Width = 120;
    // Columns 1 and 3 change places, which keeps the positions a valid order: 0, 3, 2, 1.
    saved.Columns[1].Position = 3;
    saved.Columns[3].Position = 1;
    saved.Columns[2].Set(coVisible, false);
    saved.SortColumn = 2;
    saved.SortDirection = 1;
    saved.LastSubSortColumnsIndex = 1;
    saved.Indent = 12;
    saved.ShowBackground = false;
    // Two sets of different length, two items and one, so a mix-up of the set count and the item
    // count would show.
    saved.SubSortColumnsRegistry = {{{1, 0, 2, 1}, {3, 1, 2, 1}}, {{0, 1, 0, 1}}};
    saved.FixedColumn = true;
    saved.BackgroundFilename = QStringLiteral("/bilder/hintergrund.png");
    saved.ShowIcons = false;
    saved.FocusedColumn = 2;
    saved.FocusedRow = 17;
    saved.Font = {QStringLiteral("Noto Sans"), 11, 3, 0xFF102030};
    saved.HeaderFont = {QStringLiteral("Noto Sans Mono"), 10, 1, 0};
    saved.HeaderHeight = 30;
    TFileRegistry(nullptr, true, false).SaveVirtualStringTreeEx(&saved);
    ASSERT_TRUE(TFileRegistry::SaveRegistriesList());
    Restart();

    TTreeLayout loaded = DemoLayout();
    TFileRegistry store(nullptr, true, false);
    // No column or row has the number -5, so a value still standing there would mean the load did
    // not set it.
    int lastColumn = -5, lastRow = -5;
    // The widths passed in are defaults for columns without a stored one. Column 1 was saved with
    // the 50 it was built with and must come back as 50, not as 90.
    store.LoadVirtualStringTree(&loaded, {100, 90, 80, 70}, lastColumn, lastRow);
    // Fonts and the header height are asked for here by a call of their own, after the layout
    // itself.
    store.LoadVirtualStringTreeFonts(&loaded);
    EXPECT_EQ(lastColumn, 2);
    EXPECT_EQ(lastRow, 17);
    EXPECT_EQ(loaded.DefaultText, QStringLiteral("-"));
    EXPECT_TRUE(loaded.DirectInput);
    EXPECT_FALSE(loaded.IncrementalSearchAll);
    EXPECT_FALSE(loaded.AutoSort);
    EXPECT_TRUE(loaded.UseExplorerTheme);
    EXPECT_TRUE(loaded.DblClickResize);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.Columns[std::size_t(i)].Width, saved.Columns[std::size_t(i)].Width) << i;
        EXPECT_EQ(loaded.Columns[std::size_t(i)].Position, saved.Columns[std::size_t(i)].Position) << i;
        EXPECT_EQ(loaded.Columns[std::size_t(i)].Has(coVisible), i != 2) << i;
    }
    // FixedColumn is carried over to the columns as an option: the first one gets coFixed and its
    // neighbour does not.
    EXPECT_TRUE(loaded.Columns[0].Has(coFixed));
    EXPECT_FALSE(loaded.Columns[1].Has(coFixed));
    EXPECT_EQ(loaded.SortColumn, 2);
    EXPECT_EQ(loaded.SortDirection, 1);
    EXPECT_EQ(loaded.LastSubSortColumnsIndex, 1);
    EXPECT_EQ(loaded.Indent, 12);
    EXPECT_FALSE(loaded.ShowBackground);
    EXPECT_EQ(loaded.SubSortColumnsRegistry, saved.SubSortColumnsRegistry);
    EXPECT_TRUE(loaded.FixedColumn);
    EXPECT_EQ(loaded.BackgroundFilename, saved.BackgroundFilename);
    EXPECT_FALSE(loaded.ShowIcons);
    EXPECT_EQ(loaded.Font.Name, QStringLiteral("Noto Sans"));
    EXPECT_EQ(loaded.Font.Size, 11);
    EXPECT_EQ(loaded.Font.Style, 3);
    EXPECT_EQ(loaded.Font.Color, 0xFF102030u);
    EXPECT_EQ(loaded.HeaderFont.Name, QStringLiteral("Noto Sans Mono"));
    EXPECT_EQ(loaded.HeaderHeight, 30);

    // A fresh store's defaults, and only as many own columns as given.
    Restart();
    folder.Write(Local(QStringLiteral("frmMain.Ini")), "[Default]\n");
    TTreeLayout fresh = DemoLayout();
    // Two widths are given for four columns, so only the first two are read. Column 2 keeps the
    // width 50 it was constructed with.
    TFileRegistry(nullptr, true, false).LoadVirtualStringTree(&fresh, {33, 44});
    EXPECT_EQ(fresh.Columns[0].Width, 33);
    EXPECT_EQ(fresh.Columns[1].Width, 44);
    EXPECT_EQ(fresh.Columns[2].Width, 50); // not read
    EXPECT_EQ(fresh.Columns[1].Position, 1);
    EXPECT_EQ(fresh.DefaultText, QStringLiteral("0"));
    EXPECT_EQ(fresh.DefaultNodeHeight, 23);
    // -1 stands for no sort column, since 0 is a valid index.
    EXPECT_EQ(fresh.SortColumn, -1);
    TFileRegistry(nullptr, true, false).LoadVirtualStringTree(nullptr, {1});
}

TEST_F(FileRegistryTest, HostileLayoutsAreBounded)
{
    // Counts and indices from the file are checked before use. The two counts are cut to
    // MaxSortSubsets and MaxSortSubsetItems; taken literally, they would ask for two billion
    // entries. Column 99 of four becomes -1 and the unknown direction 5 becomes 0.
    folder.Write(Local(QStringLiteral("frmMain.Ini")),
                 "[Default]\nTvX.SortSubsetCount=2000000000\nTvX.SortSubsetItemsCount[0]=2000000000\n"
                 "TvX.Header.SortColumn=99\nTvX.Header.SortDirection=5\n");
    TTreeLayout tv = DemoLayout();
    tv.Name = QStringLiteral("TvX");
    TFileRegistry(nullptr, true, false).LoadVirtualStringTree(&tv, {});
    EXPECT_EQ(tv.SubSortColumnsRegistry.size(), std::size_t(TFileRegistry::MaxSortSubsets));
    EXPECT_EQ(tv.SubSortColumnsRegistry[0].size(), std::size_t(TFileRegistry::MaxSortSubsetItems));
    EXPECT_EQ(tv.SortColumn, -1);
    EXPECT_EQ(tv.SortDirection, 0);
}

// The store cannot know this class, which exists only here, and reaches the three flags by
// property name. MEMBER ties each property to a field, so the test can set and check the fields
// directly. Because the Q_OBJECT class stands in a .cpp file, the .moc file must be included at
// the end.
class TActionEx : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool CanShowInBottomBar MEMBER CanShow)
    Q_PROPERTY(bool DefaultShowInBottomBar MEMBER DefaultShow)
    Q_PROPERTY(bool ShowInBottomBar MEMBER Show)

public:
    // The form passed as parent owns the action and deletes it; it is also the way the store finds
    // its actions.
    TActionEx(QObject* parent, const char* name, bool canShow, bool defaultShow) : QObject(parent)
    {
        setObjectName(QLatin1String(name));
        CanShow = canShow;
        DefaultShow = defaultShow;
    }
    bool CanShow = false;
    bool DefaultShow = false;
    bool Show = false;
};

// Only actions that can be shown and have a name take part. The name is the key in the file, so an
// unnamed action has nowhere to be stored.
TEST_F(FileRegistryTest, BottomBarActions)
{
    QObject form;
    auto* send = new TActionEx(&form, "actSenden", true, true);
    auto* print = new TActionEx(&form, "actDrucken", true, false);
    auto* hidden = new TActionEx(&form, "actIntern", false, true);
    auto* unnamed = new TActionEx(&form, "", true, true);
    // A child without the three properties: it must be passed over and must not get a key.
    auto* plain = new QObject(&form);
    plain->setObjectName(QStringLiteral("actPlain"));

    TFileRegistry store(nullptr, true, false);
    // Nothing is stored yet, so each action gets its own default. actIntern stays hidden although
    // its default is true, because it cannot be shown in the bar.
    store.ReadBottomBarActions(&form);
    EXPECT_TRUE(send->Show); // the defaults
    EXPECT_FALSE(print->Show);
    EXPECT_FALSE(hidden->Show);
    EXPECT_FALSE(unnamed->Show);

    send->Show = false;
    print->Show = true;
    hidden->Show = true;
    store.WriteBottomBarActions(&form);
    // Exactly two keys, in the order of the form's children. actIntern has Show set by now and is
    // left out all the same.
    EXPECT_EQ(store.IniFile()->Keys(QStringLiteral("Default")),
              QStringList({QStringLiteral("actSenden"), QStringLiteral("actDrucken")}));
    // Both are set so that the read has something to undo: actSenden was stored as hidden and must
    // go back to false.
    send->Show = print->Show = true;
    store.ReadBottomBarActions(&form);
    EXPECT_FALSE(send->Show);
    EXPECT_TRUE(print->Show);
    store.ReadBottomBarActions(nullptr);
}

TEST_F(FileRegistryTest, SwitchingBetweenCommonAndComputerFiles)
{
    folder.Write(Local(QStringLiteral("frmMain.Ini")), "[Default]\nx=1\n");
    folder.Write(QStringLiteral("Registry/Global/frmMain.Ini"), "[Default]\nx=2\n");
    folder.Write(QStringLiteral("Registry/Global/Other.Ini"), "[Default]\ny=3\n");
    // True carries the computer's files over to the common folder, replacing the one of the same
    // name: x=1 takes the place of x=2. False goes the other way, and Other.Ini, which only Global
    // had, arrives in the computer's folder.
    TFileRegistry::SwitchIniFiles(true);
    EXPECT_EQ(folder.Read(QStringLiteral("Registry/Global/frmMain.Ini")), QByteArray("[Default]\nx=1\n"));
    TFileRegistry::SwitchIniFiles(false);
    EXPECT_EQ(folder.Read(Local(QStringLiteral("Other.Ini"))), QByteArray("[Default]\ny=3\n"));
}

TEST(MemIniFile, ReadsWhatOthersWrote)
{
    TTempFolder folder;
    // The system code page, CR LF, blanks, comments, a key before any section
    // and a repeated key (the first counts).
    const QString path = folder.Write(QStringLiteral("x.Ini"), "orphan=1\r\n  [ Eins ]  \r\n; note\r\n"
                                                               "  Name = Gr\xfc\xdf"
                                                               "e  \r\nname=zwei\r\n\r\n[ZWEI]\r\nk=v\r\n"
                                                               "kein Wert\r\n");
    TMemIniFile ini(path);
    EXPECT_TRUE(ini.ReadError().isEmpty());
    // Blanks around the brackets and inside them are dropped, while the spelling of the name is
    // kept.
    EXPECT_EQ(ini.Sections(), QStringList({QStringLiteral("Eins"), QStringLiteral("ZWEI")}));
    // Blanks around the key go, those after the "=" belong to the value, trailing ones too. The
    // bytes \xfc\xdf are not valid UTF-8, so they must be read in the system code page.
    EXPECT_EQ(ini.ReadString(QStringLiteral("eins"), QStringLiteral("NAME"), QString()),
              QStringLiteral(" Grüße  "));
    EXPECT_EQ(ini.ReadString(QStringLiteral("zwei"), QStringLiteral("K"), QString()), QStringLiteral("v"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Eins"), QStringLiteral("orphan")));
    // "kein Wert" has no "=" and is therefore no key.
    EXPECT_EQ(ini.Keys(QStringLiteral("Zwei")), QStringList{QStringLiteral("k")});

    // Line breaks in a section, key or value become blanks, so what is written stays one line. The
    // text is then read by a second object, since only reading it again shows whether a [Hack]
    // section came into being.
    ini.WriteString(QStringLiteral("Neu\n[Hack]"), QStringLiteral("k"), QStringLiteral("v"));
    ini.WriteString(QStringLiteral("eins"), QStringLiteral("x\nk2"), QStringLiteral("1\n[Hack]\nk3=2"));
    TMemIniFile copy{QString()};
    copy.SetText(ini.Text());
    EXPECT_FALSE(copy.SectionExists(QStringLiteral("Hack")));
    EXPECT_EQ(copy.Sections().size(), 3);
    EXPECT_EQ(copy.ReadString(QStringLiteral("eins"), QStringLiteral("x k2"), QString()),
              QStringLiteral("1 [Hack] k3=2"));

    ini.DeleteKey(QStringLiteral("EINS"), QStringLiteral("name"));
    ini.EraseSection(QStringLiteral("zwei"));
    // The erased section leaves no blank lines behind. In "[Neu [Hack]]" the name runs to the last
    // bracket, not to the first.
    EXPECT_EQ(ini.Text(), QStringLiteral("[Eins]\nx k2=1 [Hack] k3=2\n\n[Neu [Hack]]\nk=v\n"));

    // A file that is not one (too large to be ours, or not a file) is refused.
    const QString dir = folder.MakeFolder(QStringLiteral("dir.Ini"));
    // A folder can be had without special rights on any system, which makes it a simple case of
    // something that is not a readable file.
    EXPECT_FALSE(TMemIniFile(dir).ReadError().isEmpty());
}

// Sections and keys are found by an index; it must match exactly the names
// that compare equal ignoring case, also past ASCII, and stay right when
// names are deleted before others.
TEST(MemIniFile, NamesMatchAsTheyCompareIgnoringCase)
{
    // Kelvin sign and long s fold to the plain letters k and s, and U+10400 and U+10428 are one
    // letter in two cases. "STRASSE" does not match, as a comparison letter by letter does not
    // turn one sharp s into two; U+10401 is another letter.
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("Name"), QStringLiteral("nAME")},
        {QStringLiteral("Gr\u00FC\u00DFe"), QStringLiteral("GR\u00DC\u00DFE")},
        {QStringLiteral("stra\u00DFe"), QStringLiteral("STRASSE")},
        {QStringLiteral("k"), QStringLiteral("\u212A")},              // Kelvin sign
        {QStringLiteral("s"), QStringLiteral("\u017F")},              // long s
        {QStringLiteral("\U00010400"), QStringLiteral("\U00010428")}, // a letter outside the BMP
        {QStringLiteral("\U00010400"), QStringLiteral("\U00010401")},
    };
    for (const auto& [written, asked] : pairs) {
        // The expected answer comes from Qt's own comparison, so the index is held to that rule
        // and not to a list kept by hand.
        const bool same = written.compare(asked, Qt::CaseInsensitive) == 0;
        TMemIniFile ini{QString()};
        ini.SetText(u'[' + written + QStringLiteral("]\n") + written + QStringLiteral("=1\n"));
        EXPECT_EQ(ini.SectionExists(asked), same) << asked.toStdString();
        EXPECT_EQ(ini.ValueExists(written, asked), same) << asked.toStdString();
        // Writing under the other spelling shows what a lookup decides: a match replaces the value
        // in the one section, no match adds a second section and leaves the first value at 1.
        ini.WriteString(asked, asked, QStringLiteral("2"));
        EXPECT_EQ(ini.Sections().size(), same ? 1 : 2) << asked.toStdString();
        EXPECT_EQ(ini.ReadString(written, written, QString()),
                  same ? QStringLiteral("2") : QStringLiteral("1"));
    }

    TMemIniFile ini{QString()};
    ini.SetText(QStringLiteral("[A]\nk1=1\nk2=2\nK1=3\nk3=4\n[B]\nx=5\n[C]\ny=6\n"));
    // K1=3 equals k1 ignoring case, so it is neither listed nor counted as a key of its own.
    EXPECT_EQ(ini.Keys(QStringLiteral("a")), QStringList({"k1", "k2", "k3"}));
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("K1"));
    // Deleting k1 must not bring the repeated K1=3 to light.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("k1")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("k3"), QString()), QStringLiteral("4"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("7"));
    // A key written after its deletion is a new one and goes to the end, not back to its old
    // place.
    EXPECT_EQ(ini.Keys(QStringLiteral("A")), QStringList({"k2", "k3", "k1"}));
    ini.EraseSection(QStringLiteral("b"));
    // With B gone, C moves up by one; an index still holding the old position would miss it.
    EXPECT_EQ(ini.ReadString(QStringLiteral("c"), QStringLiteral("Y"), QString()), QStringLiteral("6"));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("8"));
    EXPECT_EQ(ini.Text(), QStringLiteral("[A]\nk2=2\nk3=4\nk1=7\n\n[C]\ny=6\n\n[B]\nx=8\n"));
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
}

// The index grows in steps and is rebuilt when a name goes: every name is
// found in any case at any size, and a deleted one is no longer found.
TEST(MemIniFile, ManyNamesStayFoundAsTheIndexGrowsAndShrinks)
{
    QString text = QStringLiteral("[S]\n");
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("Key%1=%1\n").arg(i);
    TMemIniFile ini{QString()};
    ini.SetText(text);
    // Deletes 0, 7, 14 and so on up to 2996, which makes 429 keys, and leaves gaps throughout the
    // index rather than at one end.
    for (int i = 0; i < 3000; i += 7)
        ini.DeleteKey(QStringLiteral("s"), QStringLiteral("KEY%1").arg(i));
    for (int i = 0; i < 3000; ++i) {
        const QString value =
            ini.ReadString(QStringLiteral("S"), QStringLiteral("kEy%1").arg(i), QStringLiteral("-"));
        ASSERT_EQ(value, i % 7 == 0 ? QStringLiteral("-") : QString::number(i)) << i;
    }
    EXPECT_EQ(ini.Keys(QStringLiteral("S")).size(), 3000 - 429);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("key0"), QStringLiteral("new"));
    EXPECT_EQ(ini.Keys(QStringLiteral("S")).last(), QStringLiteral("key0"));
}

// A section is sized ahead for the lines up to the next header; one that
// comes back again and again grows its index with the keys it already holds:
// each key is found, the first of two equal keys counts, the order is kept.
TEST(MemIniFile, SectionsThatComeBackKeepTheirKeys)
{
    QString text;
    QStringList expectedA;
    for (int round = 0; round < 300; ++round) {
        // K%2 repeats a key that has been read already, since round / 2 is at most round: round 5
        // adds k5 and then K2 once more. Each "again" must lose to the earlier value, so only the
        // k keys are expected, in order of rounds.
        text += QStringLiteral("[A]\nk%1=a%1\nK%2=again\n  [B]\nj%1=b%1\n").arg(round).arg(round / 2);
        expectedA << QStringLiteral("k%1").arg(round);
    }
    TMemIniFile ini{QString()};
    ini.SetText(text);
    EXPECT_EQ(ini.Sections(), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(ini.Keys(QStringLiteral("a")), expectedA);
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("K%1").arg(round), QString()),
                  QStringLiteral("a%1").arg(round))
            << round;
        ASSERT_EQ(ini.ReadString(QStringLiteral("b"), QStringLiteral("J%1").arg(round), QString()),
                  QStringLiteral("b%1").arg(round))
            << round;
    }
    EXPECT_EQ(ini.Keys(QStringLiteral("B")).size(), 300);
}

// Each of CR LF, CR and LF ends a line, a last line needs no end, and a
// line of blanks between entries is no entry.
TEST(MemIniFile, ReadsLinesEndedByAnyLineBreak)
{
    // The same two entries with LF, CR LF without a last line end, CR with a line of blank and tab
    // between, and a mixture in which "\n\r" counts as two line ends.
    const QString texts[] = {
        QStringLiteral("[A]\nk=1\nj= 2 \n"),
        QStringLiteral("[A]\r\nk=1\r\nj= 2 "),
        QStringLiteral("[A]\rk=1\r \t\rj= 2 \r"),
        QStringLiteral("\n\r[A]\n\rk=1\r\n\r\nj= 2 \r\n\n"),
    };
    for (const QString& text : texts) {
        TMemIniFile ini{QString()};
        ini.SetText(text);
        // Text() writes LF only and drops the empty lines, while the blanks around the 2 belong to
        // the value and stay.
        EXPECT_EQ(ini.Text(), QStringLiteral("[A]\nk=1\nj= 2 \n")) << text.toStdString();
    }
}

} // namespace

#include "FileRegistryUtilsTest.moc"
