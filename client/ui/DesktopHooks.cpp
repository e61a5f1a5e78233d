#include "client/ui/DesktopHooks.h"

#include "core/GlobalDefines.h"
#include "core/StringsAndCharsUtils.h"

#include <QApplication>
#include <QThread>

namespace DesktopHooks {

namespace {

// The cursor belongs to the user interface's thread.
bool OnGuiThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

} // namespace

void Install()
{
    StringsAndCharsUtils::SetBeepHandler([] {
        if (OnGuiThread())
            QApplication::beep();
    });
    // Nested operations stack their cursors; each end takes its own back.
    GlobalDefines::SetHourGlassHandlers(
        [] {
            if (OnGuiThread())
                QApplication::setOverrideCursor(Qt::WaitCursor);
        },
        [] {
            if (OnGuiThread() && QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        });
}

void Remove()
{
    StringsAndCharsUtils::SetBeepHandler({});
    GlobalDefines::SetHourGlassHandlers({}, {});
}

} // namespace DesktopHooks
