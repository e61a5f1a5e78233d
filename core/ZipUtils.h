#pragma once
// Archive work of both programs: unpacking ZIP and gzip files, zlib-format stream
// compression and packing a folder into a ZIP file. Unpacked sizes are bounded,
// so a small hostile archive cannot fill the disk or the memory.
#include "core/GlobalDefines.h"
#include "core/ZipArchive.h"

#include <QString>
#include <memory>

class QBuffer;
class QIODevice;

class TZipManager : private TAllocCounted
{
public:
    static constexpr qint64 DefaultMaxUnpackedSize = ZipArchive::DefaultMaxUnpackedSize;

    // Unpacks every entry of the ZIP file into the folder that holds it, replacing
    // files of the same name. False when the file does not exist (no protocol
    // entry), and when the archive is damaged, holds an unsafe name or unpacks to
    // more than MaxUnpackedSize bytes (nothing is written then).
    static bool UnZip(const QString& ZipFileName, qint64 MaxUnpackedSize = DefaultMaxUnpackedSize);

    // Unpacks the gzip file (one or more members) and writes the bytes to
    // UnZipFile as they are.
    static bool UnGZip(const QString& ZipFile, const QString& UnZipFile,
                       qint64 MaxUnpackedSize = DefaultMaxUnpackedSize);

    // The whole of aStream, from its start, compressed in the zlib format at the
    // default level: a new open memory stream at position 0, or null on a read error.
    static std::unique_ptr<QBuffer> ZipStream(QIODevice& aStream);

    // aStream, from its start, decompressed from the zlib format: a new open memory
    // stream at position 0, or null when the data is damaged, cut short or unpacks
    // to more than MaxUnpackedSize bytes.
    static std::unique_ptr<QBuffer> UnZipStream(QIODevice& aStream,
                                                qint64 MaxUnpackedSize = DefaultMaxUnpackedSize);

    // Adds the folder's items (with their subfolders) to the ZIP file, which is
    // created when missing.
    static bool CreateZipFileShell(const QString& FileName, const QString& Folder);

    // Writes a new ZIP file of the folder's contents with their subfolders and
    // relative paths, deflated.
    static bool CreateZipFileDeflate(const QString& FileName, const QString& Folder);

    // Writes a new ZIP file of the folder's own files (no subfolders, no paths),
    // encrypted with the traditional PKWARE cipher under Password (taken in the
    // system code page) unless Password is empty.
    static bool CreateZipFileForge(const QString& FileName, const QString& Folder, const QString& Password);
};

extern TZipManager* ZipManager;
