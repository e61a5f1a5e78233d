// Key states, top-level windows and the current cursor of an X display: no
// answer without a display, the real ones on an X server of the test's own
// (Xvfb; the tests that need it are skipped where it is not installed).
#include "platform/X11Desktop.h"
#include "platform/ShellUtils.h"
#include "tests/support/WaitSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace {

using TestSupport::WaitUntil;

TEST(X11Desktop, WithoutADisplayEveryAnswerIsNone)
{
    // No server is expected at so high a display number, so the connection fails.
    EXPECT_EQ(X11Desktop::OpenDisplay(QStringLiteral(":65000")), nullptr);
    EXPECT_FALSE(X11Desktop::IsKeyDown(nullptr, X11Desktop::KeySymOfQtKey(Qt::Key_A)));
    // Starts with a stale entry, so that the test sees the failing call clear the list and not
    // merely leave it alone.
    std::vector<X11Desktop::TTopLevelWindow> windows{{1, QStringLiteral("old"), {}}};
    EXPECT_FALSE(X11Desktop::ListTopLevelWindows(nullptr, windows));
    EXPECT_TRUE(windows.empty());
    X11Desktop::TCursorImage cursor;
    cursor.Serial = 7;
    EXPECT_FALSE(X11Desktop::CurrentCursor(nullptr, cursor));
    EXPECT_EQ(cursor.Serial, 0u);
    X11Desktop::CloseDisplay(nullptr);

    // The shell's listing asks the display in $DISPLAY.
    const QByteArray display = qgetenv("DISPLAY");
    // Runs on leaving the test, also after a failed check, so later tests find the variable set
    // again.
    const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
    qunsetenv("DISPLAY");
    std::vector<std::pair<QString, TWindowHandle>> list{{QStringLiteral("old"), 1}};
    // Unlike X11Desktop's own function, the shell's listing reports success without a display,
    // with the old entry cleared.
    EXPECT_TRUE(ShellUtils::ListTopLevelWindows(&list));
    EXPECT_TRUE(list.empty());
}

TEST(X11Desktop, KeySymbolsOfQtKeys)
{
    // Letters map to the symbol of the unshifted key: Qt::Key_A is 0x41 and gives 0x61, Agrave
    // 0xC0 gives 0xE0. The function keys run on in order, so F12 is 0xFFBE + 11 = 0xFFC9. Return
    // and the keypad's Enter stay apart, and a key without a mapping gives 0.
    const struct
    {
        int Key;
        std::uint32_t KeySym;
    } cases[] = {
        {Qt::Key_A, 0x61},
        {Qt::Key_Z, 0x7A},
        {Qt::Key_5, 0x35},
        {Qt::Key_Space, 0x20},
        {Qt::Key_Agrave, 0xE0},
        {Qt::Key_ssharp, 0xDF},
        {Qt::Key_F1, 0xFFBE},
        {Qt::Key_F12, 0xFFC9},
        {Qt::Key_Return, 0xFF0D},
        {Qt::Key_Enter, 0xFF8D},
        {Qt::Key_Escape, 0xFF1B},
        {Qt::Key_Delete, 0xFFFF},
        {Qt::Key_Left, 0xFF51},
        {Qt::Key_PageDown, 0xFF56},
        {Qt::Key_CapsLock, 0xFFE5},
        {Qt::Key_MediaPlay, 0},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11Desktop::KeySymOfQtKey(c.Key), c.KeySym) << std::hex << c.Key;
}

// The few Xlib calls with which a test plays the desktop's other programs.
struct TXClient
{
    using XID = unsigned long;
    // The libraries are loaded at run time, so a machine without them still runs the other tests.
    // A missing one leaves a null handle, which SetUp or the key test turns into a skip.
    void* X11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* Fixes = dlopen("libXfixes.so.3", RTLD_LAZY | RTLD_LOCAL);
    void* Test = dlopen("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL);

    // T is the function pointer type and has to match the C signature exactly, as nothing checks
    // it. The helpers below call the result without a test for null, so a test has to make sure
    // first that the library is loaded.
    template <class T> T Call(void* Library, const char* Name) const
    {
        return Library ? reinterpret_cast<T>(dlsym(Library, Name)) : nullptr;
    }
    XID Root(void* D) const { return Call<XID (*)(void*)>(X11, "XDefaultRootWindow")(D); }
    XID Atom(void* D, const char* Name) const
    {
        // The last argument, 0, lets the server create the atom if it does not exist yet.
        return Call<XID (*)(void*, const char*, int)>(X11, "XInternAtom")(D, Name, 0);
    }
    // Waits until the server has worked through the requests sent so far. Without it a second
    // connection, such as one opened through $DISPLAY, might not see the changes yet. The 0 keeps
    // queued events.
    void Sync(void* D) const { Call<int (*)(void*, int)>(X11, "XSync")(D, 0); }
    XID Window(void* D, int X, int Y, const char* Instance, const char* Class, bool Map) const
    {
        const XID window =
            Call<XID (*)(void*, XID, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)>(
                X11, "XCreateSimpleWindow")(D, Root(D), X, Y, 40, 30, 0, 0, 0);
        // Laid out like Xlib's XClassHint, instance name before class name. It is passed as a
        // plain pointer, so the order of the fields counts.
        struct
        {
            const char* Name;
            const char* Class;
        } hint{Instance, Class};
        Call<int (*)(void*, XID, void*)>(X11, "XSetClassHint")(D, window, &hint);
        if (Map)
            Call<int (*)(void*, XID)>(X11, "XMapWindow")(D, window);
        Sync(D);
        return window;
    }
    // _NET_CLIENT_LIST on the root, as a window manager keeps it.
    void ClientList(void* D, const std::vector<unsigned long>& Windows) const
    {
        // With format 32 Xlib reads the items as an array of long, even where a long has 64 bits.
        // That is why the handles are unsigned long and not a 32-bit type. The size is a count of
        // items, not bytes.
        Call<int (*)(void*, XID, XID, XID, int, int, const unsigned char*, int)>(X11, "XChangeProperty")(
            D, Root(D), Atom(D, "_NET_CLIENT_LIST"), 33 /* XA_WINDOW */, 32, 0 /* PropModeReplace */,
            reinterpret_cast<const unsigned char*>(Windows.data()), int(Windows.size()));
        Sync(D);
    }
    void Key(void* D, std::uint32_t KeySym, bool Down) const
    {
        // XTest presses key codes, not symbols, so the symbol is first looked up in the server's
        // keyboard map.
        const unsigned char code = Call<unsigned char (*)(void*, XID)>(X11, "XKeysymToKeycode")(D, KeySym);
        Call<int (*)(void*, unsigned, int, unsigned long)>(Test, "XTestFakeKeyEvent")(D, code, Down, 0);
        Sync(D);
    }
    // A cursor of the X cursor font with a name, shown on the root window.
    void RootCursor(void* D, unsigned Shape, const char* Name) const
    {
        const XID cursor = Call<XID (*)(void*, unsigned)>(X11, "XCreateFontCursor")(D, Shape);
        Call<void (*)(void*, XID, const char*)>(Fixes, "XFixesSetCursorName")(D, cursor, Name);
        // A window without a cursor of its own shows its parent's, so the one on the root is
        // current wherever no window sets another.
        Call<int (*)(void*, XID, XID)>(X11, "XDefineCursor")(D, Root(D), cursor);
        Sync(D);
    }
};

// An X server of the test's own on a free display number.
class X11DesktopServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        // XTest is not asked for here, since only the key test needs it and skips itself.
        if (program.isEmpty() || !Client.X11 || !Client.Fixes)
            GTEST_SKIP() << "no Xvfb (or X libraries) on this machine";
        for (int attempt = 0; attempt < 20 && !Display; ++attempt) {
            // Starts from the process id, so that test runs side by side tend to try different
            // numbers. For id 1000 the first try is 300 + 400 = 700, the next 300 + 437 = 737. As
            // 37 and 600 have no common factor, the 20 tries are 20 different numbers between 300
            // and 899.
            const int number = 300 + int((QCoreApplication::applicationPid() + 37 * attempt) % 600);
            // A running X server keeps this lock file for its number, so a start there would be
            // wasted.
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            Name = QStringLiteral(":%1").arg(number);
            auto server = std::make_unique<QProcess>();
            server->setStandardOutputFile(QProcess::nullDevice());
            server->setStandardErrorFile(QProcess::nullDevice());
            server->start(program,
                          {Name, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                           QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
            if (!server->waitForStarted(TestSupport::PatientMs))
                continue;
            // Ready once it takes a connection; a taken number ends the server.
            WaitUntil([&] {
                Display = X11Desktop::OpenDisplay(Name);
                // Stops waiting as soon as the server has ended, so a failed start does not use up
                // the full timeout.
                return Display || server->state() == QProcess::NotRunning;
            });
            // Only a server that took a connection is kept. Another one is ended before the next
            // number is tried.
            if (Display)
                Server = std::move(server);
            else {
                server->kill();
                server->waitForFinished(TestSupport::PatientMs);
            }
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests can use Display
        // without a check.
        ASSERT_NE(Display, nullptr) << "Xvfb did not start";
    }

    void TearDown() override
    {
        // Runs after a skipped or failed SetUp too, when Display may be null and Server empty. The
        // connection is closed before the server ends, because Xlib by default exits the whole
        // program when it finds its connection lost.
        X11Desktop::CloseDisplay(Display);
        if (Server) {
            Server->terminate();
            if (!Server->waitForFinished(TestSupport::PatientMs))
                Server->kill();
        }
    }

    TXClient Client;
    // The display's name, such as ":737", which a test can also put in $DISPLAY.
    QString Name;
    X11Desktop::TDisplay Display = nullptr;
    std::unique_ptr<QProcess> Server;
};

TEST_F(X11DesktopServerTest, TellsWhetherAnyKeyIsHeld)
{
    if (!Client.Test)
        GTEST_SKIP() << "no XTest library to press keys with";
    const std::uint32_t a = X11Desktop::KeySymOfQtKey(Qt::Key_A);
    const std::uint32_t f5 = X11Desktop::KeySymOfQtKey(Qt::Key_F5);
    EXPECT_FALSE(X11Desktop::IsKeyDown(Display, a));
    Client.Key(Display, a, true);
    EXPECT_TRUE(X11Desktop::IsKeyDown(Display, a));
    EXPECT_FALSE(X11Desktop::IsKeyDown(Display, f5));
    Client.Key(Display, a, false);
    EXPECT_FALSE(X11Desktop::IsKeyDown(Display, a));
    // A symbol no key of the keyboard gives.
    EXPECT_FALSE(X11Desktop::IsKeyDown(Display, 0x10FFFF));
    // KeySymOfQtKey gives 0 for a key it has no symbol for, so such a key counts as not held.
    EXPECT_FALSE(X11Desktop::IsKeyDown(Display, 0));
}

TEST_F(X11DesktopServerTest, ListsTheTopLevelWindowsWithTheirClassNames)
{
    const unsigned long first = Client.Window(Display, 0, 0, "quorvex", "Quorvex", true);
    const unsigned long second = Client.Window(Display, 50, 0, "editor", "TfrmEditPatient", true);
    // Created but not mapped: it is missing from the listing without a window manager, yet appears
    // once the client list names it.
    const unsigned long hidden = Client.Window(Display, 100, 0, "hidden", "Hidden", false);

    // Without a window manager: the mapped children of the root, bottom up.
    std::vector<X11Desktop::TTopLevelWindow> windows;
    ASSERT_TRUE(X11Desktop::ListTopLevelWindows(Display, windows));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].Handle, first);
    EXPECT_EQ(windows[0].ClassName, QStringLiteral("Quorvex"));
    EXPECT_EQ(windows[0].InstanceName, QStringLiteral("quorvex"));
    EXPECT_EQ(windows[1].Handle, second);
    EXPECT_EQ(windows[1].ClassName, QStringLiteral("TfrmEditPatient"));

    // With one: its list, in its order, a window gone meanwhile without a class.
    Client.ClientList(Display, {hidden, 0x7FFFFF, first});
    // Asking the server about a window that does not exist raises an X error, and Xlib's default
    // handler would end the program. The listing has to survive that and still return the handle.
    // The vector is reused, so its two old entries must be replaced.
    ASSERT_TRUE(X11Desktop::ListTopLevelWindows(Display, windows));
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].ClassName, QStringLiteral("Hidden"));
    EXPECT_EQ(windows[1].Handle, 0x7FFFFFu);
    EXPECT_TRUE(windows[1].ClassName.isEmpty());
    EXPECT_EQ(windows[2].ClassName, QStringLiteral("Quorvex"));

    // The shell's listing: the display in $DISPLAY.
    const QByteArray display = qgetenv("DISPLAY");
    const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
    // Leads the shell's listing to the fixture's server, whose client list is still set from
    // above.
    qputenv("DISPLAY", Name.toLocal8Bit());
    std::vector<std::pair<QString, TWindowHandle>> list;
    ASSERT_TRUE(ShellUtils::ListTopLevelWindows(&list));
    ASSERT_EQ(list.size(), 3u);
    // The shell's list pairs the class name, not the instance name, with the handle. The first
    // window is third here, as in the client list.
    EXPECT_EQ(list[2], std::make_pair(QStringLiteral("Quorvex"), TWindowHandle(first)));
}

TEST_F(X11DesktopServerTest, ReadsTheCurrentCursorsNameAndPicture)
{
    Client.RootCursor(Display, 68 /* XC_left_ptr */, "left_ptr");
    X11Desktop::TCursorImage cursor;
    ASSERT_TRUE(X11Desktop::CurrentCursor(Display, cursor));
    EXPECT_EQ(cursor.Name, QStringLiteral("left_ptr"));
    EXPECT_NE(cursor.Serial, 0u);
    ASSERT_GT(cursor.Width, 0);
    ASSERT_GT(cursor.Height, 0);
    // One 32-bit value for each pixel, with the alpha in the top byte.
    EXPECT_EQ(cursor.Pixels.size(), std::size_t(cursor.Width * cursor.Height));
    // At least one pixel must show, so a picture that is fully transparent does not pass.
    EXPECT_TRUE(std::any_of(cursor.Pixels.begin(), cursor.Pixels.end(),
                            [](std::uint32_t Pixel) { return (Pixel >> 24) != 0; }));

    // Another cursor is another serial and name.
    const std::uint64_t arrow = cursor.Serial;
    Client.RootCursor(Display, 152 /* XC_xterm */, "xterm");
    ASSERT_TRUE(X11Desktop::CurrentCursor(Display, cursor));
    EXPECT_EQ(cursor.Name, QStringLiteral("xterm"));
    EXPECT_NE(cursor.Serial, arrow);
}

} // namespace
