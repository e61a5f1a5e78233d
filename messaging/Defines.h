#pragma once
// How a job was made, and the key both programs encrypt partner passwords with.
#include "persistence/ClassInfo.h"

#include <QByteArray>
#include <QString>

QUORVEX_ENUM(TCreateMode, CreateModeAutomatic, CreateModeManuel);

namespace Defines {

// The AES-128 key text of participant passwords and of the password that
// incoming partner connections send. Both programs must hold the same value.
inline constexpr char PasswordKey[] = "7C05B1E94AD2386FA0C7E51B29D46F83";

// "automatisch", "manuell", "?" for any other value.
QString CreateModeToString(int CreateMode);

} // namespace Defines
