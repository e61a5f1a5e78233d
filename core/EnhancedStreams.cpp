/*
 * Reads a whole file into fData and serves reads and writes from that copy. The constructor
 * decides through fFile where changes go: it keeps the QFile when opened for writing and drops it
 * when opened for reading, so SetSize and writeData then touch memory alone. Callers use the
 * QIODevice calls, which lead to readData and writeData at the current position; Flush then makes
 * the written file durable.
 */
#include "core/EnhancedStreams.h"

#include "core/UnicodeFileUtils.h"
#include "platform/FileSystem.h"

#include <cstring>

using namespace UnicodeFileUtils;

// toStdString gives UTF-8 and Message() reads UTF-8, so umlauts in the German texts survive the
// way through what().
EFileStreamError::EFileStreamError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString EFileStreamError::Message() const
{
    return QString::fromUtf8(what());
}

TMemoryMappedFileStream::TMemoryMappedFileStream(const QString& AFilename, quint16 AMode,
                                                 const QString& AMappingName, bool ACopyOnWrite)
    : fFilename(AFilename), fMappingName(AMappingName), fFileMode(AMode), fCopyOnWrite(ACopyOnWrite)
{
    std::unique_ptr<QFile> file;
    if ((AMode & 0xFF00) == fmCreate) {
        quint16 mode = AMode & 0x00FF;
        if (mode == 0x00FF)
            mode = fmShareExclusive;
        file = FileCreateWide(AFilename, mode);
        if (!file)
            throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(AFilename));
        // A created file counts as open for reading and writing whatever access the caller passed,
        // so the check below keeps it for writing.
        fFileMode = (mode & ~0x0003) | fmOpenReadWrite;
    } else {
        file = FileOpenWide(AFilename, AMode);
        if (!file)
            throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(AFilename));
    }
    QString error;
    if (!FileSystem::ReadAll(*file, fData, &error))
        throw EOSError(error);
    const bool readAccess = (fFileMode & 0x0003) == fmOpenRead;
    if (!readAccess)
        fFile = std::move(file);
    // Unbuffered, as the content is already in memory and a second buffer in QIODevice would know
    // nothing of a SetSize.
    QIODevice::open((readAccess && !fCopyOnWrite ? QIODevice::ReadOnly : QIODevice::ReadWrite) |
                    QIODevice::Unbuffered);
}

TMemoryMappedFileStream::~TMemoryMappedFileStream()
{
    QIODevice::close();
}

void TMemoryMappedFileStream::Flush()
{
    QString error;
    if (WritesToFile() && !FileSystem::SyncFile(*fFile, &error))
        throw EOSError(error);
}

void TMemoryMappedFileStream::SetSize(qint64 NewSize)
{
    if (NewSize < 0 || NewSize > FileSystem::MaxWholeFileSize)
        throw EOSError(QStringLiteral("%1: invalid stream size %2").arg(fFilename).arg(NewSize));
    if (!isWritable())
        throw EOSError(QStringLiteral("%1: the stream is open for reading only").arg(fFilename));
    // The file goes first: when it refuses the new size, fData keeps the old one.
    if (WritesToFile() && !fFile->resize(NewSize))
        throw EOSError(fFile->errorString());
    fData.resize(NewSize, '\0');
}

qint64 TMemoryMappedFileStream::readData(char* data, qint64 maxSize)
{
    const qint64 position = pos();
    if (position >= fData.size() || maxSize <= 0)
        return 0;
    const qint64 count = std::min(maxSize, fData.size() - position);
    std::memcpy(data, fData.constData() + position, size_t(count));
    return count;
}

qint64 TMemoryMappedFileStream::writeData(const char* data, qint64 maxSize)
{
    const qint64 position = pos();
    if (maxSize <= 0 || position < 0)
        return 0;
    const qint64 end = position + maxSize;
    // Errors end here: this runs below QIODevice::write, which reports -1.
    try {
        // With 100 bytes and position 90, writing 20 gives an end of 110, so file and memory grow
        // first and the copy below stays inside fData.
        if (end > fData.size())
            SetSize(end);
    } catch (const EFileStreamError& e) {
        setErrorString(e.Message());
        return -1;
    }
    // The file first, so memory never shows what the file did not take.
    if (WritesToFile() &&
        (!fFile->seek(position) || fFile->write(data, maxSize) != maxSize || !fFile->flush())) {
        setErrorString(fFile->errorString());
        return -1;
    }
    std::memcpy(fData.data() + position, data, size_t(maxSize));
    return maxSize;
}
