/*
 * Turns 16-bit open modes into QFile open flags and refuses a bad mode before the file is touched.
 */
#include "core/UnicodeFileUtils.h"

#include <QFileInfo>

namespace UnicodeFileUtils {
namespace {

bool IsValidSharing(quint16 mode)
{
    // Tests bits 4 to 7: fmCreate with fmShareDenyNone leaves 0x40 and passes, while 0x50 or 0x80
    // fails.
    return (mode & 0x00F0) <= fmShareDenyNone;
}

std::unique_ptr<QFile> OpenFile(const QString& name, QIODevice::OpenMode openMode)
{
    auto file = std::make_unique<QFile>(name);
    if (!file->open(openMode))
        return nullptr;
    return file;
}

} // namespace

std::unique_ptr<QFile> FileCreateWide(const QString& name, quint16 mode)
{
    if (!IsValidSharing(mode))
        return nullptr;
    return OpenFile(name, QIODevice::ReadWrite | QIODevice::Truncate);
}

std::unique_ptr<QFile> FileOpenWide(const QString& name, quint16 mode)
{
    const quint16 access = mode & 0x0003;
    if (access > fmOpenReadWrite || !IsValidSharing(mode) || !IsFile(name))
        return nullptr;
    // ExistingOnly keeps a file that vanished after the IsFile check from being created anew.
    return OpenFile(name, access == fmOpenRead ? QIODevice::ReadOnly
                                               : QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

bool IsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace UnicodeFileUtils
