// The user-editable shortcut, action and menu model and its item files.
#include "client/ui/ActionItemsUtils.h"
#include "client/ui/MenuItemsUtils.h"
#include "client/ui/ShortCutItemsUtils.h"
#include "tests/support/ProtocolCapture.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShortCutItemsUtils;

namespace {

// Checks the shortcut, action and menu lists by driving them through small item files and then
// looking at the lists, the files left on disk and the protocol entries. Key texts are tested
// first, as the file tests rely on them: shortcut texts give keys, actions take keys from shortcut
// items, and menu entries take caption and key from actions. A file test writes its bytes into the
// temporary directory, may date the file back, and then reads it. The order matters, since writing
// sets the modification time to today, and that date decides whether a successful reading removes
// the file.
class ShortCutModelTest : public ::testing::Test
{
protected:
    // Writes in binary mode, so the "\r\n" of the test data reaches the disk unchanged and can be
    // compared byte for byte later. An existing file of that name is truncated. The QFile closes
    // as it goes out of scope, so the caller gets the path of a finished file. The check is an
    // EXPECT because ASSERT macros cannot be used in a function that returns a value.
    QString Write(const char* Name, const QByteArray& Bytes)
    {
        const QString file = Dir.filePath(QString::fromLatin1(Name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return file;
    }
    // Gives a marker text instead of empty bytes when the file cannot be opened, so a comparison
    // with the expected content tells a missing file from an empty one.
    static QByteArray Read(const QString& File)
    {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
    }
    // An old file: a file from before today was once removed after reading.
    static void Age(const QString& File)
    {
        // ReadWrite rather than WriteOnly, because opening for writing alone would truncate the
        // file, and setFileTime needs an open file. A failing ASSERT leaves only this helper; the
        // calling test goes on.
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }

    // GoogleTest builds a new fixture for each test, so every test has its own directory and the
    // same file names can be used again. The directory and what is left in it go away with the
    // fixture.
    QTemporaryDir Dir;
};

// One list of each kind, filled from a file of the named kind.
struct TItemLists
{
    TShortCutItems ShortCuts;
    TActionItems Actions;
    TMainMenuItems Menus;

    // Passes the file to the list of its kind, together with the list it depends on: actions look
    // up their key in ShortCuts, menu entries their action in Actions. With a fresh TItemLists
    // those are empty, so the keys of an action file must come from its own lines. A kind other
    // than "shortcut" and "action" is read as a menu file.
    bool Add(const char* Kind, const QString& File, QString* Error = nullptr)
    {
        // The QByteArray makes this a comparison of the characters; two const char* would be
        // compared by address.
        if (QByteArray(Kind) == "shortcut")
            return ShortCuts.AddNewItemsFromFile(File, Error);
        if (QByteArray(Kind) == "action")
            return Actions.AddNewItemsFromFile(File, ShortCuts, Error);
        return Menus.AddNewItemsFromFile(File, Actions, Error);
    }
    // Counts main menus only, not the entries inside them: a menu with two entries adds 1.
    size_t Count() const { return ShortCuts.Items.size() + Actions.Items.size() + Menus.Items.size(); }
    bool Changed() const { return ShortCuts.Changed || Actions.Changed || Menus.Changed; }
};

TEST_F(ShortCutModelTest, KeyTextsConvertBothWays)
{
    struct
    {
        const char* Text;
        // Key and modifiers packed into one int, the form the lists work with. Ctrl is 0x04000000
        // and S is 0x53, so "Strg+S" stands for 0x04000053.
        int Code;
    } cases[] = {
        {"Strg+S", (Qt::CTRL | Qt::Key_S).toCombined()},
        {"Umsch+Strg+Entf", (Qt::CTRL | Qt::SHIFT | Qt::Key_Delete).toCombined()},
        {"Alt+F4", (Qt::ALT | Qt::Key_F4).toCombined()},
        {"F5", int(Qt::Key_F5)},
        {"Umsch+Einfg", (Qt::SHIFT | Qt::Key_Insert).toCombined()},
        {"Strg++", (Qt::CTRL | Qt::Key_Plus).toCombined()},
        {"Strg+Pos1", (Qt::CTRL | Qt::Key_Home).toCombined()},
    };
    for (const auto& c : cases) {
        // Each row is checked in both directions, so its text must be exactly the one that is
        // written. In "Strg++" the first plus separates and the second is the key, so splitting at
        // each plus would lose it.
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(c.Text)), c.Code) << c.Text;
        EXPECT_EQ(ShortCutToText(c.Code), QString::fromUtf8(c.Text)) << c.Text;
    }
    // An empty text is a valid answer, no key, and gives 0. That differs from the unreadable texts
    // at the end of this test, which give no value at all; callers must tell the two apart before
    // they dereference the result.
    EXPECT_EQ(TextToShortCut(QString()), 0);
    EXPECT_EQ(ShortCutToText(0), QString());
    EXPECT_EQ(TextToShortCut(QStringLiteral("strg+s")), (Qt::CTRL | Qt::Key_S).toCombined());
    // Modifiers are read in any order and written in the menus' order.
    EXPECT_EQ(ShortCutToText(*TextToShortCut(QStringLiteral("Strg+Umsch+S"))),
              QStringLiteral("Umsch+Strg+S"));
    for (const char* bad : {"Strg+Quatsch", "Strg+S, Strg+T", "Hyper+S"})
        EXPECT_FALSE(TextToShortCut(QString::fromUtf8(bad))) << bad;
}

// Every key a German keyboard gives, as Qt codes it: the keys Qt names and
// reads back by that name (characters and special keys), without the keys
// that only modify others, F25 and above (no keyboard has them) and Enter
// without the number-pad flag (the pad's Enter always has it; the other one
// is Return); then the number pad with its flag.
QList<QKeyCombination> GermanKeyboardKeys()
{
    QList<int> keys;
    // Keeps a code only if its portable name reads back as exactly that one code. Lower-case
    // letters drop out this way: 0x61 is named "A", which reads back as 0x41, so each letter is
    // taken once, by its capital.
    const auto namedByQt = [](int Key) {
        const QString name = QKeySequence(Key).toString(QKeySequence::PortableText);
        const QKeySequence back = QKeySequence::fromString(name, QKeySequence::PortableText);
        return !name.isEmpty() && back.count() == 1 && back[0].toCombined() == Key;
    };
    for (int key = 0x20; key <= 0xFF; ++key)
        if ((key < 0x7F || key >= 0xA0) && namedByQt(key)) // no control characters
            keys << key;
    // Added by hand because the loop above does not give them: the euro sign lies beyond 0xFF, and
    // the capital form of µ is U+039C, another code, so its name does not lead back to it.
    keys << Qt::Key_mu << 0x20AC; // µ and € (AltGr+M, AltGr+E)
    // The special keys start at Key_Escape, 0x01000000. The range goes past the function keys to
    // media keys such as Key_VolumeUp, which a keyboard can send as well.
    for (int key = Qt::Key_Escape; key < 0x01000130; ++key) {
        const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
                              key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
                              key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
        if (namedByQt(key) && !modifier && !(key >= Qt::Key_F25 && key <= Qt::Key_F35) &&
            key != Qt::Key_Enter)
            keys << key;
    }
    QList<QKeyCombination> result;
    for (int key : keys)
        result << QKeyCombination::fromCombined(key);
    // A selection of pad keys. The keypad flag is part of the code, so the pad's 5 and the 5 of
    // the top row are two different keys and need two different texts.
    for (int key : {Qt::Key_0, Qt::Key_1, Qt::Key_5, Qt::Key_9, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Asterisk,
                    Qt::Key_Slash, Qt::Key_Comma, Qt::Key_Enter, Qt::Key_Home, Qt::Key_PageDown,
                    Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Clear})
        result << QKeyCombination(Qt::KeypadModifier, Qt::Key(key));
    return result;
}

TEST_F(ShortCutModelTest, EveryKeyOfAGermanKeyboardReadsBackAsItself)
{
    const QList<QKeyCombination> keys = GermanKeyboardKeys();
    // Guards the loops below: if the filter in GermanKeyboardKeys dropped nearly everything, they
    // would pass without having tested much.
    ASSERT_GT(keys.size(), 200);
    int checked = 0;
    for (const QKeyCombination key : keys)
        for (int m = 0; m < 16; ++m) {
            // Starts from the key's own modifiers so that the keypad flag survives. The four bits
            // of m then add Shift, Ctrl, Alt and Meta: m = 5 is 1 + 4, so Shift and Alt, and m = 0
            // is the key as it came.
            Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
            if (m & 1)
                modifiers |= Qt::ShiftModifier;
            if (m & 2)
                modifiers |= Qt::ControlModifier;
            if (m & 4)
                modifiers |= Qt::AltModifier;
            if (m & 8)
                modifiers |= Qt::MetaModifier;
            const int code = QKeyCombination(modifiers, key.key()).toCombined();
            const QString text = ShortCutToText(code);
            // An empty text has to be caught first, because it would read back as 0, which means
            // no key. ASSERT stops at the first bad combination instead of reporting thousands of
            // them.
            ASSERT_FALSE(text.isEmpty()) << std::hex << code;
            ASSERT_EQ(TextToShortCut(text), code) << text.toStdString();
            ++checked;
        }
    // Confirms that each key really went through all 16 modifier sets; 210 keys would make 3360
    // checks.
    EXPECT_EQ(checked, keys.size() * 16);

    // The keys that once went missing, and the texts they are written as.
    const struct
    {
        QKeyCombination Key;
        const char* Text;
    } named[] = {
        {QKeyCombination(Qt::Key_Plus), "+"},
        {Qt::CTRL | Qt::Key_Plus, "Strg++"},
        {Qt::CTRL | Qt::Key_Minus, "Strg+-"},
        {Qt::ALT | Qt::Key_Pause, "Alt+Pause"},
        {Qt::SHIFT | Qt::Key_Print, "Umsch+Druck"},
        {Qt::CTRL | Qt::Key_NumberSign, "Strg+#"},
        {Qt::CTRL | Qt::Key_ssharp, "Strg+ß"},
        {Qt::ALT | Qt::Key_Bar, "Alt+Senkrechter Strich"}, // "|" separates the fields of the files
        {QKeyCombination(Qt::KeypadModifier | Qt::ControlModifier, Qt::Key_Enter), "Strg+Num Enter"},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus), "Num +"},
        {Qt::META | Qt::Key_E, "Win+E"},
        {QKeyCombination(Qt::Key_VolumeUp), "Volume Up"},
    };
    for (const auto& c : named) {
        EXPECT_EQ(ShortCutToText(c.Key.toCombined()), QString::fromUtf8(c.Text));
        // The pad keys are written with "Num" and a space, so "Num +" is the pad's plus key.
        // "Num+5", with a plus as separator, is among the texts refused below.
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(c.Text)), c.Key.toCombined()) << c.Text;
    }
    // A key with German name is read by that name only.
    for (const char* other : {"Strg+Del", "Home", "Print", "Num+5", "Strg+F25", "Umsch"})
        EXPECT_FALSE(TextToShortCut(QString::fromUtf8(other))) << other;
    EXPECT_EQ(ShortCutToText(Qt::Key_Shift), QString()) << "a modifier alone is no shortcut";
}

TEST_F(ShortCutModelTest, EveryKeyComesBackFromTheFiles)
{
    // One action per key, plain and with two sets of modifiers.
    TActionItems actions;
    for (const QKeyCombination key : GermanKeyboardKeys())
        for (Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier),
              Qt::ShiftModifier | Qt::AltModifier}) {
            TActionItem action;
            // The running number gives each action a GUID of its own. Reading skips an item whose
            // GUID is already held, so a repeated GUID would make the list come back shorter.
            action.GUID = QString::number(actions.Items.size());
            action.SetShortCut(QKeyCombination(key.keyboardModifiers() | modifiers, key.key()).toCombined());
            actions.Items.push_back(action);
        }
    const QString actionFile = Dir.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(actions.SaveToFile(actionFile));
    TActionItems read;
    // The shortcut list passed in is empty, so each key can come only from the text in the
    // action's own line. The file was written today and therefore stays; its content is needed
    // again further down.
    ASSERT_TRUE(read.AddNewItemsFromFile(actionFile, TShortCutItems()));
    // Has to be an ASSERT: the loop below uses one index for both lists and relies on their having
    // the same length and order.
    ASSERT_EQ(read.Items.size(), actions.Items.size());
    for (size_t i = 0; i < read.Items.size(); ++i)
        ASSERT_EQ(read.Items[i].ShortCut(), actions.Items[i].ShortCut())
            << ShortCutToText(actions.Items[i].ShortCut()).toStdString();

    // The shortcut list keeps its texts: "+" and friends are read, not refused.
    TShortCutItems shortCuts;
    for (const char* text : {"+", "Strg+-", "Alt+Pause", "Umsch+Strg++", "Num ,"})
        shortCuts.Items.push_back({QString::fromUtf8(text), QString::fromUtf8(text), {}});
    const QString shortCutFile = Dir.filePath(QStringLiteral("s.txt"));
    ASSERT_TRUE(shortCuts.SaveToFile(shortCutFile));
    TShortCutItems readShortCuts;
    QString error;
    ASSERT_TRUE(readShortCuts.AddNewItemsFromFile(shortCutFile, &error)) << error.toStdString();
    ASSERT_EQ(readShortCuts.Items.size(), shortCuts.Items.size());
    // Each item has the same text as GUID and as key, so the lookup by the GUID "+" shows that its
    // key text was understood as the plus key.
    EXPECT_EQ(readShortCuts.FindShortCutOverGUID(QStringLiteral("+")), int(Qt::Key_Plus));
    EXPECT_EQ(readShortCuts.FindShortCutOverGUID(QStringLiteral("Strg+-")),
              (Qt::CTRL | Qt::Key_Minus).toCombined());

    // A key without a text is refused, not written as no key.
    TActionItems unnamed;
    unnamed.Items.resize(1);
    unnamed.Items[0].GUID = QStringLiteral("F25");
    unnamed.Items[0].SetShortCut(Qt::Key_F25);
    // The failing save is aimed at the good file from above. Its bytes are taken first, to show
    // that a refused save leaves the existing file as it was rather than emptying or half writing
    // it.
    const QByteArray before = Read(actionFile);
    TProtocolCapture capture;
    EXPECT_FALSE(unnamed.SaveToFile(actionFile, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Taste ohne Namen"))) << error.toStdString();
    EXPECT_EQ(Read(actionFile), before);
    // One refused save makes one error entry. The capture is created after the successful saves,
    // just before this one, so nothing earlier is counted.
    EXPECT_EQ(capture.Texts(ptError).size(), 1);
}

TEST_F(ShortCutModelTest, ShortCutFileAddsOnceAndIsConsumedUnlessWrittenToday)
{
    const QByteArray bytes = "A1|Strg+S|Speichern\r\nB2|F5|Aktualisieren\r\n|F6|ohne Kennung\r\n\r\n";
    // Written today: it stays, and a second reading adds nothing new. The
    // line without GUID is an item; the empty line after it has that GUID too.
    const QString today = Write("shortcuts.txt", bytes);
    TShortCutItems items;
    ASSERT_TRUE(items.AddNewItemsFromFile(today));
    ASSERT_EQ(items.Items.size(), 3u);
    EXPECT_EQ(items.Items[2].HotKey, QStringLiteral("F6"));
    EXPECT_TRUE(items.Changed);
    EXPECT_EQ(items.Items[0].Description, QStringLiteral("Speichern"));
    // GUIDs and key texts are found regardless of case; "b2" finds the item "B2".
    EXPECT_EQ(items.IndexOfGUID(QStringLiteral("b2")), 1);
    EXPECT_EQ(items.IndexOfHotKey(QStringLiteral("f5")), 1);
    EXPECT_EQ(items.IndexOfShortCut((Qt::CTRL | Qt::Key_S).toCombined()), 0);
    EXPECT_EQ(items.FindShortCutOverGUID(QStringLiteral("B2")), int(Qt::Key_F5));
    // 0 means an unknown GUID here, but an item without a key gives 0 too, so the result alone
    // does not tell the two cases apart.
    EXPECT_EQ(items.FindShortCutOverGUID(QStringLiteral("C3")), 0);
    EXPECT_EQ(Read(today), bytes);
    // A reading that adds nothing still succeeds. The result tells whether the file could be read,
    // not whether the list grew.
    ASSERT_TRUE(items.AddNewItemsFromFile(today));
    EXPECT_EQ(items.Items.size(), 3u);
    EXPECT_EQ(Read(today), bytes);

    // From an earlier day: read once, then gone.
    Age(today);
    TShortCutItems fresh;
    ASSERT_TRUE(fresh.AddNewItemsFromFile(today));
    EXPECT_EQ(fresh.Items.size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(today));
    // The reading above removed the file, so a second attempt fails like one for a file that never
    // existed.
    EXPECT_FALSE(fresh.AddNewItemsFromFile(today));
    EXPECT_FALSE(items.AddNewItemsFromFile(Dir.filePath(QStringLiteral("fehlt.txt"))));
}

TEST_F(ShortCutModelTest, EveryKindOfItemFileIsConsumedAfterAReadingFromAnEarlierDay)
{
    const struct
    {
        const char* Kind;
        QByteArray Bytes;
    } cases[] = {
        {"shortcut", "A1|Strg+S|Speichern\r\n"},
        {"action", "A1|Öffnen||||1||Strg+O\r\n"},
        {"menu", "1|0|Datei||0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        const QString file = Write("old.txt", c.Bytes);
        // Without this the file would count as written today and stay, and the check that it is
        // gone would fail.
        Age(file);
        TItemLists lists;
        EXPECT_TRUE(lists.Add(c.Kind, file));
        EXPECT_EQ(lists.Count(), 1u);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST_F(ShortCutModelTest, FilesRoundTripWithUmlauts)
{
    TShortCutItems shortCuts;
    // S3 has no key, which the format can hold: it is written as an empty field and read back as
    // one. A key that has no text is another matter and makes the save fail.
    shortCuts.Items = {{QStringLiteral("S1"), QStringLiteral("Umsch+Strg+Ä"), QStringLiteral("Ändern")},
                       {QStringLiteral("S2"), QStringLiteral("Alt+Entf"), QStringLiteral("Löschen")},
                       {QStringLiteral("S3"), QString(), QStringLiteral("ohne Taste")}};
    const QString shortCutFile = Dir.filePath(QStringLiteral("s.txt"));
    ASSERT_TRUE(shortCuts.SaveToFile(shortCutFile));
    TShortCutItems readShortCuts;
    ASSERT_TRUE(readShortCuts.AddNewItemsFromFile(shortCutFile));
    ASSERT_EQ(readShortCuts.Items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(readShortCuts.Items[i].GUID, shortCuts.Items[i].GUID);
        EXPECT_EQ(readShortCuts.Items[i].HotKey, shortCuts.Items[i].HotKey);
        EXPECT_EQ(readShortCuts.Items[i].Description, shortCuts.Items[i].Description);
    }

    TActionItems actions;
    TActionItem action;
    action.GUID = QStringLiteral("A1");
    action.SetCaption(QStringLiteral("Befund öffnen"));
    action.SetHint(QStringLiteral("Öffnet den Befund"));
    action.Description = QStringLiteral("Beschreibung");
    action.Methode = QStringLiteral("actOpenBefund");
    action.SetImageIndex(12);
    action.ShortCutGUID = QStringLiteral("S2");
    action.SetShortCut(*TextToShortCut(QStringLiteral("Alt+Entf")));
    actions.Items.push_back(action);
    const QString actionFile = Dir.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(actions.SaveToFile(actionFile));
    TActionItems readActions;
    // The action file is read with the shortcut list just read back, where S2 has the key
    // Alt+Entf. The shortcut file has to be read before the action file for that lookup to work.
    ASSERT_TRUE(readActions.AddNewItemsFromFile(actionFile, readShortCuts));
    ASSERT_EQ(readActions.Items.size(), 1u);
    const TActionItem& read = readActions.Items[0];
    EXPECT_EQ(read.Caption(), action.Caption());
    EXPECT_EQ(read.Hint(), action.Hint());
    EXPECT_EQ(read.Description, action.Description);
    EXPECT_EQ(read.Methode, action.Methode);
    EXPECT_EQ(read.ImageIndex(), 12);
    EXPECT_EQ(read.ShortCutGUID, QString()) << "the line's shortcut item gives the key, not its GUID";
    EXPECT_EQ(read.ShortCut(), (Qt::ALT | Qt::Key_Delete).toCombined());

    TMainMenuItems menus;
    auto menu = std::make_unique<TMainMenuItem>();
    menu->GUID = QStringLiteral("M1");
    menu->Caption = QStringLiteral("Befunde");
    // The entries get a GUID and an action but no caption or key of their own. Both are expected
    // after reading, so they can only come from the action A1.
    for (const char* guid : {"E1", "E2"}) {
        auto entry = std::make_unique<TSubMenuItem>();
        entry->GUID = QString::fromLatin1(guid);
        entry->ActionGUID = QStringLiteral("A1");
        menu->SubMenuItems.push_back(std::move(entry));
    }
    menus.Items.push_back(std::move(menu));
    auto empty = std::make_unique<TMainMenuItem>();
    empty->Caption = QStringLiteral("Extras");
    empty->Description = QStringLiteral("Leer");
    empty->ImageIndex = 3;
    menus.Items.push_back(std::move(empty));
    const QString menuFile = Dir.filePath(QStringLiteral("m.txt"));
    ASSERT_TRUE(menus.SaveToFile(menuFile));
    // Entry lines name their menu by GUID: they land in it where the reading
    // model has it (the program makes its menus before reading the user's).
    TMainMenuItems readMenus;
    readMenus.Items.push_back(std::make_unique<TMainMenuItem>());
    readMenus.Items[0]->GUID = QStringLiteral("M1");
    readMenus.Items[0]->Caption = QStringLiteral("Befunde");
    ASSERT_TRUE(readMenus.AddNewItemsFromFile(menuFile, readActions));
    // One menu is the M1 made above, the other is Extras from the file. The lines for M1 filled
    // the existing menu and did not add a second one.
    ASSERT_EQ(readMenus.Items.size(), 2u);
    const TMainMenuItem* befunde = readMenus.MainMenuItemOfGUID(QStringLiteral("M1"));
    ASSERT_NE(befunde, nullptr);
    EXPECT_EQ(befunde->Caption, QStringLiteral("Befunde"));
    ASSERT_EQ(befunde->SubMenuItems.size(), 2u);
    EXPECT_EQ(befunde->SubMenuItems[1]->Caption, QStringLiteral("Befund öffnen"));
    EXPECT_EQ(befunde->SubMenuItems[1]->ShortCut, (Qt::ALT | Qt::Key_Delete).toCombined());
    const int extras = readMenus.IndexOfCaption(QStringLiteral("extras"));
    // IndexOfCaption gives -1 for no match, which the cast to size_t below would turn into a huge
    // index, so the test must stop here in that case.
    ASSERT_GE(extras, 0);
    EXPECT_EQ(readMenus.Items[size_t(extras)]->Description, QStringLiteral("Leer"));
    EXPECT_EQ(readMenus.Items[size_t(extras)]->ImageIndex, 3);
}

TEST_F(ShortCutModelTest, MalformedFilesKeepTheLinesBeforeTheFaultAndStay)
{
    struct
    {
        const char* Kind;
        QByteArray Bytes;
        const char* Reason;
        // Items kept although the reading failed. In the menu row "Datei" goes in at position 0,
        // then position 5 is out of range for a list of one menu; reading stops there, "Hilfe" is
        // never reached, and 1 item remains. The files one byte over the size limit give none.
        size_t Added;
    } cases[] = {
        {"shortcut", QByteArray(int(MaxItemFileSize) + 1, 'x'), "Datei nicht lesbar", 0},
        {"action", QByteArray(int(MaxItemFileSize) + 1, 'x'), "Datei nicht lesbar", 0},
        {"menu", "1|0|Datei||0\r\n1|5|Extras||0\r\n1|0|Hilfe||0\r\n", "Position 5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        const QString file = Write("bad.txt", c.Bytes);
        // Dated back so that a successful reading would remove the file. Only then does its being
        // there afterwards show that a failed reading keeps it.
        Age(file);
        TItemLists lists;
        TProtocolCapture capture;
        QString error;
        EXPECT_FALSE(lists.Add(c.Kind, file, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason))) << error.toStdString();
        EXPECT_EQ(lists.Count(), c.Added);
        // Stays false even in the menu row, where one menu was added before the fault. Changed
        // therefore does not tell whether a failed reading left items behind.
        EXPECT_FALSE(lists.Changed());
        EXPECT_EQ(Read(file), c.Bytes) << "kept for another try";
        ASSERT_EQ(capture.Texts(ptError).size(), 1);
        EXPECT_TRUE(capture.Texts(ptError)[0].contains(file));
    }
}

// An unknown key text or a control character used to fail the whole file
// with a protocol error: the key texts give no key for such a text, and the
// item is kept without one; the lines after it are read, and the entry
// names the file and the line.
TEST_F(ShortCutModelTest, AnUnknownKeyOrAControlCharacterCostsOnlyThatItemItsKey)
{
    const int save = (Qt::CTRL | Qt::Key_S).toCombined();
    const struct
    {
        const char* Case;
        const char* Kind;
        // A QByteArray and not a const char*, because one row contains a NUL character, which
        // would end a C string in the middle of the line.
        QByteArray Bytes;
        const char* Line; // the line the entry names
        const char* Problem;
    } cases[] = {
        {"unknown key", "shortcut", "A1|Strg+S|Speichern\r\nB2|Strg+Quatsch|Kaputt\r\nC3|F5|danach\r\n",
         "Zeile 2: ", "unbekannte Tastenkombination \"Strg+Quatsch\""},
        {"control character in the key", "shortcut",
         QByteArray("A1|Strg+S|Speichern\r\nB2|Strg+\x01S|Kaputt\r\nC3|F5|danach\r\n"),
         "Zeile 2: ", "Steuerzeichen entfernt, ohne Tastenkombination"},
        {"control character in the text", "shortcut",
         QByteArray("A1|Strg+S|Speichern\r\nB2|F2|Ka") + '\0' + "putt\r\nC3|F5|danach\r\n",
         "Zeile 2: ", "Steuerzeichen entfernt"},
        {"unknown key of an action", "action",
         "A1|Speichern||||1||Strg+S\r\nB2|Zu|||||S9|Strg+Nix\r\nC3|Neu||||||F5\r\n",
         "Zeile 2: ", "unbekannte Tastenkombination \"Strg+Nix\""},
        {"control character in an action's key", "action",
         "A1|Speichern||||1||Strg+S\r\nB2|Zu|||||S9|\x1b\r\nC3|Neu||||||F5\r\n",
         "Zeile 2: ", "ohne Tastenkombination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const QString file = Write("items.txt", c.Bytes);
        Age(file);
        TItemLists lists;
        TProtocolCapture capture;
        QString error;
        // A bad key or a control character is reported, yet the reading counts as a success: the
        // list is marked as changed and the old file is consumed. A caller that looks only at the
        // result does not learn of the problem; the protocol entry tells it.
        EXPECT_TRUE(lists.Add(c.Kind, file, &error)) << error.toStdString();
        EXPECT_TRUE(lists.Changed());
        EXPECT_FALSE(QFileInfo::exists(file)) << "read whole, so consumed";
        const QStringList errors = capture.Texts(ptError);
        ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
        EXPECT_TRUE(errors[0].contains(file));
        EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.Line)));
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.Problem))) << errors[0].toStdString();
        // Every item is there: the faulty one without a key, the others with theirs.
        if (QByteArray(c.Kind) == "shortcut") {
            ASSERT_EQ(lists.ShortCuts.Items.size(), 3u);
            EXPECT_EQ(lists.ShortCuts.FindShortCutOverGUID(QStringLiteral("A1")), save);
            // What is lost depends on the field with the fault. With the control character in the
            // description, B2 keeps its F2; with it in the key, or with an unknown key, B2 has 0.
            EXPECT_EQ(lists.ShortCuts.FindShortCutOverGUID(QStringLiteral("B2")),
                      QByteArray(c.Case) == "control character in the text" ? int(Qt::Key_F2) : 0);
            EXPECT_EQ(lists.ShortCuts.FindShortCutOverGUID(QStringLiteral("C3")), int(Qt::Key_F5));
            for (const TShortCutItem& item : lists.ShortCuts.Items)
                for (const QString& text : {item.GUID, item.HotKey, item.Description})
                    for (const QChar ch : text)
                        EXPECT_GE(ch.unicode(), 0x20) << "no control character kept";
        } else {
            ASSERT_EQ(lists.Actions.Items.size(), 3u);
            EXPECT_EQ(lists.Actions.Items[0].ShortCut(), save);
            // The line names the shortcut item S9, but the shortcut list is empty, so the line's
            // own key text is used. That text is faulty, which leaves no key, while the caption
            // "Zu" is kept.
            EXPECT_EQ(lists.Actions.Items[1].ShortCut(), 0);
            EXPECT_EQ(lists.Actions.Items[1].Caption(), QStringLiteral("Zu"));
            EXPECT_EQ(lists.Actions.Items[2].ShortCut(), int(Qt::Key_F5));
        }
    }
}

TEST_F(ShortCutModelTest, ExtraFieldsAreIgnoredAndLinesWithoutGUIDAreItems)
{
    const struct
    {
        const char* Kind;
        QByteArray Bytes;
        // Items expected after the duplicates are dropped. In the fourth row the F7 line has the
        // same empty GUID as the F6 line and is skipped, leaving 1. In the last row the first
        // blank line is an item, A1 the second, and the other blank line a duplicate, which makes
        // 2.
        size_t Added;
    } cases[] = {
        // Extra fields: a later writer may add some.
        {"shortcut", "A1|Strg+S|Speichern|neu|noch neuer\r\n", 1},
        {"action", "A1|Öffnen||||1||Strg+O|neu\r\n", 1},
        {"menu", "1|0|Datei||0|neu\r\n", 1},
        // No GUID: one item of the empty GUID, then like any GUID held.
        {"shortcut", "|F6|ohne Kennung\r\n|F7|noch eins\r\n", 1},
        {"action", "\r\nA1|Öffnen||||1||Strg+O\r\n\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes.toStdString());
        const QString file = Write("items.txt", c.Bytes);
        TItemLists lists;
        TProtocolCapture capture;
        QString error;
        EXPECT_TRUE(lists.Add(c.Kind, file, &error)) << error.toStdString();
        EXPECT_EQ(lists.Count(), c.Added);
        EXPECT_TRUE(lists.Changed());
        // Neither extra fields nor skipped duplicates are worth an entry of any type, not just no
        // error.
        EXPECT_TRUE(capture.Entries().empty());
    }

    // A menu entry without GUID goes into its menu once.
    TItemLists lists;
    lists.Menus.Items.push_back(std::make_unique<TMainMenuItem>());
    lists.Menus.Items[0]->GUID = QStringLiteral("M1");
    ASSERT_TRUE(lists.Add("menu", Write("m.txt", "0|M1|Datei||A1\r\n0|M1|Datei||A2\r\n")));
    ASSERT_EQ(lists.Menus.Items.size(), 1u);
    // Both lines have an empty entry GUID, so the second counts as already held although it names
    // another action.
    ASSERT_EQ(lists.Menus.Items[0]->SubMenuItems.size(), 1u);
    EXPECT_EQ(lists.Menus.Items[0]->SubMenuItems[0]->GUID, QString());
    EXPECT_EQ(lists.Menus.FindSubMenuItemOverGUID(QString()), lists.Menus.Items[0]->SubMenuItems[0].get());
}

TEST_F(ShortCutModelTest, AFileThatIsNotThereIsNoFault)
{
    for (const char* kind : {"shortcut", "action", "menu"}) {
        SCOPED_TRACE(kind);
        TItemLists lists;
        TProtocolCapture capture;
        QString error;
        // The result is false and the error text is filled, as for a malformed file. The
        // difference lies in the protocol, which stays empty here, so a caller can try a file that
        // may not exist without causing entries.
        EXPECT_FALSE(lists.Add(kind, Dir.filePath(QStringLiteral("fehlt.txt")), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(capture.Entries().empty()) << "nothing for the protocol";
        EXPECT_FALSE(lists.Changed());
    }
}

TEST_F(ShortCutModelTest, FieldsThatTheFormatCannotHoldAreRefused)
{
    const QString file = Write("s.txt", "A1|F1|alt\r\n");
    TShortCutItems items;
    // "|" separates the fields and the format has no way to quote it; written out, this
    // description would read back as two fields. The save is refused as a whole, and the F2 does
    // not reach the file either.
    items.Items = {{QStringLiteral("A1"), QStringLiteral("F2"), QStringLiteral("mit | Strich")}};
    TProtocolCapture capture;
    QString error;
    EXPECT_FALSE(items.SaveToFile(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"|\"")));
    EXPECT_EQ(Read(file), QByteArray("A1|F1|alt\r\n"));
}

TEST_F(ShortCutModelTest, ActionLineTakesTheKeyOfItsShortCutItem)
{
    TShortCutItems shortCuts;
    shortCuts.Items = {{QStringLiteral("S1"), QStringLiteral("Strg+P"), QString()}};
    // The first line names s1, which matches S1 regardless of case, so the item's Strg+P wins over
    // the Strg+D in the line. The second names S9, which does not exist, so its own Strg+N is
    // taken. The image index "1.234" has a German thousands separator and reads as 1234.
    const QString file = Write("a.txt", "A1|Drucken|||actPrint|1.234|s1|Strg+D\r\nA2|Neu|||||S9|Strg+N\r\n");
    TActionItems actions;
    ASSERT_TRUE(actions.AddNewItemsFromFile(file, shortCuts));
    ASSERT_EQ(actions.Items.size(), 2u);
    EXPECT_EQ(actions.Items[0].ShortCut(), (Qt::CTRL | Qt::Key_P).toCombined());
    EXPECT_EQ(actions.Items[0].ImageIndex(), 1234);
    EXPECT_EQ(actions.Items[1].ShortCut(), (Qt::CTRL | Qt::Key_N).toCombined());
    EXPECT_EQ(actions.IndexOfShortCut(QStringLiteral("Strg+N")), 1);
    // An empty text means no key and is not searched for like one; the answer is -1.
    EXPECT_EQ(actions.IndexOfShortCut(QString()), -1);
    EXPECT_EQ(actions.IndexOfCaption(QStringLiteral("drucken")), 0);

    QAction bound;
    actions.Items[1].Action = &bound;
    // Copies the item's values to the bound QAction. Setting the pointer alone is not what the
    // test relies on; the caption is checked after this call.
    actions.Items[1].ApplyToAction();
    EXPECT_EQ(bound.text(), QStringLiteral("Neu"));
    // Changes the item that has the old key and passes the new one on to its bound QAction, with
    // no further ApplyToAction. The second call below returns false, because by then no action has
    // Strg+N.
    EXPECT_TRUE(actions.ChangeShortCutFromShortCut(QStringLiteral("Strg+N"), QStringLiteral("Strg+Umsch+N")));
    EXPECT_EQ(bound.shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_FALSE(actions.ChangeShortCutFromShortCut(QStringLiteral("Strg+N"), QStringLiteral("F2")));
    EXPECT_EQ(actions.FindActionOverAction(&bound), &actions.Items[1]);
    EXPECT_EQ(actions.FindActionOverGUID(QStringLiteral("a2")), &bound);
    actions.Items[1].SetEnabled(false);
    EXPECT_FALSE(bound.isEnabled());
}

TEST(SubMenuItemsTest, LookupsFindTheFirstEntryOfTheListItselfIgnoringCase)
{
    TSubMenuItems list;
    // The first and third captions and the second and third action GUIDs differ only in case. A
    // search that ignores case has two candidates for each and must return the lower index: 0 for
    // "ÖFFNEN" and 1 for "A2".
    const char* entries[][3] = {{"E1", "Öffnen", "A1"}, {"E2", "Speichern", "A2"}, {"E3", "öffnen", "a2"}};
    for (const auto& e : entries) {
        auto entry = std::make_unique<TSubMenuItem>();
        entry->GUID = QString::fromUtf8(e[0]);
        entry->Caption = QString::fromUtf8(e[1]);
        entry->ActionGUID = QString::fromUtf8(e[2]);
        list.push_back(std::move(entry));
    }
    auto child = std::make_unique<TSubMenuItem>();
    child->GUID = QStringLiteral("K1");
    child->Caption = QStringLiteral("Drucken");
    child->ActionGUID = QStringLiteral("A9");
    list[1]->ChildSubMenuItems.push_back(std::move(child));

    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("ÖFFNEN")), 0);
    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("speichern")), 1);
    EXPECT_EQ(list.IndexOfGUID(QStringLiteral("e3")), 2);
    EXPECT_EQ(list.IndexOfActionGUID(QStringLiteral("A2")), 1);
    // A sub-menu's entries belong to their own list.
    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("Drucken")), -1);
    EXPECT_EQ(list.IndexOfGUID(QStringLiteral("K1")), -1);
    EXPECT_EQ(list.IndexOfActionGUID(QStringLiteral("A9")), -1);
    EXPECT_EQ(list[1]->ChildSubMenuItems.IndexOfGUID(QStringLiteral("k1")), 0);
    // An empty list gives -1 even for an empty caption.
    EXPECT_EQ(TSubMenuItems().IndexOfCaption(QString()), -1);
}

TEST_F(ShortCutModelTest, MenuEntriesFollowTheirActions)
{
    TActionItems actions;
    TActionItem open;
    open.GUID = QStringLiteral("A1");
    open.SetCaption(QStringLiteral("Öffnen"));
    open.ShortCutGUID = QStringLiteral("S1");
    open.SetShortCut((Qt::CTRL | Qt::Key_O).toCombined());
    actions.Items.push_back(open);
    const QString file = Write("m.txt", "1|0|Datei|Dateimenü|2\r\n"
                                        "0|M9|Neu erstellt|E1|A1\r\n"
                                        "0|M9|Neu erstellt|E2|fehlt\r\n"
                                        "0|M9|Neu erstellt|E1|A1\r\n");
    TMainMenuItems menus;
    ASSERT_TRUE(menus.AddNewItemsFromFile(file, actions));
    // M9 is no menu: each of its entry lines makes a new menu of that caption
    // with a fresh GUID, so the second finds no M9 either; E1 is not added
    // twice.
    ASSERT_EQ(menus.Items.size(), 3u);
    EXPECT_EQ(menus.Items[0]->Caption, QStringLiteral("Datei"));
    EXPECT_EQ(menus.Items[0]->ImageIndex, 2);
    // The two menus made from the M9 lines. The third M9 line makes no menu, because its entry E1
    // is already held; the entry is checked before a menu is created for it.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(menus.Items[i]->Caption, QStringLiteral("Neu erstellt"));
        EXPECT_EQ(menus.Items[i]->ImageIndex, -1);
        EXPECT_EQ(menus.Items[i]->SubMenuItems.size(), 1u);
        EXPECT_FALSE(menus.Items[i]->GUID.isEmpty());
        // A made menu does not take over the GUID named in the line. Later lines that name M9
        // therefore do not find it, and an entry can be added to it only by its new GUID, as is
        // done below.
        EXPECT_NE(menus.Items[i]->GUID.compare(QStringLiteral("M9"), Qt::CaseInsensitive), 0);
    }
    EXPECT_NE(menus.Items[1]->GUID, menus.Items[2]->GUID);
    EXPECT_EQ(menus.Items[2]->SubMenuItems[0]->GUID, QStringLiteral("E2"));
    // A line naming a menu the model has puts its entry there.
    const QString more =
        Write("more.txt", ("0|" + menus.Items[2]->GUID.toLower() + "|egal|E3|A1\r\n").toUtf8());
    // The line names the third menu by its GUID in lower case and is still matched. The caption
    // "egal" is not used, since the menu exists already.
    ASSERT_TRUE(menus.AddNewItemsFromFile(more, actions));
    ASSERT_EQ(menus.Items.size(), 3u);
    EXPECT_EQ(menus.Items[2]->SubMenuItems.size(), 2u);
    TSubMenuItem* entry = menus.FindSubMenuItemOverActionGUID(QStringLiteral("A1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Caption, QStringLiteral("Öffnen"));
    // E1 and E3 both belong to A1 and share its key. The searches by action and by key return the
    // same entry, so they agree on which of the two comes first.
    EXPECT_EQ(menus.FindSubMenuItemOverShortCut((Qt::CTRL | Qt::Key_O).toCombined()), entry);
    // E2 names an action that does not exist. The entry is kept all the same, with an empty
    // caption, so code that shows entries must expect that.
    EXPECT_EQ(menus.FindSubMenuItemOverGUID(QStringLiteral("E2"))->Caption, QString());

    // Menu lines have no GUID: read twice, they come twice.
    const QString mains = Write("mains.txt", "1|0|Eins||0\r\nja|1|Zwei||0\r\n");
    TMainMenuItems twice;
    ASSERT_TRUE(twice.AddNewItemsFromFile(mains, actions));
    ASSERT_TRUE(twice.AddNewItemsFromFile(mains, actions));
    // Two menu lines read twice make four menus, unlike entries and items with a GUID, which a
    // second reading skips. The first field may be "1" or "ja", and a position equal to the number
    // of menus, such as 1 for "Zwei" after "Eins", is accepted.
    EXPECT_EQ(twice.Items.size(), 4u);

    // Sub-entries are searched after their entry, before the next entry.
    auto child = std::make_unique<TSubMenuItem>();
    child->GUID = QStringLiteral("C1");
    child->ShortCutGUID = QStringLiteral("S7");
    menus.Items[1]->SubMenuItems[0]->ChildSubMenuItems.push_back(std::move(child));
    // The new key is found through the GUID of the shortcut item and has to reach entries below
    // another entry too, since C1 is the one that has S7.
    ASSERT_TRUE(menus.ChangeShortOverShortCutGUID(QStringLiteral("S7"), QStringLiteral("F9")));
    EXPECT_EQ(menus.FindSubMenuItemOverGUID(QStringLiteral("C1"))->ShortCut, int(Qt::Key_F9));

    actions.Items[0].Description = QStringLiteral("neu");
    actions.Items[0].SetCaption(QStringLiteral("Öffnen …"));
    // Only the value named by the second argument is copied to the entries. The action's caption
    // has changed as well, but the entry keeps the old one until the call with awvCaption. The
    // pointer entry is still valid here, because the lists hold their entries by unique_ptr and
    // growing them does not move the entries.
    menus.ChangeActionValue(actions.Items[0], awvDescription);
    EXPECT_EQ(entry->Caption, QStringLiteral("Öffnen"));
    menus.ChangeActionValue(actions.Items[0], awvCaption);
    EXPECT_EQ(entry->Caption, QStringLiteral("Öffnen …"));
    menus.ChangeActionValue(actions.Items[0], awvShortCut);
    EXPECT_EQ(entry->ShortCutGUID, QStringLiteral("S1"));
}

} // namespace
