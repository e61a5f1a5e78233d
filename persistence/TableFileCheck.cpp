/*
 * Builds, stores and reads back the check that tells whether a table file still holds the bytes
 * last saved, and finds the intact rows of a damaged one. The bytes of a table go through
 * TSummer::Add piece by piece; Result closes the run and gives a TCheck, which Write packs into
 * the check file. Read unpacks that file again, and IntactRows holds its row ends and checksums
 * against the damaged bytes. Pack and Unpack share one fixed little-endian layout and must change
 * together.
 */
#include "persistence/TableFileCheck.h"

#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace TableFileCheck {

namespace {

constexpr char Magic[8] = {'Q', 'V', 'X', 'S', 'U', 'M', '\x01', '\x00'};
constexpr qsizetype SumBytes = 8 + TContentDigest::Bytes;
// With a 32-byte digest a sum takes 40 bytes, and this part 8 + 2 * 40 + 4 = 92: magic, Written,
// Replaced, row count.
constexpr qsizetype FixedBytes = sizeof(Magic) + 2 * SumBytes + 4;
// Rows end at int32 positions, and a check beyond a whole-file read's limit is no check.
constexpr qint64 MaxCheckBytes = FileSystem::MaxWholeFileSize;

// Passing the result back in as Crc goes on with the same checksum, so a row fed in pieces gives
// the value IntactRows computes over it in one call.
quint32 Crc(quint32 Crc, QByteArrayView Bytes)
{
    // zlib takes at most 4 GiB a call; table files stay far below.
    return quint32(crc32(uLong(Crc), reinterpret_cast<const Bytef*>(Bytes.data()), uInt(Bytes.size())));
}

void PutSum(QByteArray& Out, const TFileSum& Sum)
{
    char size[8];
    qToLittleEndian<qint64>(Sum.Size, size);
    Out.append(size, 8);
    // A none keeps its full width, with zeros for the digest, so that what follows stays at a
    // fixed offset.
    QByteArray digest = Sum.IsNone() ? QByteArray() : Sum.Digest;
    digest.resize(TContentDigest::Bytes, '\0');
    Out.append(digest);
}

// Any negative size becomes the one none, -1 with an empty digest, and so compares equal to a
// default TFileSum.
TFileSum TakeSum(const char* At)
{
    TFileSum sum;
    sum.Size = qFromLittleEndian<qint64>(At);
    if (sum.Size >= 0)
        sum.Digest = QByteArray(At + 8, TContentDigest::Bytes);
    else
        sum.Size = -1;
    return sum;
}

} // namespace

QString CheckFileOf(const QString& TableFile)
{
    return TableFile + QLatin1String(Suffix);
}

TFileSum SumOf(QByteArrayView Bytes)
{
    return {Bytes.size(), TContentDigest::Of(Bytes)};
}

// FPosition and FEndBytes carry the state from call to call, so a piece may end anywhere, even
// inside an end field. With a first row end of 20, bytes 4 to 7 hold that end and 8 to 19 the
// rest, and the row's checksum covers all 16.
void TSummer::Add(QByteArrayView Piece)
{
    // The digest takes the whole piece before any framing, so Written is right even when the rows
    // cannot be framed.
    FDigest.Add(Piece);
    qsizetype at = 0;
    // The row count first, then each row: its end position, then the rest up to it.
    while (at < Piece.size() && !FBroken) {
        if (FPosition < 4) {
            const qsizetype take = std::min<qsizetype>(4 - FPosition, Piece.size() - at);
            FPosition += take;
            at += take;
            continue;
        }
        if (FEndBytes < 4) {
            const qsizetype take = std::min<qsizetype>(4 - FEndBytes, Piece.size() - at);
            if (FEndBytes == 0)
                FCrc = 0;
            std::memcpy(FEnd + FEndBytes, Piece.data() + at, size_t(take));
            FCrc = Crc(FCrc, Piece.sliced(at, take));
            FEndBytes += int(take);
            FPosition += take;
            at += take;
            if (FEndBytes == 4) {
                FRowEnd = qFromLittleEndian<qint32>(FEnd);
                // Not the collection form: the file is checked whole only.
                if (FRowEnd < FPosition)
                    FBroken = true;
            }
        } else {
            const qsizetype take = std::min<qsizetype>(FRowEnd - FPosition, Piece.size() - at);
            FCrc = Crc(FCrc, Piece.sliced(at, take));
            FPosition += take;
            at += take;
        }
        // Tested after the end field too: a row of nothing but its 4 end bytes is complete at
        // once.
        if (FEndBytes == 4 && FPosition == FRowEnd) {
            FRows.push_back({quint32(FRowEnd), FCrc});
            FEndBytes = 0;
        }
    }
}

TCheck TSummer::Result(const TFileSum& Replaced)
{
    TCheck check;
    check.Written = {FDigest.Size(), FDigest.Result()};
    // A row cut short is no row.
    if (!FBroken)
        check.Rows = std::move(FRows);
    check.Replaced = Replaced;
    Reset();
    return check;
}

// FRowEnd and FCrc may keep old values, as the next row's end field sets both before they are
// used.
void TSummer::Reset()
{
    FDigest.Reset();
    FRows.clear();
    FPosition = 0;
    FEndBytes = 0;
    FBroken = false;
}

QByteArray Pack(const TCheck& Check)
{
    QByteArray out;
    out.reserve(FixedBytes + qsizetype(Check.Rows.size()) * 8 + TContentDigest::Bytes);
    out.append(Magic, sizeof(Magic));
    PutSum(out, Check.Written);
    PutSum(out, Check.Replaced);
    char word[4];
    qToLittleEndian<quint32>(quint32(Check.Rows.size()), word);
    out.append(word, 4);
    for (const TRowSum& row : Check.Rows) {
        qToLittleEndian<quint32>(row.End, word);
        out.append(word, 4);
        qToLittleEndian<quint32>(row.Crc, word);
        out.append(word, 4);
    }
    // The check of the check: a damaged one is told from a damaged table.
    out.append(TContentDigest::Of(out));
    return out;
}

bool Unpack(QByteArrayView Bytes, TCheck& Check)
{
    // A check without rows has 92 + 32 = 124 bytes. The size is tested first because the fixed
    // offsets below rely on it.
    if (Bytes.size() < FixedBytes + TContentDigest::Bytes || !Bytes.startsWith(QByteArrayView(Magic, 8)))
        return false;
    const QByteArrayView body = Bytes.first(Bytes.size() - TContentDigest::Bytes);
    if (TContentDigest::Of(body) != Bytes.last(TContentDigest::Bytes))
        return false;
    const char* at = body.data() + sizeof(Magic);
    // Filled aside, so that the caller's Check stays as it was when the answer is false.
    TCheck check;
    check.Written = TakeSum(at);
    check.Replaced = TakeSum(at + SumBytes);
    // The count has to account for the body exactly, 3 rows making 92 + 24 = 116 bytes, before it
    // sizes the vector. In 64 bits the product cannot wrap round to a small number.
    const quint32 rows = qFromLittleEndian<quint32>(at + 2 * SumBytes);
    if (check.Written.IsNone() || qint64(rows) * 8 != body.size() - FixedBytes)
        return false;
    check.Rows.resize(rows);
    const char* row = body.data() + FixedBytes;
    for (TRowSum& sum : check.Rows) {
        sum.End = qFromLittleEndian<quint32>(row);
        sum.Crc = qFromLittleEndian<quint32>(row + 4);
        row += 8;
    }
    Check = std::move(check);
    return true;
}

bool Write(const QString& TableFile, const TCheck& Check, QString* ErrorText)
{
    return FileSystem::WriteWholeFile(CheckFileOf(TableFile), Pack(Check), ErrorText);
}

// Check changes only when the answer is Read, and ErrorText is left alone when the file is
// missing.
TReadResult Read(const QString& TableFile, TCheck& Check, QString* ErrorText)
{
    const QString file = CheckFileOf(TableFile);
    if (!QFileInfo::exists(file))
        return TReadResult::Missing;
    QByteArray bytes;
    if (!FileSystem::ReadWholeFile(file, bytes, ErrorText, MaxCheckBytes))
        return TReadResult::Unreadable;
    if (Unpack(bytes, Check))
        return TReadResult::Read;
    if (ErrorText)
        *ErrorText = QStringLiteral("keine gültige Prüfdatei");
    return TReadResult::Unreadable;
}

// With row ends 20, 30 and 50 and a changed byte at 25, this gives (4, 20) and (30, 50) and Lost
// is 1. A check without rows gives nothing and Lost 0, which says nothing about the table's state.
std::vector<std::pair<qint64, qint64>> IntactRows(QByteArrayView Bytes, const TCheck& Check, int& Lost)
{
    std::vector<std::pair<qint64, qint64>> rows;
    Lost = 0;
    qint64 start = 4;
    for (const TRowSum& row : Check.Rows) {
        const qint64 end = row.End;
        // A row has at least its 4 end bytes, and a file cut short has lost the rows beyond its
        // size. Both come before sliced, which needs a range inside Bytes.
        if (end >= start + 4 && end <= Bytes.size() && Crc(0, Bytes.sliced(start, end - start)) == row.Crc)
            rows.emplace_back(start, end);
        else
            ++Lost;
        // The check frames the rows, whatever the damaged file says.
        start = std::max(start, end);
    }
    return rows;
}

} // namespace TableFileCheck
