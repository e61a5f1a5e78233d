#pragma once
// A file's bytes staged through a stream, kept as pieces for a TSlicedFile:
// what is written through the stream is copied into buffers of its own,
// while bytes that lie in memory already (a large row's record kept for
// other readers) are put in by reference. Positions count from the file's
// start, pieces referred to included, so records written through the stream
// hold the end positions they have in the file.
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QIODevice>

class TStagedFileBytes : public QIODevice
{
public:
    // Writes of at least this many bytes (a whole large record) become a
    // piece of their own, so that nothing copies them again.
    static constexpr qint64 OwnPieceBytes = 64 * 1024;

    // Open for writing, at position 0.
    TStagedFileBytes();

    // Size bytes of Bytes from From, at the position, shared; the position
    // moves past them.
    void AddShared(const QByteArray& Bytes, qint64 From, qint64 Size);
    // The bytes the stream has copied so far: what staging them cost.
    qint64 CopiedBytes() const { return FCopied; }
    // The pieces, in order; the object is empty afterwards.
    FileSystem::TFilePieces TakePieces();

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 Size) override;

private:
    // Bytes of the stream are added to the last piece while it is a buffer
    // of the stream's own with room left.
    static constexpr qint64 BufferBytes = qint64(1) * 1024 * 1024;
    FileSystem::TFilePieces FPieces;
    bool FLastIsBuffer = false;
    qint64 FSize = 0;
    qint64 FCopied = 0;
};
