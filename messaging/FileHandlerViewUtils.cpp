/*
 * Keeps the global Options in step with its file. LoadClasses reads it, refreshes machine data and
 * saves where needed; SaveClasses writes only changed options. Both report an error when no path
 * is available, and both do nothing without Options.
 */
#include "messaging/FileHandlerViewUtils.h"

#include "core/FolderDefs.h"
#include "core/WMisc.h"
#include "messaging/OptionsUtils.h"

TFileHandlerView* FileHandlerView = nullptr;

namespace {

bool SaveOptions(const QString& FileName)
{
    if (Options->SaveToFile(FileName))
        return true;
    // Still to be written: the next save tries again.
    Options->Changed = true;
    return false;
}

} // namespace

QString TFileHandlerView::GetOptionsBinFile()
{
    if (!FolderDefs::IsSet(FolderDefs::DatabaseFolder) || FolderDefs::DatabaseFolder.isEmpty())
        return {};
    return FolderDefs::DatabaseFolder + QStringLiteral("/Options.bin");
}

bool TFileHandlerView::IsClassesChanged() const
{
    return Options && Options->Changed;
}

void TFileHandlerView::LoadClasses()
{
    if (!Options)
        return;
    const QString fileName = GetOptionsBinFile();
    if (fileName.isEmpty()) {
        TableUtils::ReportError("TFileHandlerView.LoadClasses... Datenbankordner nicht gesetzt");
        return;
    }
    const bool loaded = Options->LoadFromFile(fileName);
    // Comes after loading, so this machine's address replaces the one from the file.
    Options->SetMacAddress(WMisc::GetMACAddress());
    // A loaded file that already holds an identity needs no write. A new identity, or one present
    // although loading failed, falls through to the save.
    if (Options->IdentityID().isEmpty())
        Options->SetIdentityID(TOptions::CreateIdentityID());
    else if (loaded)
        return;
    SaveOptions(fileName);
}

void TFileHandlerView::SaveClasses()
{
    if (!Options || !Options->Changed)
        return;
    const QString fileName = GetOptionsBinFile();
    if (fileName.isEmpty()) {
        TableUtils::ReportError("TFileHandlerView.SaveClasses... Datenbankordner nicht gesetzt");
        return;
    }
    SaveOptions(fileName);
}
