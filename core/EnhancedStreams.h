#pragma once
// A random-access stream over the whole content of a file, for readers that parse
// a file in place (the XML reader). The content is read into memory once rather
// than mapped: a mapped file that another program shortens would kill the
// process on the next read, and the files read this way are small.
//
// Opened for reading, the file is never changed: with copy-on-write, writes and
// size changes act on the memory only; without, the stream is read-only. Opened
// for writing (or created), every write and size change goes to the file as well.
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <memory>
#include <stdexcept>

// Raised by TMemoryMappedFileStream; the message is the text users see.
class EFileStreamError : public std::runtime_error
{
public:
    explicit EFileStreamError(const QString& message);
    QString Message() const;
};

// The file cannot be created.
class EFCreateError : public EFileStreamError
{
    using EFileStreamError::EFileStreamError;
};

// The file cannot be opened.
class EFOpenError : public EFileStreamError
{
    using EFileStreamError::EFileStreamError;
};

// A read, write, size change or flush failed.
class EOSError : public EFileStreamError
{
    using EFileStreamError::EFileStreamError;
};

class TMemoryMappedFileStream : public QIODevice
{
public:
    // AMode is an open mode of UnicodeFileUtils; fmCreate in the high byte creates
    // the file. AMappingName is kept for callers but names nothing on this
    // platform. Raises EFCreateError, EFOpenError or EOSError.
    TMemoryMappedFileStream(const QString& AFilename, quint16 AMode, const QString& AMappingName = QString(),
                            bool ACopyOnWrite = false);
    ~TMemoryMappedFileStream() override;

    // Makes the file's content durable; raises EOSError when that fails.
    void Flush();
    // Changes the size, zero-filling growth; raises EOSError when that fails.
    void SetSize(qint64 NewSize);

    // The content; none for an empty file.
    const char* Memory() const { return fData.isEmpty() ? nullptr : fData.constData(); }
    // The content as a shared byte array (no copy).
    QByteArray Bytes() const { return fData; }

    const QString& FileName() const { return fFilename; }
    const QString& MappingName() const { return fMappingName; }
    quint16 FileMode() const { return fFileMode; }
    bool CopyOnWrite() const { return fCopyOnWrite; }

    qint64 size() const override { return fData.size(); }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool WritesToFile() const { return fFile != nullptr; }

    QString fFilename;
    QString fMappingName;
    std::unique_ptr<QFile> fFile; // held only while writes go to the file
    quint16 fFileMode;
    bool fCopyOnWrite;
    QByteArray fData;
};
