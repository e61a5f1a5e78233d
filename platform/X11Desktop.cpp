/*
 * Answers questions about an X11 desktop: whether a key is down, which top-level windows exist and
 * what the cursor looks like. The X libraries are loaded at run time into one table of function
 * pointers, filled on first use and only read afterwards; the X headers supply just types and
 * constants. A caller gets a connection from OpenDisplay, hands it to the queries and ends it with
 * CloseDisplay. Without the library OpenDisplay gives null, and the queries answer a null display
 * with false.
 */
#include "platform/X11Desktop.h"

#include <QByteArray>
#include <QChar>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

// Last: the X headers define macros (None, Bool, Status ...) that Qt's
// headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace X11Desktop {

namespace {

// The calls of the X libraries, looked up once; a missing one leaves its
// library unusable.
struct TXlib
{
    // True only when every pointer of this group was found; the pointers must not be called before
    // it has been checked.
    bool Loaded = false;
    decltype(&XOpenDisplay) OpenDisplay = nullptr;
    decltype(&XCloseDisplay) CloseDisplay = nullptr;
    decltype(&XQueryKeymap) QueryKeymap = nullptr;
    decltype(&XKeysymToKeycode) KeysymToKeycode = nullptr;
    decltype(&XDefaultRootWindow) RootWindowOf = nullptr;
    decltype(&XInternAtom) InternAtom = nullptr;
    decltype(&XGetWindowProperty) GetWindowProperty = nullptr;
    decltype(&XQueryTree) QueryTree = nullptr;
    decltype(&XGetWindowAttributes) GetWindowAttributes = nullptr;
    decltype(&XGetClassHint) GetClassHint = nullptr;
    decltype(&XFree) Free = nullptr;
    decltype(&XSync) Sync = nullptr;
    decltype(&XSetErrorHandler) SetErrorHandler = nullptr;

    // Kept apart from Loaded so that keys and windows still work where only the Xfixes library is
    // absent.
    bool FixesLoaded = false;
    decltype(&XFixesQueryExtension) FixesQueryExtension = nullptr;
    decltype(&XFixesGetCursorImage) FixesGetCursorImage = nullptr;
};

// The function type is deduced from the field passed in, so the cast always matches the header's
// declaration of that field.
template <class T> bool Resolve(void* Library, const char* Name, T& Function)
{
    Function = reinterpret_cast<T>(dlsym(Library, Name));
    return Function != nullptr;
}

const TXlib& Xlib()
{
    static TXlib xlib;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the table is complete. The &&
    // chain stops at the first name not found and leaves the later pointers null.
    std::call_once(once, [] {
        // Never closed: Qt's own X connection may share the library.
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11)
            xlib.Loaded = Resolve(x11, "XOpenDisplay", xlib.OpenDisplay) &&
                          Resolve(x11, "XCloseDisplay", xlib.CloseDisplay) &&
                          Resolve(x11, "XQueryKeymap", xlib.QueryKeymap) &&
                          Resolve(x11, "XKeysymToKeycode", xlib.KeysymToKeycode) &&
                          Resolve(x11, "XDefaultRootWindow", xlib.RootWindowOf) &&
                          Resolve(x11, "XInternAtom", xlib.InternAtom) &&
                          Resolve(x11, "XGetWindowProperty", xlib.GetWindowProperty) &&
                          Resolve(x11, "XQueryTree", xlib.QueryTree) &&
                          Resolve(x11, "XGetWindowAttributes", xlib.GetWindowAttributes) &&
                          Resolve(x11, "XGetClassHint", xlib.GetClassHint) &&
                          Resolve(x11, "XFree", xlib.Free) && Resolve(x11, "XSync", xlib.Sync) &&
                          Resolve(x11, "XSetErrorHandler", xlib.SetErrorHandler);
        void* fixes = xlib.Loaded ? dlopen("libXfixes.so.3", RTLD_LAZY | RTLD_LOCAL) : nullptr;
        if (fixes)
            xlib.FixesLoaded = Resolve(fixes, "XFixesQueryExtension", xlib.FixesQueryExtension) &&
                               Resolve(fixes, "XFixesGetCursorImage", xlib.FixesGetCursorImage);
    });
    return xlib;
}

// Turns the opaque handle into Xlib's type. The parameter hides the type name Display, hence the
// "::" here and in the functions below.
Display* AsDisplay(TDisplay Display)
{
    return Xlib().Loaded ? static_cast<::Display*>(Display) : nullptr;
}

// Xlib does not use the value an error handler returns; returning at all is what lets the program
// go on.
int IgnoreError(::Display*, XErrorEvent*)
{
    return 0;
}

// A window may go while it is asked about: the error that brings is no
// reason to end the program, which Xlib's own handler would.
class TIgnoredErrors
{
public:
    explicit TIgnoredErrors(::Display* Display) : FDisplay(Display)
    {
        // Xlib has one error handler for the whole process, not one per display, so the former one
        // is kept to be put back.
        FOld = Xlib().SetErrorHandler(IgnoreError);
    }
    ~TIgnoredErrors()
    {
        // Requests are buffered and their errors come back later. The sync waits until the server
        // has dealt with all of them, so that late errors still meet IgnoreError and not the
        // restored handler.
        Xlib().Sync(FDisplay, False);
        Xlib().SetErrorHandler(FOld);
    }
    TIgnoredErrors(const TIgnoredErrors&) = delete;
    TIgnoredErrors& operator=(const TIgnoredErrors&) = delete;

private:
    ::Display* FDisplay;
    XErrorHandler FOld = nullptr;
};

// The 32-bit items of a window property (XA_WINDOW, XA_ATOM ...) in the long
// array Xlib hands them out in.
std::vector<unsigned long> LongProperty(::Display* Display, Window Owner, Atom Property, Atom Type)
{
    std::vector<unsigned long> values;
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // At most 64 Ki windows: a list longer than that is no desktop's.
    if (Xlib().GetWindowProperty(Display, Owner, Property, 0, 65536, False, Type, &actualType, &actualFormat,
                                 &count, &after, &data) == Success &&
        data && actualType == Type && actualFormat == 32) {
        // Format 32 means an array of C longs, which are 8 bytes each on 64-bit Linux; reading it
        // as 32-bit integers would give every second item as padding.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    // Xlib may hand out data even when the type or format did not match, so it is freed on both
    // paths.
    if (data)
        Xlib().Free(data);
    return values;
}

// When the window has no class hint or is already gone, the handle is still returned, with both
// names empty.
TTopLevelWindow Described(::Display* Display, Window Handle)
{
    TTopLevelWindow window;
    window.Handle = Handle;
    XClassHint hint{nullptr, nullptr};
    if (Xlib().GetClassHint(Display, Handle, &hint)) {
        window.InstanceName = QString::fromLocal8Bit(hint.res_name);
        window.ClassName = QString::fromLocal8Bit(hint.res_class);
        // The strings belong to the caller and have been copied into the QStrings above; each is
        // freed on its own.
        if (hint.res_name)
            Xlib().Free(hint.res_name);
        if (hint.res_class)
            Xlib().Free(hint.res_class);
    }
    return window;
}

} // namespace

TDisplay OpenDisplay(const QString& Name)
{
    if (!Xlib().Loaded)
        return nullptr;
    const QByteArray name = Name.toLocal8Bit();
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    return Xlib().OpenDisplay(Name.isEmpty() ? nullptr : name.constData());
}

void CloseDisplay(TDisplay Display)
{
    if (::Display* display = AsDisplay(Display))
        Xlib().CloseDisplay(display);
}

// Qt::Key_A is 0x41 and comes out as 0x61, the symbol of the small letter. A key without a
// counterpart gives 0, which IsKeyDown answers with false.
std::uint32_t KeySymOfQtKey(int Key)
{
    // Latin-1 keys: the symbol is the character, letters in lower case.
    if (Key >= 0x20 && Key <= 0xFF)
        return QChar(Key).toLower().unicode();
    // The function keys are consecutive on both sides: F5 is 4 after F1 and gives 0xFFC2.
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F35)
        return 0xFFBE + std::uint32_t(Key - Qt::Key_F1);
    struct TPair
    {
        int Key;
        std::uint32_t KeySym;
    };
    // Shift, Control, Meta and Alt are given the symbols of the left-hand keys.
    static constexpr TPair pairs[] = {
        {Qt::Key_Escape, 0xFF1B},     {Qt::Key_Tab, 0xFF09},      {Qt::Key_Backtab, 0xFE20},
        {Qt::Key_Backspace, 0xFF08},  {Qt::Key_Return, 0xFF0D},   {Qt::Key_Enter, 0xFF8D},
        {Qt::Key_Insert, 0xFF63},     {Qt::Key_Delete, 0xFFFF},   {Qt::Key_Pause, 0xFF13},
        {Qt::Key_Print, 0xFF61},      {Qt::Key_SysReq, 0xFF15},   {Qt::Key_Clear, 0xFF0B},
        {Qt::Key_Home, 0xFF50},       {Qt::Key_End, 0xFF57},      {Qt::Key_Left, 0xFF51},
        {Qt::Key_Up, 0xFF52},         {Qt::Key_Right, 0xFF53},    {Qt::Key_Down, 0xFF54},
        {Qt::Key_PageUp, 0xFF55},     {Qt::Key_PageDown, 0xFF56}, {Qt::Key_Shift, 0xFFE1},
        {Qt::Key_Control, 0xFFE3},    {Qt::Key_Meta, 0xFFEB},     {Qt::Key_Alt, 0xFFE9},
        {Qt::Key_AltGr, 0xFE03},      {Qt::Key_CapsLock, 0xFFE5}, {Qt::Key_NumLock, 0xFF7F},
        {Qt::Key_ScrollLock, 0xFF14}, {Qt::Key_Menu, 0xFF67},     {Qt::Key_Help, 0xFF6A},
    };
    for (const TPair& pair : pairs)
        if (pair.Key == Key)
            return pair.KeySym;
    return 0;
}

bool IsKeyDown(TDisplay Display, std::uint32_t KeySym)
{
    ::Display* display = AsDisplay(Display);
    if (!display || KeySym == 0)
        return false;
    // The symbol is translated through the current keyboard mapping; 0 means that no key produces
    // it.
    const KeyCode code = Xlib().KeysymToKeycode(display, KeySym);
    if (code == 0)
        return false;
    char keys[32] = {};
    Xlib().QueryKeymap(display, keys);
    // The key map holds one bit per key code, 256 in 32 bytes. Code 38, for example, is bit 6 of
    // byte 4.
    return (keys[code / 8] >> (code % 8)) & 1;
}

bool ListTopLevelWindows(TDisplay Display, std::vector<TTopLevelWindow>& Windows)
{
    Windows.clear();
    ::Display* display = AsDisplay(Display);
    if (!display)
        return false;
    // Must outlive every request below, including those made by Described, since any listed window
    // can vanish in between.
    const TIgnoredErrors ignored(display);
    const Window root = Xlib().RootWindowOf(display);
    // True asks for the atom only if it already exists. A result of 0 therefore means that no
    // client has ever used the name on this server.
    const Atom clientList = Xlib().InternAtom(display, "_NET_CLIENT_LIST", True);
    std::vector<unsigned long> handles;
    if (clientList != 0)
        handles = LongProperty(display, root, clientList, XA_WINDOW);
    // Also reached when the property exists but is empty or unreadable, not only when the atom is
    // absent.
    if (handles.empty()) {
        // No window manager: the mapped children of the root are the top level.
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (Xlib().QueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                // Windows with override_redirect, such as menus and tooltips, bypass window
                // management and are left out.
                if (Xlib().GetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable && !attributes.override_redirect)
                    handles.push_back(children[i]);
            }
        }
        if (children)
            Xlib().Free(children);
    }
    // A window that closed since it was listed stays in the result with empty names.
    for (unsigned long handle : handles)
        Windows.push_back(Described(display, Window(handle)));
    // An empty list is still a success; false is kept for a display that cannot be used.
    return true;
}

bool CurrentCursor(TDisplay Display, TCursorImage& Cursor)
{
    // Reset first, so a failure never leaves the caller with an earlier cursor's data.
    Cursor = {};
    ::Display* display = AsDisplay(Display);
    if (!display || !Xlib().FixesLoaded)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    // The extension lives in the server, so having the client library is not enough: a server
    // without it ends the query here.
    if (!Xlib().FixesQueryExtension(display, &eventBase, &errorBase))
        return false;
    XFixesCursorImage* image = Xlib().FixesGetCursorImage(display);
    if (!image)
        return false;
    Cursor.Serial = image->cursor_serial;
    Cursor.Name = image->name ? QString::fromLatin1(image->name) : QString();
    Cursor.Width = image->width;
    Cursor.Height = image->height;
    Cursor.XHot = image->xhot;
    Cursor.YHot = image->yhot;
    // Xlib hands each 32-bit pixel out in an unsigned long.
    const std::size_t count = std::size_t(image->width) * image->height;
    // One element per pixel, row after row without padding: a 24 by 24 cursor needs 576.
    Cursor.Pixels.resize(count);
    std::transform(image->pixels, image->pixels + count, Cursor.Pixels.begin(),
                   [](unsigned long Pixel) { return std::uint32_t(Pixel); });
    // The name and pixels lie in the same allocation as the image, so this one call frees them
    // all, and it has to come after the copying.
    Xlib().Free(image);
    return true;
}

} // namespace X11Desktop
