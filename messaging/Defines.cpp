/*
 * Maps a creation mode to its German word; taking an int lets unlisted values reach the fallback.
 */
#include "messaging/Defines.h"

namespace Defines {

QString CreateModeToString(int CreateMode)
{
    switch (CreateMode) {
    case CreateModeAutomatic:
        return QStringLiteral("automatisch");
    case CreateModeManuel:
        return QStringLiteral("manuell");
    default:
        return QStringLiteral("?");
    }
}

} // namespace Defines
