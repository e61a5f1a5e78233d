#pragma once
// A count of the changes made to persistent objects in this process: every
// setter, every row added, removed, loaded, assigned or moved, in any table or
// object, within update brackets or not. Bytes made from a table can be used
// again while the count stands still; it only ever grows.
#include <QtGlobal>

namespace PersistentChanges {

quint64 Count();
// Called by the persistent classes wherever their content changes.
void Note();

} // namespace PersistentChanges
