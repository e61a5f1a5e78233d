#pragma once
// Copies a folder's items into a ZIP file and a ZIP file's items into a folder,
// the way the desktop's compressed folders do: items of the same name are
// replaced without asking. Filter picks top-level items by wildcard patterns
// separated by ";" (case ignored); empty takes all.
#include "core/GlobalDefines.h"

#include <QString>

class TShellZip : private TAllocCounted
{
public:
    explicit TShellZip(const QString& Zipfile = {}, const QString& Filter = {});

    const QString& Zipfile() const { return FZipfile; }
    void SetZipfile(const QString& Zipfile) { FZipfile = Zipfile; }
    const QString& Filter() const { return FFilter; }
    void SetFilter(const QString& Filter) { FFilter = Filter; }

    // Adds the (filtered) items of SourceFolder, with their subfolders, to the ZIP
    // file; a missing ZIP file starts as an empty archive. Entries already in the
    // archive stay unless an added item has the same name.
    bool ZipFolder(const QString& SourceFolder);

    // Unpacks the (filtered) items of the ZIP file into TargetFolder, which must
    // exist.
    bool Unzip(const QString& TargetFolder);

private:
    QString FFilter;
    QString FZipfile;
};
