#pragma once
// The check file beside a table file ("<table>.sum"): whether the table's
// bytes are still the ones its last save wrote. It holds the table file's
// size and SHA-256, and each row's end position with a CRC-32 of the row's
// record, so that after damage the intact rows can be told from altered
// ones. The table file itself keeps the record form as it is.
//
// A save writes the check before the new table takes its name, naming both
// the new table file and the one it replaces: a crash before, between or
// after the two renames leaves a check that names the table on disk. A table
// that matches neither is damaged. A table without a check file (written
// before there were any) loads unchecked and gets one at its next save.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

#include "core/ContentDigest.h"

namespace TableFileCheck {

inline constexpr char Suffix[] = ".sum";

QString CheckFileOf(const QString& TableFile);

// A table file by its size and SHA-256; none has size -1.
struct TFileSum
{
    qint64 Size = -1;
    QByteArray Digest;
    bool IsNone() const { return Size < 0; }
    bool operator==(const TFileSum&) const = default;
};

TFileSum SumOf(QByteArrayView Bytes);

// A row's record: the position just after it and the CRC-32 of its bytes
// (from its start, the previous row's end, up to End).
struct TRowSum
{
    quint32 End = 0;
    quint32 Crc = 0;
    bool operator==(const TRowSum&) const = default;
};

struct TCheck
{
    // The table file the save puts in place, and its rows.
    TFileSum Written;
    std::vector<TRowSum> Rows;
    // The file it replaces; none for a table's first file.
    TFileSum Replaced;
};

// Takes in the bytes of a table file in the collection form as they are
// written, piece by piece, and frames its rows by their end positions.
class TSummer
{
public:
    void Add(QByteArrayView Piece);
    // The check of everything added, naming Replaced as the file before;
    // the summer starts over.
    TCheck Result(const TFileSum& Replaced);
    void Reset();

private:
    TContentDigest FDigest;
    std::vector<TRowSum> FRows;
    qint64 FPosition = 0;
    qint64 FRowEnd = -1;
    char FEnd[4] = {};
    int FEndBytes = 0;
    quint32 FCrc = 0;
    bool FBroken = false;
};

QByteArray Pack(const TCheck& Check);
// False for anything that is not a whole check.
bool Unpack(QByteArrayView Bytes, TCheck& Check);

// Written whole in place of the old check (temporary file, sync, rename).
bool Write(const QString& TableFile, const TCheck& Check, QString* ErrorText = nullptr);

enum class TReadResult { Missing, Read, Unreadable };
TReadResult Read(const QString& TableFile, TCheck& Check, QString* ErrorText = nullptr);

// Where the rows of a damaged table file lie that are as the check says:
// (start, end) of each, in row order; Lost counts the rows that are not.
std::vector<std::pair<qint64, qint64>> IntactRows(QByteArrayView Bytes, const TCheck& Check, int& Lost);

} // namespace TableFileCheck
