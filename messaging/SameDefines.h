#pragma once
// Values both programs share on every link.
#include "persistence/ClassInfo.h"

// What a row carried in a message means.
QUORVEX_ENUM(TUpdateAction,
             UpdateActionChange, // merge the carried row
             UpdateActionDelete, // delete the row whose identifier is in a parameter
             UpdateActionClear,
             UpdateActionEmpty); // the message carries no row
