// The bridge from the event hubs to signals: each event reaches every
// listener, and a bridge that goes leaves no callback behind in the hubs.
#include "client/model/HubSignals.h"
#include "client/model/ClientStartUp.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(HubSignalsTest, EveryListenerHearsEachEventOnceAndAGoneListenerNothing)
{
    // The hubs are declared before the bridge and so destroyed after it: the bridge still has live
    // hubs to take its callbacks out of when it goes.
    TMyEventHandler my;
    TSameEventHandler same;
    THubSignals bridge(&my, &same);
    TPatient patient(nullptr);
    int first = 0;
    int second = 0;
    QObject::connect(&bridge, &THubSignals::PatientUpdated, [&](void*, TPatient* p, bool d) {
        EXPECT_EQ(p, &patient);
        EXPECT_TRUE(d);
        ++first;
    });
    {
        QObject view;
        // Passing the view as context object ties the connection to its lifetime; without it the
        // lambda would still run on the second raise.
        QObject::connect(&bridge, &THubSignals::PatientUpdated, &view, [&] { ++second; });
        my.UpdatePatient(nullptr, &patient, true);
    }
    // The view is gone: its connection went with it.
    my.UpdatePatient(nullptr, &patient, true);
    // All of this runs in one thread, so the slots run inside UpdatePatient and no event loop is
    // needed. The first listener counts both raises, the second only the one made while the view
    // lived.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);

    QSignalSpy tables(&bridge, &THubSignals::TablesLoaded);
    QSignalSpy warten(&bridge, &THubSignals::WartenShown);
    QSignalSpy test(&bridge, &THubSignals::VerbindungstestDone);
    my.TablesAreLoaded(nullptr);
    same.ShowWarten(nullptr, QStringLiteral("Bitte warten"));
    same.VerbindungstestOk(nullptr, nullptr, true);
    EXPECT_EQ(tables.count(), 1);
    // The assertion stops the test here, because at(0) on an empty spy would read past its end.
    ASSERT_EQ(warten.count(), 1);
    EXPECT_EQ(warten.at(0).at(0).toString(), QStringLiteral("Bitte warten"));
    ASSERT_EQ(test.count(), 1);
    // The first index picks the emission, the second the argument: argument 0 is a pointer,
    // argument 1 the result.
    EXPECT_TRUE(test.at(0).at(1).toBool());

    // Read progress comes from the service link and from partner links alike.
    QSignalSpy started(&bridge, &THubSignals::ReadBytesStarted);
    QSignalSpy progressed(&bridge, &THubSignals::ReadBytesProgressed);
    QSignalSpy ended(&bridge, &THubSignals::ReadBytesEnded);
    quint32 size = 5000;
    quint32 position = 1200;
    my.ReadBytesStart(nullptr, size);
    // The start was raised on the other hub, yet all three steps arrive at the same bridge.
    same.ReadBytesRead(nullptr, position);
    same.ReadBytesEnd(nullptr);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toUInt(), 5000u);
    ASSERT_EQ(progressed.count(), 1);
    EXPECT_EQ(progressed.at(0).at(0).toUInt(), 1200u);
    EXPECT_EQ(ended.count(), 1);
}

TEST(HubSignalsTest, AGoneBridgeLeavesTheHubsWithoutItsCallbacksAndKeepsTheQuestions)
{
    TMyEventHandler my;
    TSameEventHandler same;
    // Set before the bridge exists, so the check at the end covers both its construction and its
    // destruction.
    my.OnIsServiceConnected = [](void*) { return true; };
    {
        THubSignals bridge(&my, &same);
        // Shows that the callbacks were set at all; otherwise the checks for empty ones below
        // would prove nothing.
        EXPECT_TRUE(bool(my.OnUpdatePatient));
        EXPECT_TRUE(bool(same.OnImportBefund));
    }
    EXPECT_FALSE(bool(my.OnUpdatePatient));
    EXPECT_FALSE(bool(my.OnTablesAreLoaded));
    EXPECT_FALSE(bool(same.OnImportBefund));
    EXPECT_FALSE(bool(my.OnReadBytesStart));
    EXPECT_FALSE(bool(same.OnReadBytesEnd));
    EXPECT_TRUE(my.IsServiceConnected(nullptr)) << "the questions are not the bridge's";
    // Raising now calls nothing.
    my.UpdatePatient(nullptr, nullptr, false);
    same.ShowMessageFMX(nullptr, "x");
}

TEST(ClientStartUpTest, HandsOutTheClientsPartsAndFreesThemAgain)
{
    {
        TClientStartUp client;
        const TClientParts& parts = client.Parts();
        EXPECT_EQ(parts.Patienten, Patienten);
        EXPECT_NE(parts.Patienten, nullptr);
        EXPECT_NE(parts.Options, nullptr);
        EXPECT_NE(parts.Connector, nullptr);
        ASSERT_NE(parts.Hubs, nullptr);
        QSignalSpy tables(parts.Hubs, &THubSignals::TablesLoaded);
        // Raised through the global hub and heard at the client's bridge: the start has joined the
        // two.
        MyEventHandler->TablesAreLoaded(nullptr);
        EXPECT_EQ(tables.count(), 1);
    }
    // The parts reference ended with the client, so only the globals can be checked here.
    EXPECT_EQ(Patienten, nullptr);
    EXPECT_EQ(MyEventHandler, nullptr);
    // A second start after the first is as good as the first.
    TClientStartUp again;
    EXPECT_NE(again.Parts().Patienten, nullptr);
}

} // namespace
