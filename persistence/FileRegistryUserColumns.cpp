/*
 * Restores and stores a tree's layout together with one column per user field. Loading has the
 * registry restore the plain layout, then appends the field columns to Tv in field order. Saving
 * finds a field's columns by caption instead. Both directions build their keys with FieldKey, so
 * the suffixes must stay the same on both sides.
 */
#include "persistence/FileRegistryUserColumns.h"

namespace FileRegistryUserColumns {
namespace {

// Layout Tree, GUID G1 and Width give Tree.UserFieldG1.Width. The field's name is not part of the
// key, so renaming a field keeps its stored values.
QString FieldKey(const TTreeLayout& Tv, const TCustomUserColumnField& Field, const char* What)
{
    return Tv.Name + QStringLiteral(".UserField") + Field.GUID() + u'.' + QLatin1String(What);
}

} // namespace

void LoadVirtualStringTreeWithUserColumnFields(TFileRegistry& Registry, TTreeLayout* Tv, const QList<int>& Columns,
                                               const TCustomUserColumnFields* CustomUserColumnFields)
{
    if (!Tv)
        return;
    Registry.LoadVirtualStringTree(Tv, Columns);
    Registry.LoadVirtualStringTreeFonts(Tv);
    if (!CustomUserColumnFields)
        return;
    for (int i = 0; i < CustomUserColumnFields->Count(); ++i) {
        const TCustomUserColumnField& field = *CustomUserColumnFields->GetItem(i);
        TTreeColumn column;
        column.Caption = field.Name();
        column.Options = 0;
        column.Set(coVisible, field.ShowInList());
        column.Set(coEnabled, !field.Disabled());
        column.Set(coShowDropMark, !field.NoSort());
        column.Alignment = field.Alignment();
        // Taken before push_back, so it is the index the new column will get: with 5 columns
        // present, the first field defaults to 5 and the next to 6.
        const int position = int(Tv->Columns.size());
        column.Width = Registry.ReadInteger(FieldKey(*Tv, field, "Width"), field.ColumnWidht());
        column.Position = Registry.ReadInteger(FieldKey(*Tv, field, "Position"), position);
        Tv->Columns.push_back(column);
    }
}

void SaveVirtualStringTreeWithUserColumnFields(TFileRegistry& Registry, const TTreeLayout* Tv, int OwnColumns,
                                               const TCustomUserColumnFields* CustomUserColumnFields)
{
    if (!Tv)
        return;
    Registry.SaveVirtualStringTree(Tv);
    Registry.SaveVirtualStringTreeFonts(Tv);
    for (int i = 0; i <= OwnColumns && i < int(Tv->Columns.size()); ++i)
        Registry.SaveColumn(*Tv, i, Tv->Columns[std::size_t(i)]);
    if (!CustomUserColumnFields)
        return;
    for (int i = 0; i < CustomUserColumnFields->Count(); ++i) {
        const TCustomUserColumnField& field = *CustomUserColumnFields->GetItem(i);
        // Nothing is written for a hidden field, so this loop leaves its earlier stored values
        // alone.
        if (!field.ShowInList())
            continue;
        for (const TTreeColumn& column : Tv->Columns)
            if (column.Caption.compare(field.Name(), Qt::CaseInsensitive) == 0) {
                Registry.WriteInteger(FieldKey(*Tv, field, "Width"), column.Width);
                Registry.WriteInteger(FieldKey(*Tv, field, "Position"), column.Position);
            }
    }
}

} // namespace FileRegistryUserColumns
