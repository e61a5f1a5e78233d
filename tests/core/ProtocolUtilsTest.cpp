/*
 * Checks how a protocol entry travels from SendToMainThread to its end: a row in the log, an item
 * in the manager's list, a database-error file, or one of several receivers. The fixture swaps the
 * global Logger and ApplicationManager for its own and freezes the clock, so time stamps and file
 * names can be compared exactly. Receivers are tried in an order the tests pin down: service hook,
 * then thread window, protocol handler or main window, and the manager's own list when no receiver
 * is set. Windows get their entries through posted events, so a test must run sendPostedEvents
 * before it looks at them. The last tests cover the repeats of one source, which are counted and
 * written later as a single line.
 */
#include "core/ProtocolUtils.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolRepeats.h"
#include "platform/Clock.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

// Whole days plus the fraction of the day: 14:07:09.123 is 50,829,123 ms, divided by the
// 86,400,000 ms of a day. Day 45356 is 5 March 2024, counted from 30 December 1899.
const double FixedNow =
    45356 + (((14 * 60 + 7) * 60 + 9) * 1000 + 123) / 86400000.0; // 2024-03-05 14:07:09.123

// Stands for a window of the user-interface thread: it takes every protocol
// entry it receives and, like the client's main window, files it.
class TEntryReceiver : public QObject
{
public:
    // Without a manager the received entry is freed at the end of event(), and just its text is
    // kept in Texts.
    explicit TEntryReceiver(TProtocolManager* files = nullptr) : FFiles(files) {}
    QStringList Texts;
    int Messages = 0;
    qintptr LastWParam = 0, LastLParam = 0;

protected:
    bool event(QEvent* e) override
    {
        // Counted before the entry is taken, so Messages covers plain messages as well as protocol
        // entries, and a test can tell that nothing arrived at all.
        if (auto* message = WindowMessages::AsWindowMessage(e)) {
            ++Messages;
            LastWParam = message->WParam();
            LastLParam = message->LParam();
        }
        // Ownership moves from the event to this pointer. A message without an entry yields null
        // and goes on to QObject.
        std::unique_ptr<TProtocolClass> entry = ProtocolUtils::TakeProtocolEntry(e);
        if (!entry)
            return QObject::event(e);
        // The text has to be copied first, because AddItem empties the pointer it is given.
        Texts << entry->Text;
        if (FFiles)
            FFiles->AddItem(entry);
        return true;
    }

private:
    TProtocolManager* FFiles;
};

class ProtocolTest : public ::testing::Test
{
protected:
    // The log becomes active through the trigger file, so that file must exist before CheckActive
    // runs. The states set at the end leave out asRestart, under which entries would be dropped.
    void SetUp() override
    {
        Clock::SetFixed(FixedNow);
        ASSERT_TRUE(WriteFile(program.File(QStringLiteral("trigger")), QByteArray()));
        log.ApplicationName = QStringLiteral("PC");
        log.SetWithProcessMemorySize(false);
        log.SetWithClassAllocatedCounter(false);
        log.CheckActive(program.File(QStringLiteral("trigger")), program.File(QStringLiteral("log.txt")));
        FPreviousLogger = Logger;
        Logger = &log;
        FPreviousApplication = ApplicationManager;
        ApplicationManager = &application;
        application.SetApplicationStates({asLoading, asFormCreate});
    }
    // log and application are members and die after this call, so the globals must stop pointing
    // at them here. FolderDefs is reset because a test may have moved DataFolder.
    void TearDown() override
    {
        Logger = FPreviousLogger;
        ApplicationManager = FPreviousApplication;
        Clock::ClearFixed();
        FolderDefs::Reset();
    }

    // The texts the log received, in order.
    QStringList Logged() const
    {
        QStringList texts;
        // Five fields precede the text in a row. Taking everything from the sixth on keeps a text
        // whole even if it contains semicolons itself.
        for (const QString& row : log.Rows)
            texts << row.section(QLatin1Char(';'), 5);
        return texts;
    }
    QStringList Filed() const
    {
        QStringList texts;
        for (int i = 0; i < manager.ProtocolItems().Count(); ++i)
            texts << manager.ProtocolItems().Item(i)->Text;
        return texts;
    }
    QString DBErrorFolder() const { return program.File(QStringLiteral("Protocol/DBError")); }

    // Members are destroyed in reverse order: the manager goes first and the program folder last,
    // after everything that may write into it.
    TestSupport::TScopedProgramFolder program;
    TLogger log;
    TApplicationManager application;
    TProtocolManager manager;

private:
    TLogger* FPreviousLogger = nullptr;
    TApplicationManager* FPreviousApplication = nullptr;
};

} // namespace

TEST_F(ProtocolTest, TypeDecidesWhatIsLoggedAndWhatIsShown)
{
    // The type is an int so that numbers without a named type, such as 10 or 255, can be sent too;
    // they must be neither logged nor shown.
    struct Case
    {
        int type;
        const char* logged; // nullptr: not logged
        bool shown;
    };
    // Being logged and being shown are separate decisions: ptInfoDetail reaches the log but not
    // the list. The prefix of ptException belongs to the log row, while the filed text stays "T".
    const Case cases[] = {
        {ptUnknown, nullptr, false},
        {ptSocket, "T", true},
        {ptInfo, "T", true},
        {ptInfoDetail, "T", false},
        {ptWarning, "T", true},
        {ptError, "T", true},
        {ptException, "Exception T", true},
        {ptDebug, nullptr, false},
        {ptEmptyParam, "T", true},
        {ptFirewall, "T", true},
        {10, nullptr, false},
        {15, nullptr, false},
        {255, nullptr, false},
    };
    for (const Case& c : cases) {
        // Rows and items pile up across sends, so both are emptied to let the comparison see one
        // entry's effect.
        log.Rows.clear();
        manager.ProtocolItems().Clear();
        manager.SendToMainThread(TProtocolType(c.type), "T");
        EXPECT_EQ(Logged(), c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList()) << c.type;
        EXPECT_EQ(Filed(), c.shown ? QStringList{QStringLiteral("T")} : QStringList()) << c.type;
        // The two predicates must agree with what SendToMainThread has just done for the same
        // type.
        EXPECT_EQ(ProtocolUtils::IsLoggedType(TProtocolType(c.type)), c.logged != nullptr) << c.type;
        EXPECT_EQ(ProtocolUtils::IsShownType(TProtocolType(c.type)), c.shown) << c.type;
    }
}

TEST_F(ProtocolTest, LoggedLinesFollowTheMethodLevel)
{
    // EnterMethode writes row 0 itself, which makes the entry row 1. One open method indents the
    // text by one space.
    const int index = log.EnterMethode(QStringLiteral("T.M"));
    manager.SendToMainThread(ptInfo, "inside");
    log.LeaveMethode(index);
    EXPECT_EQ(Logged().at(1), QStringLiteral(" inside"));
}

TEST_F(ProtocolTest, TextOverloadsEndInTheSystemCodePage)
{
    // The literal is split because a hex escape takes in every hex digit that follows: "\xDFe"
    // would be read as one number instead of the byte DF and the letter e.
    manager.SendToMainThread(ptError,
                             QByteArray("Gr\xFC\xDF"
                                        "e"),
                             true, false, 0, nullptr, true);
    // With the clock frozen the three sends share this file name, so each read sees the content of
    // the latest send.
    const QString file = DBErrorFolder() + QStringLiteral("/2024_03_05-14_07_09_123.txt");
    EXPECT_EQ(ReadFile(file), QByteArray("Gr\xFC\xDF"
                                         "e"));
    // A QString is converted on the way: the euro sign becomes byte 80, and the omega, which the
    // code page lacks, becomes '?'.
    manager.SendToMainThread(ptError, QStringLiteral("€ und Ω"), true, false, 0, nullptr, true);
    EXPECT_EQ(ReadFile(file), QByteArray("\x80 und ?"));
    // A char literal is read as UTF-8, unlike the QByteArray above, whose bytes are taken as they
    // are: C3 A4 is one character and ends as the single byte E4.
    manager.SendToMainThread(ptError, "\xC3\xA4 literal", true, false, 0, nullptr, true);
    EXPECT_EQ(ReadFile(file), QByteArray("\xE4 literal"));
    // The list shows the text after its trip through the code page, so the omega is lost here as
    // well and not just in the file.
    EXPECT_EQ(Filed(),
              QStringList({QStringLiteral("Grüße"), QStringLiteral("€ und ?"), QStringLiteral("ä literal")}));
}

// Entries without a database error file take the same way through the code
// page: what it cannot hold becomes '?', what it holds stays as it is.
TEST_F(ProtocolTest, EntriesHoldOnlyWhatTheCodePageHolds)
{
    const struct
    {
        QString Sent;
        QString Filed;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("Grüße € \u0160"), QStringLiteral("Grüße € \u0160")},
        // The code page's undefined bytes stand for the C1 controls of their number.
        {QStringLiteral("c") + QChar(0x81), QStringLiteral("c") + QChar(0x81)},
        {QStringLiteral("\u03A9 und \u0416"), QStringLiteral("? und ?")},
        // A pair of surrogates is one character, a lone one a character too.
        {QString::fromUtf8("a\xF0\x9F\x98\x80z"), QStringLiteral("a?z")},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"), QStringLiteral("x?y")},
    };
    QStringList expected;
    for (const auto& c : cases) {
        // No window or handler is set, so the entries are filed at once and in the order sent.
        manager.SendToMainThread(ptError, c.Sent);
        expected << c.Filed;
    }
    EXPECT_EQ(Filed(), expected);
}

TEST_F(ProtocolTest, DatabaseErrorFileWhateverTheType)
{
    // ptDebug is neither logged nor shown, yet the last argument alone makes the file appear.
    manager.SendToMainThread(ptDebug, "erste", true, false, 0, nullptr, true);
    manager.SendToMainThread(ptDebug, "zweite", true, false, 0, nullptr, true);
    const QStringList files = QDir(DBErrorFolder()).entryList(QDir::Files);
    // Same millisecond, same name: the second replaces the first.
    EXPECT_EQ(files, QStringList{QStringLiteral("2024_03_05-14_07_09_123.txt")});
    EXPECT_EQ(ReadFile(DBErrorFolder() + QLatin1Char('/') + files.value(0)), QByteArray("zweite"));

    // A folder that cannot be made costs the file, not the entry.
    QDir(program.File(QStringLiteral("Protocol"))).removeRecursively();
    // A plain file now holds the name Protocol, so the DBError folder below it cannot be created.
    ASSERT_TRUE(WriteFile(program.File(QStringLiteral("Protocol")), "not a folder"));
    manager.SendToMainThread(ptError, "kept", true, false, 0, nullptr, true);
    // The two ptDebug entries from above are missing here because their type is not shown.
    EXPECT_EQ(Filed(), QStringList{QStringLiteral("kept")});
}

TEST_F(ProtocolTest, NothingWhileShuttingDownUnlessAskedFor)
{
    // asRestart marks the shutdown. It stops the log row, the filed item and the database-error
    // file alike.
    application.IncludeApplicationState(asRestart);
    manager.SendToMainThread(ptError, "dropped", true, false, 0, nullptr, true);
    EXPECT_TRUE(Logged().isEmpty());
    EXPECT_TRUE(Filed().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DBErrorFolder()));

    // The fourth argument asks for delivery in spite of the shutdown; the state itself is
    // unchanged since the dropped entry.
    manager.SendToMainThread(ptError, "delivered", true, true);
    EXPECT_EQ(Logged(), QStringList{QStringLiteral("delivered")});
    EXPECT_EQ(Filed(), QStringList{QStringLiteral("delivered")});
}

// The limit is exclusive: 0.1 still gives the clock's time, 0.11 is taken as it is. Infinity would
// pass a plain greater-than comparison, so it needs a check of its own, while NaN fails every such
// comparison.
TEST_F(ProtocolTest, OwnTimeStampAboveATenthOfADay)
{
    struct Case
    {
        double own;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, FixedNow},  {0.1, FixedNow}, {0.11, 0.11},    {45000.25, 45000.25},
        {-3, FixedNow}, {nan, FixedNow}, {inf, FixedNow},
    };
    for (const Case& c : cases) {
        manager.ProtocolItems().Clear();
        manager.SendToMainThread(ptInfo, "t", true, false, 0, nullptr, false, c.own);
        // An assertion rather than an expectation, since Item(0) on the next line needs an item to
        // exist.
        ASSERT_EQ(manager.ProtocolItems().Count(), 1);
        EXPECT_EQ(manager.ProtocolItems().Item(0)->TimeStamp, c.expected) << c.own;
    }
}

// With the hook set, the type no longer matters: ptDebug and the unnamed 200 are queued although
// neither would be logged or shown otherwise.
TEST_F(ProtocolTest, ServiceHookQueuesEveryTypeAndTakesPrecedence)
{
    TEntryReceiver window;
    // Both window routes are open on purpose; the zero messages at the end prove that the hook was
    // preferred to them.
    manager.SetThreadWindowHandle(&window);
    manager.SetMainFormWindow(&window);
    int calls = 0;
    // By the time the hook is called, the new item is already the last in the queue, so a service
    // can fetch it from there. An ASSERT inside the lambda leaves just the lambda, not the test.
    manager.SetOnServiceMessage([&](TProtocolManager* sender) {
        ++calls;
        EXPECT_EQ(sender, &manager);
        ASSERT_NE(sender->PostMessageItems().Last(), nullptr);
        EXPECT_NE(sender->PostMessageItems().Last()->Entry, nullptr);
    });
    int value = 0;
    manager.SendToMainThread(ptDebug, "debug", true, false, 7, &value);
    manager.SendToMainThread(TProtocolType(200), "odd");
    EXPECT_EQ(calls, 2);
    TPostMessageItems& queue = manager.PostMessageItems();
    ASSERT_EQ(queue.Count(), 2);
    const TPostMessageItem* first = queue.Item(0);
    EXPECT_EQ(first->WM_Message, WindowMessages::WM_Protocol);
    EXPECT_EQ(first->WParam, 0);
    // LParam carries the address of the entry as a number, but the item's Entry pointer is the
    // owner. The address is good for as long as the item keeps its entry.
    EXPECT_EQ(first->LParam, qintptr(first->Entry.get()));
    EXPECT_EQ(first->Entry->Text, QStringLiteral("debug"));
    EXPECT_EQ(first->Entry->ID, 7);
    EXPECT_EQ(first->Entry->aOwner, &value);
    EXPECT_EQ(first->Entry->TimeStamp, FixedNow);
    EXPECT_EQ(queue.Item(1)->Entry->ProtocolType, TProtocolType(200));
    // Anything posted to the window would be delivered now, so a count of zero means that nothing
    // was posted.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.Messages, 0);
    EXPECT_TRUE(Filed().isEmpty());
}

TEST_F(ProtocolTest, QueueKeepsOnlyTheNewestHandOvers)
{
    // The hook leaves the queue alone, so it fills up.
    manager.SetOnServiceMessage([](TProtocolManager*) {});
    const int specialBefore = SpeicherManager->GlobalSpecialAllocCounter;
    // The loop sends Capacity + 1 entries, numbered from 0. The last one pushes out "0", which
    // leaves "1" in front and the number Capacity at the end.
    for (int i = 0; i <= TPostMessageItems::Capacity; ++i)
        manager.SendToMainThread(ptInfo, QString::number(i));
    TPostMessageItems& queue = manager.PostMessageItems();
    ASSERT_EQ(queue.Count(), TPostMessageItems::Capacity);
    EXPECT_EQ(queue.Item(0)->Entry->Text, QStringLiteral("1"));
    EXPECT_EQ(queue.Last()->Entry->Text, QString::number(TPostMessageItems::Capacity));
    // The counter has risen by Capacity although one entry more was sent: the entry that was
    // pushed out no longer counts, so it was released and not just unlinked.
    EXPECT_EQ(SpeicherManager->GlobalSpecialAllocCounter, specialBefore + TPostMessageItems::Capacity);
}

TEST_F(ProtocolTest, ThreadWindowGetsShownEntries)
{
    // Held by pointer so that the test can destroy the window while an entry is still on its way.
    auto window = std::make_unique<TEntryReceiver>();
    manager.SetThreadWindowHandle(window.get());
    // The same window serves both routes, so an entry handed to both would show up twice in Texts.
    manager.SetMainFormWindow(window.get());
    manager.SendToMainThread(ptInfo, "info");
    manager.SendToMainThread(ptInfoDetail, "detail");
    EXPECT_TRUE(window->Texts.isEmpty()); // posted, not sent
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(window->Texts, QStringList{QStringLiteral("info")});
    // The thread-window route also leaves a record in PostMessageItems. The main-window route does
    // not, as MainWindowFilesEntriesWhenTheyArrive shows.
    ASSERT_EQ(manager.PostMessageItems().Count(), 1);
    EXPECT_EQ(manager.PostMessageItems().Item(0)->WM_Message, WindowMessages::WM_Protocol);
    EXPECT_EQ(Logged(), QStringList({QStringLiteral("info"), QStringLiteral("detail")}));

    // A window that goes with entries still on their way frees them; later
    // entries take the next route.
    manager.SendToMainThread(ptWarning, "on its way");
    // Qt discards the events still posted to a destroyed object. Both routes ended at this window,
    // so the next entry finds no receiver and is filed directly.
    window.reset();
    manager.SendToMainThread(ptWarning, "filed");
    EXPECT_EQ(Filed(), QStringList{QStringLiteral("filed")});
}

TEST_F(ProtocolTest, HandlerTakesShownEntries)
{
    std::vector<std::unique_ptr<TProtocolClass>> taken;
    // The entry comes by value as a unique_ptr, so the handler owns it and may keep it after the
    // call.
    manager.SetOnSendProtocol([&](TProtocolManager* sender, std::unique_ptr<TProtocolClass> entry) {
        EXPECT_EQ(sender, &manager);
        taken.push_back(std::move(entry));
    });
    TEntryReceiver window;
    // Set although the handler is there, to show that the handler wins over the main window.
    manager.SetMainFormWindow(&window);
    manager.SendToMainThread(ptFirewall, "fw", true, false, 1);
    // ptUnknown is not a shown type, so it must not reach the handler; the size of 1 below depends
    // on that.
    manager.SendToMainThread(ptUnknown, "none");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]->Text, QStringLiteral("fw"));
    EXPECT_EQ(taken[0]->ProtocolType, ptFirewall);
    EXPECT_EQ(taken[0]->ID, 1);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.Messages, 0);
}

TEST_F(ProtocolTest, MainWindowFilesEntriesWhenTheyArrive)
{
    // No receiver exists yet, so this entry goes straight into the list.
    manager.SendToMainThread(ptInfo, "before the window");
    TEntryReceiver window(&manager);
    manager.SetMainFormWindow(&window);
    manager.SendToMainThread(ptException, "boom");
    manager.SendToMainThread(ptInfoDetail, "detail");
    // "boom" is posted but not yet delivered. It is filed when the window's event runs AddItem, so
    // the list lags behind the log until then.
    EXPECT_EQ(Filed(), QStringList{QStringLiteral("before the window")});
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(Filed(), QStringList({QStringLiteral("before the window"), QStringLiteral("boom")}));
    EXPECT_EQ(manager.ProtocolItems().Item(1)->ProtocolType, ptException);
    EXPECT_EQ(Logged().at(1), QStringLiteral("Exception boom"));
    EXPECT_EQ(manager.PostMessageItems().Count(), 0);
}

TEST_F(ProtocolTest, AddItemTakesTheEntryOver)
{
    // AddItem takes its pointer by reference, so an empty one has to be a variable; it yields null
    // and files nothing.
    std::unique_ptr<TProtocolClass> none;
    EXPECT_EQ(manager.AddItem(none), nullptr);

    auto entry = std::make_unique<TProtocolClass>();
    entry->ProtocolType = ptWarning;
    entry->Text = QStringLiteral("w");
    entry->TimeStamp = 45000.5;
    TProtocolItem* item = manager.AddItem(entry);
    // The caller's pointer is emptied, which shows that ownership has moved and rules out freeing
    // the entry twice.
    EXPECT_EQ(entry, nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ProtocolType, ptWarning);
    EXPECT_EQ(item->TimeStamp, 45000.5);
    EXPECT_FALSE(item->Deleted);

    // Between BeginUpdate and EndUpdate an entry is still taken from the caller but not filed: the
    // pointer is emptied, the result is null and the count stays at 1.
    manager.BeginUpdate();
    entry = std::make_unique<TProtocolClass>();
    EXPECT_EQ(manager.AddItem(entry), nullptr);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(manager.ProtocolItems().Count(), 1);
    manager.EndUpdate();
    // One EndUpdate more than BeginUpdate must have no lasting effect. If a counter sank to -1,
    // the next BeginUpdate would bring it to 0 and the update would go unnoticed.
    manager.EndUpdate();
    EXPECT_FALSE(manager.Updated());
    manager.BeginUpdate();
    EXPECT_TRUE(manager.Updated());
}

TEST_F(ProtocolTest, ProtocolFileListsTypeTimeAndText)
{
    manager.SendToMainThread(ptError, "kaputt");
    // Split for the same reason as above: b and e are hex digits and would be drawn into the
    // escape. The time stamp 45356.0 has no fraction of a day, so the file shows the date without
    // a time.
    manager.SendToMainThread(ptInfo,
                             "\xC3\xBC"
                             "ber Mitternacht",
                             true, false, 0, nullptr, false, 45356.0);
    // An empty file name counts as success, whereas a folder that does not exist gives false.
    EXPECT_TRUE(manager.SaveProtocol(QString()));
    const QString file = program.File(QStringLiteral("protocol.txt"));
    ASSERT_TRUE(manager.SaveProtocol(file));
    // One line per entry, in the order filed, ended by CR LF and written in the code page: the ü
    // sent as two UTF-8 bytes is the single byte FC here.
    EXPECT_EQ(ReadFile(file), QByteArray("Fehler;05.03.2024 14:07:09;kaputt\r\n"
                                         "Information;05.03.2024;\xFC"
                                         "ber Mitternacht\r\n"));
    EXPECT_FALSE(manager.SaveProtocol(program.File(QStringLiteral("missing/folder/protocol.txt"))));
}

// Plain TEST without the fixture, because these functions need no logger, clock or manager.
TEST(ProtocolTypes, TextsAndHints)
{
    struct Case
    {
        int type;
        const char* text;
        const char* hint;
    };
    const Case cases[] = {
        {0, "nicht belegt", "Typ wurde nicht belegt"},
        {1, "Verbindungen", "Verbindungsereignisse"},
        {2, "Information", "Allgemeine Information"},
        {3, "Detail-Information", "Detail-Information"},
        {4, "Warnung", "Allgemeine Warnung"},
        {5, "Fehler", "Programm meldet einen Fehler"},
        {6, "Ausnahmefehler", "Programm erzeugt einen Ausnahmefehler"},
        {7, "Debug-Informationen", "Debug-Informationen"},
        {8, "Fehlender Parameter", "Schnittstelle erwatet einen Parameter"},
        {9, "Firewall", "Warnungen der internen Firewall"},
        {10, "unknown ProtocolType!", "unknown ProtocolType!"},
        {255, "unknown ProtocolType!", "unknown ProtocolType!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProtocolUtils::ProtocolTypToString(TProtocolType(c.type)), QString::fromUtf8(c.text));
        EXPECT_EQ(ProtocolUtils::ProtocolTypToHint(TProtocolType(c.type)), QString::fromUtf8(c.hint));
        EXPECT_EQ(ProtocolUtils::GetImageIndexFromTyp(TProtocolType(c.type)), -1);
        // 10 and 255 share one text, so it cannot lead back to a type. The named ones must survive
        // the round trip even in upper case.
        if (c.type < 10) {
            EXPECT_EQ(ProtocolUtils::ProtocolStringToTyp(QString::fromUtf8(c.text).toUpper()),
                      TProtocolType(c.type));
        }
    }
    EXPECT_EQ(ProtocolUtils::ProtocolStringToTyp(QStringLiteral("fEhLeR")), ptError);
    // Case is ignored but blanks are not trimmed: one trailing space makes the text unknown.
    EXPECT_EQ(ProtocolUtils::ProtocolStringToTyp(QStringLiteral("Fehler ")), ptUnknown);
    EXPECT_EQ(ProtocolUtils::ProtocolStringToTyp(QString()), ptUnknown);
}

TEST_F(ProtocolTest, PlainMessagesReachTheFirstReceiver)
{
    // With nowhere to deliver it, the message is refused and the caller learns so from the result.
    EXPECT_FALSE(manager.PostMessageToMainThread(WindowMessages::WM_USER + 1, 2, 3));
    TEntryReceiver window;
    manager.SetMainFormWindow(&window);
    EXPECT_TRUE(manager.PostMessageToMainThread(WindowMessages::WM_USER + 1, 2, 3));
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.Messages, 1);
    EXPECT_EQ(window.LastWParam, 2);
    EXPECT_EQ(window.LastLParam, 3);
    // Sending delivers within the call, so the count rises to 2 without running the posted events
    // as posting required.
    EXPECT_TRUE(manager.SendMessageToMainThread(WindowMessages::WM_USER + 1, 4, 5));
    EXPECT_EQ(window.Messages, 2);

    int calls = 0;
    manager.SetOnServiceMessage([&](TProtocolManager*) { ++calls; });
    // The hook takes precedence for plain messages too. The item is queued with its numbers, and
    // its Entry stays null because no protocol entry belongs to it.
    EXPECT_TRUE(manager.PostMessageToMainThread(WindowMessages::WM_USER + 9, 1, 2));
    EXPECT_EQ(calls, 1);
    const TPostMessageItem* item = manager.PostMessageItems().Last();
    EXPECT_EQ(item->WM_Message, WindowMessages::WM_USER + 9);
    EXPECT_EQ(item->LParam, 2);
    EXPECT_EQ(item->Entry, nullptr);
}

TEST_F(ProtocolTest, DebugFilesOnlyWithTheTrigger)
{
    QTemporaryDir data;
    // A separate folder from the program's: the trigger Debug.txt is looked for in the program
    // folder, while the files go below DataFolder.
    FolderDefs::DataFolder = data.path();
    manager.SaveDebugFile("text", QStringLiteral("Nachricht"));
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("Debug"))));

    ASSERT_TRUE(WriteFile(program.File(QStringLiteral("Debug.txt")), QByteArray()));
    // Empty content writes nothing, and not even the Debug folder is made for it.
    manager.SaveDebugFile(QByteArray(), QStringLiteral("leer"));
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("Debug"))));
    manager.SaveDebugFile("eins", QStringLiteral("Nachricht"));
    // Same frozen millisecond as "eins", but the description is part of the name, so both files
    // remain. An empty description leaves the dash at the end.
    manager.SaveDebugFile("zwei", QString());
    const QString folder = data.filePath(QStringLiteral("Debug/Text/"));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("2024_03_05_14_07_09_123-Nachricht.txt")), QByteArray("eins"));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("2024_03_05_14_07_09_123-.txt")), QByteArray("zwei"));
    EXPECT_TRUE(Filed().isEmpty());

    // A description is part of a file name and may not lead elsewhere.
    manager.SaveDebugFile("drei", QStringLiteral("../../escape"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    ASSERT_EQ(manager.ProtocolItems().Count(), 1);
    // ptError marks a description that was refused, ptException a write that failed. The file
    // count of 2 shows that "drei" was not written under a changed name either.
    EXPECT_EQ(manager.ProtocolItems().Item(0)->ProtocolType, ptError);
    EXPECT_TRUE(Filed().at(0).startsWith(QStringLiteral("TProtocolManager.SaveDebugFile... ")));

    // DataFolder no longer points to the temporary folder, and the attempt to save ends in a
    // second filed entry.
    FolderDefs::Reset();
    manager.SaveDebugFile("vier", QStringLiteral("x"));
    EXPECT_EQ(manager.ProtocolItems().Item(1)->ProtocolType, ptException);
}

TEST_F(ProtocolTest, StringToFileReportsFailure)
{
    const QString file = program.File(QStringLiteral("out.bin"));
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and be empty.
    EXPECT_TRUE(manager.StringToFile(QByteArray("\x00\xFF", 2), file));
    EXPECT_EQ(ReadFile(file), QByteArray("\x00\xFF", 2));
    EXPECT_FALSE(manager.StringToFile("x", program.File(QStringLiteral("no/such/folder/out.bin"))));
    // The successful write filed nothing, so the one item is the report of the failure.
    ASSERT_EQ(manager.ProtocolItems().Count(), 1);
    EXPECT_EQ(manager.ProtocolItems().Item(0)->ProtocolType, ptException);
    EXPECT_TRUE(Filed().at(0).startsWith(QStringLiteral("TProtocolManager.StringToFile... ")));
}

TEST_F(ProtocolTest, AWriteThatFailsSaysTheSystemsReason)
{
    // A file larger than the process may write fails as a full disk does,
    // with a reason of the system's.
    struct rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which is what the test wants to see.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // 64 KiB, far above the 1024 bytes allowed in the second case.
    const QByteArray large(64 * 1024, 'x');
    const struct
    {
        const char* Name;
        QString File;
        rlim_t Limit; // RLIM_INFINITY: as the process has it
        int Error;
    } cases[] = {
        {"no such folder", program.File(QStringLiteral("no/such/folder/out.bin")), RLIM_INFINITY, ENOENT},
        {"file too large", program.File(QStringLiteral("large.bin")), 1024, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        manager.ProtocolItems().Clear();
        // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        struct rlimit limit = before;
        if (c.Limit != RLIM_INFINITY)
            limit.rlim_cur = c.Limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // The lowered limit covers this one call and is lifted before the checks, whose own output
        // could otherwise hit it.
        const bool written = manager.StringToFile(large, c.File);
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_FALSE(written);
        ASSERT_EQ(manager.ProtocolItems().Count(), 1);
        const QString text = Filed().at(0);
        // The reason must be picked up before another system call changes errno; a wrong or lost
        // number would give a different text here.
        EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(c.Error)))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"))) << text.toStdString();
        // A write that breaks off halfway must not leave a partial file under the final name.
        EXPECT_FALSE(QFileInfo::exists(c.File));
    }
    std::signal(SIGXFSZ, previousHandler);
    // Nothing of the failed writes is left behind.
    EXPECT_EQ(QDir(program.Path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")),
              QStringList());
}

// The repeats of an entry from one source: the first is written at once, the
// others are counted and written as one line with the count; entries of
// another kind (type or text), of another source or without one are never
// held back, and one that writes a database-error file is always written.
TEST_F(ProtocolTest, RepeatsOfASourceAreWrittenOnceAndCountedInALaterLine)
{
    // No window ends here: the counts come with the flush.
    manager.Repeats().Window = 24 * 60 * 60 * 1000;
    const auto send = [&](TProtocolType Type, const char* Text) { manager.SendToMainThread(Type, Text); };
    {
        // The source holds for the lifetime of this object. A source created in an inner scope
        // replaces it until that scope ends, after which the outer one applies again.
        const TProtocolSource peer("10.0.0.1");
        for (int i = 0; i < 5; ++i)
            send(ptSocket, "connect");
        send(ptError, "connect");
        send(ptSocket, "disconnect");
        {
            const TProtocolSource other("10.0.0.2");
            send(ptSocket, "connect");
            send(ptSocket, "connect");
        }
        {
            // A line with a limit of its own.
            const TProtocolSource none({});
            send(ptSocket, "connect");
        }
        send(ptSocket, "connect");
        for (int i = 0; i < 2; ++i)
            manager.SendToMainThread(ptError, "kaputt", true, false, 0, nullptr, true);
    }
    send(ptSocket, "connect");
    const QStringList now = {"connect", "connect", "disconnect", "connect",
                             "connect", "kaputt",  "kaputt",     "connect"};
    EXPECT_EQ(Logged(), now);
    EXPECT_EQ(Filed(), now);

    // In the order of their first lines.
    manager.FlushRepeats();
    // Kinds that came just once, such as "disconnect", get no count line.
    const QStringList counted = now + QStringList{"connect und 5 weitere", "connect und 1 weitere"};
    EXPECT_EQ(Logged(), counted);
    EXPECT_EQ(Filed(), counted);
    EXPECT_EQ(manager.Repeats().Watched(), 0);

    // After the flush the next one is written at once again.
    const TProtocolSource peer("10.0.0.1");
    send(ptSocket, "connect");
    EXPECT_EQ(Logged().size(), counted.size() + 1);
}

// However long a flood from one source lasts and however slow the machine,
// each kind costs its first line and at most a count per window, and the
// counts add up to every event; a window without a repeat ends the watch.
TEST_F(ProtocolTest, AFloodFromOneSourceCostsALineAWindowAndEveryEventIsCounted)
{
    manager.Repeats().Window = 20;
    constexpr int Events = 3000;
    // Adds up the events the lines stand for: a first line is one, and "connect und 5 weitere"
    // adds five. Lines with another text count as zero, so an unrelated entry cannot distort the
    // sum.
    const auto events = [&](const QStringList& Texts) {
        int sum = 0;
        for (const QString& text : Texts)
            sum += text.startsWith(QStringLiteral("connect")) ? TProtocolCapture::Events(text) : 0;
        return sum;
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Events; ++i) {
        // Created anew in each round, as for separate connections. The count must therefore hang
        // on the source's name and not on this object.
        const TProtocolSource peer("10.0.0.1");
        manager.SendToMainThread(ptSocket, "connect");
        // The loop runs now and then, as it does between the reads of a flood.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    // The repeats of the last window are written when that window ends, some time after the loop,
    // so the total has to be waited for.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return events(Logged()) == Events; })) << events(Logged());
    const qint64 elapsed = clock.elapsed();
    // The bound grows with the time measured, so a slow machine does not fail it: 200 ms at a
    // window of 20 ms allow 3 + 10 = 13 lines for 3000 events.
    EXPECT_LE(Logged().size(), 3 + elapsed / manager.Repeats().Window) << elapsed << " ms";
    EXPECT_EQ(events(Filed()), Events);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return manager.Repeats().Watched() == 0; }));
}

// What was counted is written when the program stops, also while it shuts
// down, and when the manager goes; what comes while it shuts down is dropped
// as before.
TEST_F(ProtocolTest, CountsAreWrittenWhenTheProgramStopsAndWhenTheManagerGoes)
{
    manager.Repeats().Window = 24 * 60 * 60 * 1000;
    {
        const TProtocolSource peer("10.0.0.1");
        for (int i = 0; i < 3; ++i)
            manager.SendToMainThread(ptSocket, "connect");
        // Two repeats are held back at this point. The send that follows is dropped without being
        // counted, so the flush reports 2 and not 3.
        application.IncludeApplicationState(asRestart);
        manager.SendToMainThread(ptSocket, "connect");
    }
    manager.FlushRepeats();
    EXPECT_EQ(Logged(), (QStringList{"connect", "connect und 2 weitere"}));

    // Declared outside the block because the handler still writes into it while going is being
    // destroyed.
    std::vector<QString> taken;
    {
        TProtocolManager going;
        going.Repeats().Window = manager.Repeats().Window;
        going.SetOnSendProtocol(
            [&](TProtocolManager*, std::unique_ptr<TProtocolClass> Entry) { taken.push_back(Entry->Text); });
        // Destroyed before going, so the manager writes its count when this source is no longer in
        // force.
        const TProtocolSource peer("10.0.0.1");
        // The application is still in asRestart from above, so delivery has to be asked for;
        // otherwise both entries would be dropped.
        for (int i = 0; i < 2; ++i)
            going.SendToMainThread(ptSocket, "x", true, true);
    }
    EXPECT_EQ(taken, (std::vector<QString>{"x", "x und 1 weitere"}));
}

// Only the application's thread, whose loop ends the windows, counts; and only
// so many entries are watched, the rest written as they come.
TEST_F(ProtocolTest, OnlyTheApplicationsThreadCountsAndOnlySoManyEntriesAreWatched)
{
    manager.Repeats().Window = 24 * 60 * 60 * 1000;
    std::thread worker([&] {
        const TProtocolSource peer("10.0.0.1");
        for (int i = 0; i < 2; ++i)
            manager.SendToMainThread(ptSocket, "worker");
    });
    // Joined before the log is read, so the two threads do not touch it at the same time.
    worker.join();
    EXPECT_EQ(Logged(), (QStringList{"worker", "worker"}));
    EXPECT_EQ(manager.Repeats().Watched(), 0);

    const TProtocolSource peer("10.0.0.1");
    // Every text is new, so each one takes up a place of its own until the limit is reached.
    for (int i = 0; i < TProtocolRepeats::MaxWatched; ++i)
        manager.SendToMainThread(ptSocket, QString::number(i));
    EXPECT_EQ(manager.Repeats().Watched(), TProtocolRepeats::MaxWatched);
    log.Rows.clear();
    for (int i = 0; i < 2; ++i)
        manager.SendToMainThread(ptSocket, "one too many");
    // "0" has been watched since the loop, so its repeat is still held back although there is no
    // room for new entries. It is missing from the rows until the flush.
    manager.SendToMainThread(ptSocket, "0");
    EXPECT_EQ(Logged(), (QStringList{"one too many", "one too many"}));
    manager.FlushRepeats();
    EXPECT_EQ(Logged().last(), QStringLiteral("0 und 1 weitere"));
    EXPECT_EQ(manager.Repeats().Watched(), 0);
}
