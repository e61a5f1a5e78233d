#include "persistence/PersistentChanges.h"

namespace PersistentChanges {

namespace {
// Only the event loop's thread changes tables.
quint64 Changes = 0;
} // namespace

quint64 Count()
{
    return Changes;
}

void Note()
{
    ++Changes;
}

} // namespace PersistentChanges
