// The user-editable shortcut, action and menu model and its item files.
#include "client/ui/ActionItemsUtils.h"
#include "client/ui/MenuItemsUtils.h"
#include "client/ui/ShortCutItemsUtils.h"
#include "tests/support/ProtocolCapture.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShortCutItemsUtils;

namespace {

class ShortCutModelTest : public ::testing::Test
{
protected:
    QString Write(const char* Name, const QByteArray& Bytes)
    {
        const QString file = Dir.filePath(QString::fromLatin1(Name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return file;
    }
    static QByteArray Read(const QString& File)
    {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
    }
    // An old file: a file from before today was once removed after reading.
    static void Age(const QString& File)
    {
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }

    QTemporaryDir Dir;
};

TEST_F(ShortCutModelTest, KeyTextsConvertBothWays)
{
    struct
    {
        const char* Text;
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
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(c.Text)), c.Code) << c.Text;
        EXPECT_EQ(ShortCutToText(c.Code), QString::fromUtf8(c.Text)) << c.Text;
    }
    EXPECT_EQ(TextToShortCut(QString()), 0);
    EXPECT_EQ(ShortCutToText(0), QString());
    EXPECT_EQ(TextToShortCut(QStringLiteral("strg+s")), (Qt::CTRL | Qt::Key_S).toCombined());
    // Modifiers are read in any order and written in the menus' order.
    EXPECT_EQ(ShortCutToText(*TextToShortCut(QStringLiteral("Strg+Umsch+S"))), QStringLiteral("Umsch+Strg+S"));
    for (const char* bad : {"Strg+Quatsch", "Strg+S, Strg+T", "Hyper+S"})
        EXPECT_FALSE(TextToShortCut(QString::fromUtf8(bad))) << bad;
}

TEST_F(ShortCutModelTest, ShortCutFileAddsOnceAndStays)
{
    const QString file =
        Write("shortcuts.txt", "\r\nA1|Strg+S|Speichern\r\n\r\nB2|F5|Aktualisieren\r\n|F6|ohne Kennung\r\n");
    Age(file);
    const QByteArray before = Read(file);
    TShortCutItems items;
    ASSERT_TRUE(items.AddNewItemsFromFile(file));
    ASSERT_EQ(items.Items.size(), 2u);
    EXPECT_TRUE(items.Changed);
    EXPECT_EQ(items.Items[0].Description, QStringLiteral("Speichern"));
    EXPECT_EQ(items.IndexOfGUID(QStringLiteral("b2")), 1);
    EXPECT_EQ(items.IndexOfHotKey(QStringLiteral("f5")), 1);
    EXPECT_EQ(items.IndexOfShortCut((Qt::CTRL | Qt::Key_S).toCombined()), 0);
    EXPECT_EQ(items.FindShortCutOverGUID(QStringLiteral("B2")), int(Qt::Key_F5));
    EXPECT_EQ(items.FindShortCutOverGUID(QStringLiteral("C3")), 0);
    // Read twice: every line is known by its GUID; the file is never consumed.
    ASSERT_TRUE(items.AddNewItemsFromFile(file));
    EXPECT_EQ(items.Items.size(), 2u);
    EXPECT_EQ(Read(file), before);
    EXPECT_FALSE(items.AddNewItemsFromFile(Dir.filePath(QStringLiteral("fehlt.txt"))));
}

TEST_F(ShortCutModelTest, FilesRoundTripWithUmlauts)
{
    TShortCutItems shortCuts;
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
    ASSERT_TRUE(readActions.AddNewItemsFromFile(actionFile, readShortCuts));
    ASSERT_EQ(readActions.Items.size(), 1u);
    const TActionItem& read = readActions.Items[0];
    EXPECT_EQ(read.Caption(), action.Caption());
    EXPECT_EQ(read.Hint(), action.Hint());
    EXPECT_EQ(read.Description, action.Description);
    EXPECT_EQ(read.Methode, action.Methode);
    EXPECT_EQ(read.ImageIndex(), 12);
    EXPECT_EQ(read.ShortCutGUID, QStringLiteral("S2"));
    EXPECT_EQ(read.ShortCut(), (Qt::ALT | Qt::Key_Delete).toCombined());

    TMainMenuItems menus;
    auto menu = std::make_unique<TMainMenuItem>();
    menu->GUID = QStringLiteral("M1");
    menu->Caption = QStringLiteral("Befunde");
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
    TMainMenuItems readMenus;
    ASSERT_TRUE(readMenus.AddNewItemsFromFile(menuFile, readActions));
    ASSERT_EQ(readMenus.Items.size(), 2u);
    const TMainMenuItem* befunde = readMenus.MainMenuItemOfGUID(QStringLiteral("M1"));
    ASSERT_NE(befunde, nullptr);
    EXPECT_EQ(befunde->Caption, QStringLiteral("Befunde"));
    ASSERT_EQ(befunde->SubMenuItems.size(), 2u);
    EXPECT_EQ(befunde->SubMenuItems[1]->Caption, QStringLiteral("Befund öffnen"));
    EXPECT_EQ(befunde->SubMenuItems[1]->ShortCut, (Qt::ALT | Qt::Key_Delete).toCombined());
    const int extras = readMenus.IndexOfCaption(QStringLiteral("extras"));
    ASSERT_GE(extras, 0);
    EXPECT_EQ(readMenus.Items[size_t(extras)]->Description, QStringLiteral("Leer"));
    EXPECT_EQ(readMenus.Items[size_t(extras)]->ImageIndex, 3);
}

TEST_F(ShortCutModelTest, MalformedFilesAddNothingAndStayAsTheyWere)
{
    struct
    {
        const char* Kind;
        QByteArray Bytes;
        const char* Reason;
    } cases[] = {
        {"shortcut", "A1|Strg+S|Speichern\r\nB2|Strg+Quatsch|Kaputt\r\n", "unbekannte Tastenkombination"},
        {"shortcut", "A1|Strg+S|Speichern|zu viel\r\n", "Zeile 1: 4 Felder"},
        {"shortcut", QByteArray("A1|Strg+S|Spei\0chern\r\n", 23), "Zeile 1: Steuerzeichen"},
        {"shortcut", QByteArray(int(MaxItemFileSize) + 1, 'x'), "Datei nicht lesbar"},
        {"action", "A1|Öffnen||||1||Strg+O\r\nA2|Zu|||||S9|Strg+Nix\r\n", "unbekannte Tastenkombination"},
        {"menu", "1|0|Datei||0\r\n1|5|Extras||0\r\n", "Position 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        const QString file = Write("bad.txt", c.Bytes);
        Age(file);
        TShortCutItems shortCuts;
        TActionItems actions;
        TMainMenuItems menus;
        TProtocolCapture capture;
        QString error;
        bool ok = true;
        if (QByteArray(c.Kind) == "shortcut")
            ok = shortCuts.AddNewItemsFromFile(file, &error);
        else if (QByteArray(c.Kind) == "action")
            ok = actions.AddNewItemsFromFile(file, shortCuts, &error);
        else
            ok = menus.AddNewItemsFromFile(file, actions, &error);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason))) << error.toStdString();
        EXPECT_TRUE(shortCuts.Items.empty() && actions.Items.empty() && menus.Items.empty());
        EXPECT_FALSE(shortCuts.Changed || actions.Changed || menus.Changed);
        EXPECT_EQ(Read(file), c.Bytes);
        ASSERT_EQ(capture.Texts(ptError).size(), 1);
        EXPECT_TRUE(capture.Texts(ptError)[0].contains(file));
    }
}

TEST_F(ShortCutModelTest, FieldsThatTheFormatCannotHoldAreRefused)
{
    const QString file = Write("s.txt", "A1|F1|alt\r\n");
    TShortCutItems items;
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
    const QString file = Write("a.txt", "A1|Drucken|||actPrint|1.234|s1|Strg+D\r\nA2|Neu|||||S9|Strg+N\r\n");
    TActionItems actions;
    ASSERT_TRUE(actions.AddNewItemsFromFile(file, shortCuts));
    ASSERT_EQ(actions.Items.size(), 2u);
    EXPECT_EQ(actions.Items[0].ShortCut(), (Qt::CTRL | Qt::Key_P).toCombined());
    EXPECT_EQ(actions.Items[0].ImageIndex(), 1234);
    EXPECT_EQ(actions.Items[1].ShortCut(), (Qt::CTRL | Qt::Key_N).toCombined());
    EXPECT_EQ(actions.IndexOfShortCut(QStringLiteral("Strg+N")), 1);
    EXPECT_EQ(actions.IndexOfShortCut(QString()), -1);
    EXPECT_EQ(actions.IndexOfCaption(QStringLiteral("drucken")), 0);

    QAction bound;
    actions.Items[1].Action = &bound;
    actions.Items[1].ApplyToAction();
    EXPECT_EQ(bound.text(), QStringLiteral("Neu"));
    EXPECT_TRUE(actions.ChangeShortCutFromShortCut(QStringLiteral("Strg+N"), QStringLiteral("Strg+Umsch+N")));
    EXPECT_EQ(bound.shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_FALSE(actions.ChangeShortCutFromShortCut(QStringLiteral("Strg+N"), QStringLiteral("F2")));
    EXPECT_EQ(actions.FindActionOverAction(&bound), &actions.Items[1]);
    EXPECT_EQ(actions.FindActionOverGUID(QStringLiteral("a2")), &bound);
    actions.Items[1].SetEnabled(false);
    EXPECT_FALSE(bound.isEnabled());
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
    // The two entries of M9 share one new menu; E1 is not added twice.
    ASSERT_EQ(menus.Items.size(), 2u);
    EXPECT_EQ(menus.Items[0]->Caption, QStringLiteral("Datei"));
    EXPECT_EQ(menus.Items[0]->ImageIndex, 2);
    ASSERT_EQ(menus.Items[1]->SubMenuItems.size(), 2u);
    TSubMenuItem* entry = menus.FindSubMenuItemOverActionGUID(QStringLiteral("A1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Caption, QStringLiteral("Öffnen"));
    EXPECT_EQ(menus.FindSubMenuItemOverShortCut((Qt::CTRL | Qt::Key_O).toCombined()), entry);
    EXPECT_EQ(menus.FindSubMenuItemOverGUID(QStringLiteral("E2"))->Caption, QString());

    // Menu lines have no GUID: read twice, they come twice.
    const QString mains = Write("mains.txt", "1|0|Eins||0\r\nja|1|Zwei||0\r\n");
    TMainMenuItems twice;
    ASSERT_TRUE(twice.AddNewItemsFromFile(mains, actions));
    ASSERT_TRUE(twice.AddNewItemsFromFile(mains, actions));
    EXPECT_EQ(twice.Items.size(), 4u);

    // Sub-entries are searched after their entry, before the next entry.
    auto child = std::make_unique<TSubMenuItem>();
    child->GUID = QStringLiteral("C1");
    child->ShortCutGUID = QStringLiteral("S7");
    menus.Items[1]->SubMenuItems[0]->ChildSubMenuItems.push_back(std::move(child));
    ASSERT_TRUE(menus.ChangeShortOverShortCutGUID(QStringLiteral("S7"), QStringLiteral("F9")));
    EXPECT_EQ(menus.FindSubMenuItemOverGUID(QStringLiteral("C1"))->ShortCut, int(Qt::Key_F9));

    actions.Items[0].Description = QStringLiteral("neu");
    actions.Items[0].SetCaption(QStringLiteral("Öffnen …"));
    menus.ChangeActionValue(actions.Items[0], awvDescription);
    EXPECT_EQ(entry->Caption, QStringLiteral("Öffnen"));
    menus.ChangeActionValue(actions.Items[0], awvCaption);
    EXPECT_EQ(entry->Caption, QStringLiteral("Öffnen …"));
    menus.ChangeActionValue(actions.Items[0], awvShortCut);
    EXPECT_EQ(entry->ShortCutGUID, QStringLiteral("S1"));
}

} // namespace
