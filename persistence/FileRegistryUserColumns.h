#pragma once
// List layouts with user-defined columns: the list's own columns as the plain
// layout keeps them, plus one column per user field whose width and position
// are stored under the field's identifier.
#include "core/FileRegistryUtils.h"
#include "persistence/UserColumnFieldsUtils.h"

namespace FileRegistryUserColumns {

// The plain layout and its fonts, then one new column per field: caption the
// field's name, hidden unless ShowInList, enabled unless Disabled, sortable
// unless NoSort, with the field's alignment and the stored width (default the
// field's ColumnWidht) and position (default the column's own place).
void LoadVirtualStringTreeWithUserColumnFields(TFileRegistry& Registry, TTreeLayout* Tv, const QList<int>& Columns,
                                               const TCustomUserColumnFields* CustomUserColumnFields);
// The plain layout and its fonts, then for every field shown in the list the
// width and position of the columns captioned with its name.
void SaveVirtualStringTreeWithUserColumnFields(TFileRegistry& Registry, const TTreeLayout* Tv, int OwnColumns,
                                               const TCustomUserColumnFields* CustomUserColumnFields);

} // namespace FileRegistryUserColumns
