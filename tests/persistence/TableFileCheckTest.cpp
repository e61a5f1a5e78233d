#include "persistence/TableFileCheck.h"

#include "tests/persistence/DemoClasses.h"
#include "tests/persistence/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray FivePatients()
{
    TDemoPatients table;
    for (const char* name : {"eins", "zwei", "drei", "vier", "fuenf"}) {
        TDemoPatient* row = table.Add();
        row->SetName(name);
        row->VisitList->Add()->Reason = QByteArray("Besuch ") + name;
    }
    return table.SaveToString();
}

TableFileCheck::TCheck CheckOf(const QByteArray& Bytes, qsizetype Piece)
{
    TableFileCheck::TSummer summer;
    for (qsizetype at = 0; at < Bytes.size(); at += Piece)
        summer.Add(QByteArrayView(Bytes).sliced(at, std::min(Piece, Bytes.size() - at)));
    return summer.Result({});
}

} // namespace

// However the bytes come in pieces, the check frames the same rows, each up
// to the end position it carries, and names the file by its size and digest.
TEST(TableFileCheck, TheRowsAreFramedWhateverThePieces)
{
    const QByteArray bytes = FivePatients();
    const TableFileCheck::TCheck whole = CheckOf(bytes, bytes.size());
    ASSERT_EQ(whole.Rows.size(), 5u);
    qint64 at = 4;
    for (const TableFileCheck::TRowSum& row : whole.Rows) {
        EXPECT_EQ(row.End, qFromLittleEndian<quint32>(bytes.constData() + at));
        at = row.End;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(whole.Written, TableFileCheck::SumOf(bytes));
    for (const qsizetype piece : {1, 3, 4, 5, 7, 64})
        EXPECT_EQ(CheckOf(bytes, piece).Rows, whole.Rows) << piece;
    // An empty table has its count and no rows.
    EXPECT_TRUE(CheckOf(TestSupport::Hex("00 00 00 00"), 4).Rows.empty());
}

// The check file comes back as written; one that is damaged anywhere, cut
// short or not a check at all is refused, so it is not taken for the check
// of a damaged table.
TEST(TableFileCheck, ACheckReadsBackOnlyWhole)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("Patienten.bin"));
    TableFileCheck::TCheck check = CheckOf(FivePatients(), 16);
    check.Replaced = TableFileCheck::SumOf("vorher");
    ASSERT_TRUE(TableFileCheck::Write(table, check));
    TableFileCheck::TCheck read;
    ASSERT_EQ(TableFileCheck::Read(table, read), TableFileCheck::TReadResult::Read);
    EXPECT_EQ(read.Written, check.Written);
    EXPECT_EQ(read.Replaced, check.Replaced);
    EXPECT_EQ(read.Rows, check.Rows);

    const QByteArray packed = TableFileCheck::Pack(check);
    for (qsizetype at = 0; at < packed.size(); at += 7) {
        QByteArray damaged = packed;
        damaged[at] = char(damaged[at] ^ 0x10);
        EXPECT_FALSE(TableFileCheck::Unpack(damaged, read)) << at;
    }
    EXPECT_FALSE(TableFileCheck::Unpack(packed.chopped(8), read));
    EXPECT_FALSE(TableFileCheck::Unpack(QByteArray(), read));
    ASSERT_TRUE(TestSupport::WriteFile(TableFileCheck::CheckFileOf(table), "kein Check"));
    EXPECT_EQ(TableFileCheck::Read(table, read), TableFileCheck::TReadResult::Unreadable);
    EXPECT_EQ(TableFileCheck::Read(dir.filePath(QStringLiteral("Fehlt.bin")), read),
              TableFileCheck::TReadResult::Missing);
}

// After damage, the rows whose bytes are as the check says are found where
// the check says they lie, also behind a row whose end position is broken,
// and read back as they were.
TEST(TableFileCheck, TheIntactRowsOfADamagedTableAreReadBack)
{
    const QByteArray bytes = FivePatients();
    const TableFileCheck::TCheck check = CheckOf(bytes, bytes.size());
    const qint64 third = check.Rows[1].End;
    const struct
    {
        const char* Case;
        qint64 At;
        int Lost;
    } cases[] = {
        {"a byte of the third row", third + 20, 1},
        {"the third row's end position", third + 1, 1},
        {"the row count", 0, 0},
        {"the last byte", bytes.size() - 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QByteArray damaged = bytes;
        damaged[c.At] = char(damaged[c.At] ^ 0x40);
        int lost = -1;
        const TStreamableCollection::TSpans spans = TableFileCheck::IntactRows(damaged, check, lost);
        EXPECT_EQ(lost, c.Lost);
        TDemoPatients table;
        int unread = -1;
        table.ReplaceRows(table.SalvageRows(damaged, &spans, unread));
        EXPECT_EQ(unread, 0);
        ASSERT_EQ(table.Count(), 5 - c.Lost);
        TDemoPatients original;
        ASSERT_TRUE(original.LoadFromString(bytes));
        int o = 0;
        for (int i = 0; i < table.Count(); ++i, ++o) {
            if (c.Lost && o == (c.At == bytes.size() - 1 ? 4 : 2))
                ++o;
            EXPECT_EQ(table.GetItem(i)->SaveToString(), original.GetItem(o)->SaveToString()) << i;
        }
    }
    // A table cut short before its first row keeps none.
    int lost = -1;
    EXPECT_TRUE(TableFileCheck::IntactRows(bytes.left(3), check, lost).empty());
    EXPECT_EQ(lost, 5);
}
