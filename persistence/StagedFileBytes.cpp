#include "persistence/StagedFileBytes.h"

TStagedFileBytes::TStagedFileBytes()
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TStagedFileBytes::AddShared(const QByteArray& Bytes, qint64 From, qint64 Size)
{
    if (Size <= 0)
        return;
    FPieces.push_back({Bytes, From, Size});
    FLastIsBuffer = false;
    FSize += Size;
    seek(FSize);
}

FileSystem::TFilePieces TStagedFileBytes::TakePieces()
{
    FileSystem::TFilePieces pieces = std::move(FPieces);
    FPieces.clear();
    FLastIsBuffer = false;
    FSize = 0;
    seek(0);
    return pieces;
}

qint64 TStagedFileBytes::readData(char*, qint64)
{
    return -1;
}

qint64 TStagedFileBytes::writeData(const char* Data, qint64 Size)
{
    // Only ever appended to: a record's end positions are filled in before
    // it is written.
    if (pos() != FSize)
        return -1;
    if (Size >= OwnPieceBytes) {
        FPieces.push_back({QByteArray(Data, qsizetype(Size)), 0, Size});
        FLastIsBuffer = false;
    } else {
        if (!FLastIsBuffer || FPieces.back().Size + Size > BufferBytes) {
            // A buffer that follows a full one gets the whole room at once;
            // one after a shared piece grows as bytes come, since a kept
            // record's few moved end positions lie between its shared pieces.
            QByteArray buffer;
            if (FLastIsBuffer)
                buffer.reserve(qsizetype(BufferBytes));
            FPieces.push_back({std::move(buffer), 0, 0});
            FLastIsBuffer = true;
        }
        FileSystem::TFilePiece& last = FPieces.back();
        last.Bytes.append(Data, qsizetype(Size));
        last.Size += Size;
    }
    FSize += Size;
    FCopied += Size;
    return Size;
}
