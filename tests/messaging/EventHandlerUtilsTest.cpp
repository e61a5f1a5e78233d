/*
 * Checks three event hubs whose raiser methods forward a call to whatever function is assigned to
 * the matching event member. With nothing assigned, a raiser returns a default and leaves its
 * reference arguments as they were. With a handler assigned, the arguments reach it, and its
 * return value and its writes to reference parameters come back to whoever raised the event. Some
 * events hand on the caller's Sender, while others put the hub itself in its place.
 */
#include "messaging/EventHandlerUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Stand-ins for the objects the raisers pass through; the hubs never look at them.
int Caller = 0;
auto* const CallerSender = static_cast<void*>(&Caller);
// The address of an int serves as a recognisable pointer value. It may be passed on and compared
// but never dereferenced, since no TSocketMessage lives there.
TSocketMessage* const Message = reinterpret_cast<TSocketMessage*>(&Caller);

// Each test gets its own fixture object, so all three hubs start without handlers and nothing
// assigned in one test reaches the next.
class EventHandlerFixture : public ::testing::Test
{
protected:
    TMyEventHandler My;
    TSameEventHandler Same;
    TEventHandler Ui;
};

TEST_F(EventHandlerFixture, RaisesWithoutHandlerDoNothingAndGiveTheirDefaults)
{
    My.UpdateMainView(CallerSender);
    My.RestartService(CallerSender);
    My.ShellExecute(QStringLiteral("a.pdf"), {});
    Same.ImportBefund(CallerSender, Message);
    Ui.ExecuteTvColumns(nullptr); // raised by a menu item without asking
    // A non-zero start value tells an untouched argument apart from one that was reset: 7 must
    // still be 7 after the call.
    quint32 size = 7;
    My.ReadBytesStart(nullptr, size);
    EXPECT_EQ(size, 7u);

    EXPECT_FALSE(My.IsServiceConnected(CallerSender));
    EXPECT_FALSE(Same.ServiceConnected(CallerSender));
    EXPECT_EQ(My.GetCursorPos(), QPoint(0, 0));
    EXPECT_EQ(My.MainformPosition(), QPoint(0, 0));
    // False means no colour was chosen, and the caller's colour must survive that unchanged.
    int color = 0x123456;
    EXPECT_FALSE(Ui.GetColor(color));
    EXPECT_EQ(color, 0x123456);
    QString cellText = QStringLiteral("x");
    EXPECT_FALSE(Ui.OpenfrmAutoFill(nullptr, nullptr, nullptr, nullptr, true, 1, cellText));
}

// Which Sender reaches the handler: the caller's, or the hub itself whatever
// the caller gave.
TEST_F(EventHandlerFixture, EachRaiserHandsOnTheSenderItsEventPromises)
{
    // One event under test. Assign installs a handler that stores the Sender it receives in Seen,
    // Raise triggers the event, and Expected is the pointer that must have arrived.
    struct TCase
    {
        std::string Name;
        const void* Expected;
        std::function<void(void*& Seen)> Assign;
        std::function<void()> Raise;
    };
    const void* hubMy = &My;
    const void* hubUi = &Ui;
    // The cases with hubMy or hubUi come first, then those that pass the caller's Sender through.
    // Where a raiser takes a Sender, CallerSender is given in both groups, so a hub that forwarded
    // it by mistake would fail the first group. Raisers such as GetCursorPos take no Sender at all
    // and can only supply the hub.
    const std::vector<TCase> cases = {
        {"RestartService", hubMy, [&](void*& s) { My.OnRestartService = [&s](void* x) { s = x; }; },
         [&] { My.RestartService(CallerSender); }},
        {"GetClientList", hubMy, [&](void*& s) { My.OnGetClientList = [&s](void* x) { s = x; }; },
         [&] { My.GetClientList(CallerSender); }},
        {"ClientListIsLoaded", hubMy, [&](void*& s) { My.OnClientListIsLoaded = [&s](void* x) { s = x; }; },
         [&] { My.ClientListIsLoaded(CallerSender); }},
        {"GetTagesProtokoll", hubMy, [&](void*& s) { My.OnGetTagesProtokoll = [&s](void* x) { s = x; }; },
         [&] { My.GetTagesProtokoll(CallerSender); }},
        {"TagesProtokollIsLoaded", hubMy,
         [&](void*& s) { My.OnTagesProtokollIsLoaded = [&s](void* x) { s = x; }; },
         [&] { My.TagesProtokollIsLoaded(CallerSender); }},
        {"DoMouseMove", hubMy, [&](void*& s) { My.OnDoMouseMove = [&s](void* x, int, int) { s = x; }; },
         [&] { My.DoMouseMove(CallerSender, 1, 2); }},
        {"MouseClick", hubMy, [&](void*& s) { My.OnMouseClick = [&s](void* x, int, int) { s = x; }; },
         [&] { My.MouseClick(CallerSender, 1, 2); }},
        {"MainformPosition", hubMy,
         [&](void*& s) {
             My.OnMainformPosition = [&s](void* x) {
                 s = x;
                 return QPoint();
             };
         },
         [&] { My.MainformPosition(); }},
        {"GetCursorPos", hubMy,
         [&](void*& s) {
             My.OnGetCursorPos = [&s](void* x) {
                 s = x;
                 return QPoint();
             };
         },
         [&] { My.GetCursorPos(); }},
        {"DoCheckOnlineUpdateNow", hubMy,
         [&](void*& s) { My.OnCheckOnlineUpdateNow = [&s](void* x) { s = x; }; },
         [&] { My.DoCheckOnlineUpdateNow(); }},
        {"ExecuteTvAnsicht", hubUi,
         [&](void*& s) { Ui.OnExecuteTvAnsicht = [&s](void* x, void*, void*) { s = x; }; },
         [&] { Ui.ExecuteTvAnsicht(nullptr, nullptr); }},
        {"ExecuteTvExport", hubUi, [&](void*& s) { Ui.OnExecuteTvExport = [&s](void* x, void*) { s = x; }; },
         [&] { Ui.ExecuteTvExport(nullptr); }},
        {"UpdateMainView", CallerSender, [&](void*& s) { My.OnUpdateMainView = [&s](void* x) { s = x; }; },
         [&] { My.UpdateMainView(CallerSender); }},
        {"TablesAreLoaded", CallerSender, [&](void*& s) { My.OnTablesAreLoaded = [&s](void* x) { s = x; }; },
         [&] { My.TablesAreLoaded(CallerSender); }},
        {"VerbindungstestOk", CallerSender,
         [&](void*& s) { Same.OnVerbindungstestOk = [&s](void* x, TTeilnehmer*, bool) { s = x; }; },
         [&] { Same.VerbindungstestOk(CallerSender, nullptr, true); }},
        {"ImportBefund", CallerSender,
         [&](void*& s) { Same.OnImportBefund = [&s](void* x, TSocketMessage*) { s = x; }; },
         [&] { Same.ImportBefund(CallerSender, Message); }},
        {"CorruptBefund", CallerSender,
         [&](void*& s) { Same.OnCorruptBefund = [&s](void* x, TSocketMessage*) { s = x; }; },
         [&] { Same.CorruptBefund(CallerSender, Message); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Null matches no expected pointer, so a handler that is never called fails the case. The
        // handler keeps a reference to this variable and stays assigned after the iteration ends,
        // so a case must raise only the event it has just assigned.
        void* seen = nullptr;
        c.Assign(seen);
        c.Raise();
        EXPECT_EQ(seen, c.Expected);
    }
}

TEST_F(EventHandlerFixture, HandlersSeeTheArgumentsAndTheirResultsComeBack)
{
    TMandant* const mandant = reinterpret_cast<TMandant*>(&Caller);
    TMandant* seenMandant = nullptr;
    bool seenDelete = false;
    // The handler writes to locals of the test by reference, so the event may be raised only while
    // they exist.
    My.OnUpdateMandant = [&](void*, TMandant* m, bool d) {
        seenMandant = m;
        seenDelete = d;
    };
    My.UpdateMandant(CallerSender, mandant, true);
    EXPECT_EQ(seenMandant, mandant);
    EXPECT_TRUE(seenDelete);

    My.OnIsServiceConnected = [](void*) { return true; };
    EXPECT_TRUE(My.IsServiceConnected(nullptr));
    My.OnGetCursorPos = [](void*) { return QPoint(3, 4); };
    EXPECT_EQ(My.GetCursorPos(), QPoint(3, 4));

    // A later assignment replaces the earlier handler; an empty one removes it.
    int calls = 0;
    // The total tells the outcomes apart: 1 would mean the first handler stayed, 11 that both ran,
    // and 20 that the second was still there after the reset. Only 10 fits one call of the second
    // handler.
    My.OnShutDown = [&](void*) { calls += 1; };
    My.OnShutDown = [&](void*) { calls += 10; };
    My.ShutDown(nullptr);
    My.OnShutDown = nullptr;
    My.ShutDown(nullptr);
    EXPECT_EQ(calls, 10);
}

TEST_F(EventHandlerFixture, ProgressHandlersMayChangeTheValueTheReaderGoesOnWith)
{
    // Both hubs declare this event with the same type, so one loop can give them the same handler
    // through pointers to the members.
    for (TReadBytesStartEvent* start : {&My.OnReadBytesStart, &Same.OnReadBytesStart})
        *start = [](TSocketRW*, quint32& size) { size = 42; };
    Same.OnReadBytesRead = [](TSocketRW*, quint32& position) { position += 1; };

    quint32 size = 1;
    My.ReadBytesStart(nullptr, size);
    EXPECT_EQ(size, 42u);
    size = 1;
    Same.ReadBytesStart(nullptr, size);
    EXPECT_EQ(size, 42u);
    // Here the handler builds on the value passed in instead of replacing it: 9 goes in and 10
    // comes back through the same reference.
    quint32 position = 9;
    Same.ReadBytesRead(nullptr, position);
    EXPECT_EQ(position, 10u);
}

TEST_F(EventHandlerFixture, GetColorStartsTheDialogAtTheColourAndTakesTheChoice)
{
    const void* sender = nullptr;
    int start = 0;
    // GetColor hands over the current colour twice, as the start value and as the preset result,
    // together with an empty change callback. The handler overwrites result and returns true,
    // which carries 0xABCDEF back into the caller's variable.
    Ui.OnExecuteColorDialog = [&](void* s, int a, int& result,
                                  const TEventHandler::TOnChangeFarbauswahl& onChange) {
        sender = s;
        start = a;
        EXPECT_EQ(result, a);
        EXPECT_FALSE(onChange);
        result = 0xABCDEF;
        return true;
    };
    int color = 0x010203;
    EXPECT_TRUE(Ui.GetColor(color));
    EXPECT_EQ(sender, &Ui);
    EXPECT_EQ(start, 0x010203);
    EXPECT_EQ(color, 0xABCDEF);
}

} // namespace
