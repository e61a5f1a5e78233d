/*
 * Checks the numbered on/off switches of TDebugManager and the two ways to load them, from a
 * comma-separated list and from a file. The tests load a manager and then read back its full range
 * through DisplayMessage, so a switch turned on by mistake shows up as well.
 */
#include "core/DebugUtils.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns the numbers in ascending order, so expected lists must be sorted too, whatever the order
// in the input.
std::vector<int> OnSwitches(const TDebugManager& manager)
{
    std::vector<int> on;
    for (int i = 0; i < TDebugManager::SwitchCount; ++i)
        if (manager.DisplayMessage(i))
            on.push_back(i);
    return on;
}

std::vector<int> AllBut(std::initializer_list<int> off)
{
    std::vector<int> on;
    for (int i = 0; i < TDebugManager::SwitchCount; ++i)
        if (std::find(off.begin(), off.end(), i) == off.end())
            on.push_back(i);
    return on;
}

TEST(DebugManager, StartsOffAndAnswersOnlyItsRange)
{
    TDebugManager manager;
    EXPECT_TRUE(OnSwitches(manager).empty());
    manager.All();
    EXPECT_EQ(OnSwitches(manager).size(), std::size_t(TDebugManager::SwitchCount));
    // With everything on, only the range check can answer false. 1200 is the first number past the
    // end, as 1199 is still a valid switch.
    for (int index : {-1, 1200, 5000, INT_MIN, INT_MAX})
        EXPECT_FALSE(manager.DisplayMessage(index)) << index;
    manager.Nothing();
    EXPECT_TRUE(OnSwitches(manager).empty());
    manager.All();
    manager.Clear();
    EXPECT_TRUE(OnSwitches(manager).empty());
}

TEST(DebugManager, LoadIDs)
{
    const struct {
        const char* ids;
        std::vector<int> on;
    } cases[] = {
        {"200,201,205", {200, 201, 205}},
        {"210,x,1199,1200,-3", {0, 210, 1199}}, // "x" reads as 0
        {"", {}},
        {"7,,8", {0, 7, 8}}, // an empty part reads as 0 too
    };
    for (const auto& c : cases) {
        TDebugManager manager;
        manager.LoadIDs(QStringLiteral("5"));
        manager.LoadIDs(QString::fromLatin1(c.ids)); // replaces what was on
        EXPECT_EQ(OnSwitches(manager), c.on) << c.ids;
    }
}

TEST(DebugManager, LoadIDsFromFile)
{
    // A line holds a number and, after a semicolon, either "-" to turn it off or a remark that is
    // ignored. "All" and "Nothing" are read in any letter case and set the start for the lines
    // after them. Blank lines and pure comments are skipped and do not count as 0, unlike empty
    // parts in LoadIDs.
    const struct {
        const char* file;
        std::vector<int> on;
    } cases[] = {
        {"All\r\n210;-\r\n", AllBut({210})},
        {"Nothing\r\n5\r\n", {5}},
        {"12\n", {12}},
        {"12;an\n", {12}},
        {"12;-\n", {}},
        {"12;-;x\n", {}},
        {"12\n12;-\n", {}},               // later lines win
        {"; a comment\n\n3\n", {3}},
        {"aLL;ignored\n4;-\n", AllBut({4})},
        {"nothing\n", {}},
        {"abc\n1200\n-1\n", {0}},          // no number counts as 0, out of range is ignored
    };
    TTempFolder folder;
    for (const auto& c : cases) {
        const QString file = folder.Write(QStringLiteral("Debug.txt"), QByteArray(c.file));
        TDebugManager manager;
        manager.LoadIDs(QStringLiteral("77")); // cleared by a file that exists
        manager.LoadIDsFromFile(file);
        EXPECT_EQ(OnSwitches(manager), c.on) << c.file;
    }

    TDebugManager manager;
    manager.LoadIDs(QStringLiteral("77"));
    manager.LoadIDsFromFile(folder.Path(QStringLiteral("missing.txt")));
    // A missing file leaves the switches as they were.
    EXPECT_EQ(OnSwitches(manager), std::vector<int>{77});
}

TEST(DebugManager, MadeWithTheBaseManagers)
{
    // The global manager exists before this test runs, and its switch 205 must still be off.
    ASSERT_NE(DebugManager, nullptr);
    EXPECT_FALSE(DebugManager->DisplayMessage(205));
}

} // namespace
