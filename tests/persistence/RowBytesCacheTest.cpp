// A table staged row by row through the cache: always the bytes the table's
// own save writes, with its unchanged large rows copied instead of written.
#include "persistence/RowBytesCache.h"

#include "core/StreamUtils.h"
#include "persistence/LargeRecords.h"
#include "persistence/StagedFileBytes.h"
#include "persistence/StreamClassesRecordIO.h"
#include "tests/persistence/DemoClasses.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

namespace {

using StreamClassesRecordIO::TRecordWriter;

constexpr qint64 MinRowBytes = 16 * 1024;

// The table staged as the save timer's save stages it: the row count, then
// each row through the cache. Written: the bytes written field by field.
// Copied: the bytes the staging copied.
QByteArray Staged(TDemoPatients& Table, TRowBytesCache& Cache, qint64& Written, qint64* Copied = nullptr)
{
    TStagedFileBytes staged;
    StreamUtils::WriteInteger(staged, Table.Count());
    const qint64 before = TRecordWriter::BytesWritten();
    for (int i = 0; i < Table.Count(); ++i)
        EXPECT_TRUE(Cache.Write(*Table.GetItem(i), staged)) << i;
    Written = TRecordWriter::BytesWritten() - before;
    Cache.StagingDone();
    if (Copied)
        *Copied = staged.CopiedBytes();
    QByteArray bytes;
    for (const FileSystem::TFilePiece& piece : staged.TakePieces())
        bytes += QByteArrayView(piece.Bytes).sliced(piece.From, piece.Size);
    return bytes;
}

TDemoPatient* Row(TDemoPatients& Table, int Index)
{
    return static_cast<TDemoPatient*>(Table.GetItem(Index));
}

// A large row with a nested record and a nested table, whose end positions
// move with it.
TDemoPatient* AddLargeRow(TDemoPatients& Table, char Fill)
{
    TDemoPatient* large = Table.Add();
    large->SetName(QByteArray(4 * MinRowBytes, Fill));
    large->Address->SetStreet(QStringLiteral("Hauptstraße 1"));
    for (int i = 0; i < 3; ++i)
        large->VisitList->Add()->Reason = "Kontrolle " + QByteArray::number(i);
    return large;
}

TEST(RowBytesCache, StagesWhatTheTableWritesAndCopiesOnlyUnchangedLargeRows)
{
    TDemoPatients table;
    table.Add()->SetName("Klein");
    TDemoPatient* large = AddLargeRow(table, 'g');
    table.Add()->SetName("Dahinter");
    const qint64 largeBytes = large->SaveToString().size();
    ASSERT_GT(largeBytes, 4 * MinRowBytes);

    const struct
    {
        const char* Step;
        std::function<void()> Change;
        bool LargeWritten;
        int Kept;
    } steps[] = {
        {"first staging", [] {}, true, 1},
        {"nothing changed", [] {}, false, 1},
        {"a row before it grows: it moves", [&] { Row(table, 0)->SetName(QByteArray(1000, 'k')); }, false, 1},
        {"a row is put before it", [&] { table.Insert(0)->SetName("Neu"); }, false, 1},
        {"its nested record changes", [&] { large->Address->SetStreet(QStringLiteral("Nebenstraße 2")); },
         true, 1},
        {"it changes itself", [&] { large->SetName(QByteArray(5 * MinRowBytes, 'h')); }, true, 1},
        {"it is deleted", [&] { table.Delete(large->Index()); }, false, 0},
    };
    TRowBytesCache cache(MinRowBytes);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        step.Change();
        qint64 written = 0;
        qint64 copied = 0;
        EXPECT_EQ(Staged(table, cache, written, &copied), table.SaveToString());
        if (step.LargeWritten)
            EXPECT_GT(written, largeBytes);
        else
            EXPECT_LT(written, MinRowBytes);
        EXPECT_LT(copied - written, MinRowBytes) << "a row written is copied once, a kept one not at all";
        EXPECT_EQ(cache.Count(), step.Kept);
        EXPECT_EQ(cache.Bytes() > 0, step.Kept > 0);
        for (int i = 0; i < table.Count(); ++i)
            EXPECT_FALSE(table.GetItem(i)->Changed()) << i;
    }
}

// A row's record handed out for other readers is its SaveToString; a large
// one is kept, so that the next staging copies it, and its older record is
// let go once it changed and was handed out again.
TEST(RowBytesCache, ARecordHandedOutIsCopiedByTheNextStaging)
{
    TDemoPatients table;
    table.Add()->SetName("Klein");
    TDemoPatient* large = table.Add();
    large->SetName(QByteArray(4 * MinRowBytes, 'r'));
    TRowBytesCache cache(MinRowBytes);
    for (const char* name : {"Erster", "Zweiter"}) {
        SCOPED_TRACE(name);
        large->Address->SetStreet(QString::fromLatin1(name));
        const qint64 before = TRecordWriter::BytesWritten();
        const QByteArray record = cache.Record(*large);
        EXPECT_GT(TRecordWriter::BytesWritten() - before, 4 * MinRowBytes);
        EXPECT_EQ(record, large->SaveToString());
        EXPECT_EQ(cache.Count(), 1) << "its older record is let go";
        EXPECT_EQ(cache.Record(*Row(table, 0)), Row(table, 0)->SaveToString()) << "a small row is not kept";
        EXPECT_EQ(cache.Count(), 1);

        qint64 written = 0;
        EXPECT_EQ(Staged(table, cache, written), table.SaveToString());
        EXPECT_LT(written, MinRowBytes) << "copied, not written anew";
    }
}

// A large row a staging wrote is kept as its record: handed out, it is the
// row's SaveToString without being written anew, and the next stagings refer
// to it wherever it lies, copying none of it.
TEST(RowBytesCache, ARecordKeptByAStagingIsHandedOutAsItsOwnBytes)
{
    TDemoPatients table;
    table.Add()->SetName("Davor");
    TDemoPatient* large = AddLargeRow(table, 's');
    TRowBytesCache cache(MinRowBytes);
    qint64 written = 0;
    ASSERT_EQ(Staged(table, cache, written), table.SaveToString());
    ASSERT_GT(written, 4 * MinRowBytes);

    const QByteArray record = large->SaveToString();
    const qint64 before = TRecordWriter::BytesWritten();
    EXPECT_EQ(cache.Record(*large), record);
    EXPECT_EQ(TRecordWriter::BytesWritten(), before) << "not written anew";
    // Handed out at position 0, then staged at its place again, and at another.
    qint64 copied = 0;
    EXPECT_EQ(Staged(table, cache, written, &copied), table.SaveToString());
    EXPECT_LT(copied, MinRowBytes);
    table.Insert(0)->SetName("Ganz vorn");
    EXPECT_EQ(Staged(table, cache, written, &copied), table.SaveToString());
    EXPECT_LT(copied, MinRowBytes);
    EXPECT_LT(written, MinRowBytes);
}

// A large row's record written elsewhere a step at a time, with the starts
// of its records, is taken as the row's own: the stagings refer to it
// wherever the row lies and write none of it anew. One that is no longer the
// row's, or comes without its starts, is not taken and the row is written as
// ever.
TEST(RowBytesCache, ARecordWrittenElsewhereWithItsStartsIsTakenAsTheRowsOwn)
{
    TDemoPatients table;
    table.Add()->SetName("Davor");
    TDemoPatient* large = AddLargeRow(table, 'e');
    std::vector<qint64> starts;
    const QByteArray record = LargeRecords::SaveIn(*large, QByteArray(), {}, &starts);
    ASSERT_EQ(record, large->SaveToString());
    EXPECT_GE(starts.size(), 5u) << "the row, its address and its three visits at least";

    TRowBytesCache cache(MinRowBytes);
    EXPECT_FALSE(cache.Adopt(*large, record, {})) << "without its starts";
    EXPECT_FALSE(cache.Adopt(*Row(table, 0), Row(table, 0)->SaveToString(), {0})) << "a small row";
    ASSERT_TRUE(cache.Adopt(*large, record, starts));
    const qint64 before = TRecordWriter::BytesWritten();
    EXPECT_EQ(cache.Record(*large), record);
    EXPECT_EQ(TRecordWriter::BytesWritten(), before) << "handed out without being written";
    qint64 written = 0;
    EXPECT_EQ(Staged(table, cache, written), table.SaveToString());
    EXPECT_LT(written, MinRowBytes);
    table.Insert(0)->SetName("Ganz vorn");
    EXPECT_EQ(Staged(table, cache, written), table.SaveToString());
    EXPECT_LT(written, MinRowBytes);

    // Changed since it was written: its record is not the row's any more.
    large->Address->SetStreet(QStringLiteral("Nebenstraße 2"));
    EXPECT_TRUE(cache.Adopt(*large, LargeRecords::SaveIn(*large, QByteArray(), {}, &starts), starts));
    large->SetName(QByteArray(5 * MinRowBytes, 'f'));
    EXPECT_EQ(Staged(table, cache, written), table.SaveToString());
    EXPECT_GT(written, 5 * MinRowBytes);
}

// A kept row that moved is staged as shared pieces of its record with its
// nested records' end positions written between them: the staging holds
// little more room than the file's bytes, however many nested records it has.
TEST(RowBytesCache, AMovedRowWithManyNestedRecordsIsStagedInLittleRoom)
{
    TDemoPatients table;
    table.Add()->SetName("Davor");
    TDemoPatient* large = AddLargeRow(table, 'n');
    for (int i = 0; i < 1000; ++i)
        large->VisitList->Add()->Reason = "Besuch " + QByteArray::number(i);
    TRowBytesCache cache(MinRowBytes);
    qint64 written = 0;
    ASSERT_EQ(Staged(table, cache, written), table.SaveToString());
    Row(table, 0)->SetName("Davor, länger");

    TStagedFileBytes staged;
    StreamUtils::WriteInteger(staged, table.Count());
    for (int i = 0; i < table.Count(); ++i)
        ASSERT_TRUE(cache.Write(*table.GetItem(i), staged)) << i;
    cache.StagingDone();
    const FileSystem::TFilePieces pieces = staged.TakePieces();
    ASSERT_GT(pieces.size(), 1000u) << "the record is shared around its moved end positions";
    QByteArray bytes;
    QSet<const char*> counted;
    qint64 room = 0;
    for (const FileSystem::TFilePiece& piece : pieces) {
        bytes += QByteArrayView(piece.Bytes).sliced(piece.From, piece.Size);
        if (!counted.contains(piece.Bytes.constData())) {
            counted.insert(piece.Bytes.constData());
            room += piece.Bytes.capacity();
        }
    }
    EXPECT_EQ(bytes, table.SaveToString());
    EXPECT_LT(room, 4 * bytes.size());
}

TEST(RowBytesCache, KeepsNoMoreThanItsBound)
{
    TDemoPatients table;
    for (int i = 0; i < 3; ++i)
        table.Add()->SetName(QByteArray(2 * MinRowBytes, char('a' + i)));
    TRowBytesCache cache(MinRowBytes, 5 * MinRowBytes);
    qint64 written = 0;
    EXPECT_EQ(Staged(table, cache, written), table.SaveToString());
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_LE(cache.Bytes(), 5 * MinRowBytes);
    // The row left out is written again, and still right.
    EXPECT_EQ(Staged(table, cache, written), table.SaveToString());
    EXPECT_GT(written, 2 * MinRowBytes);
    EXPECT_LT(written, 3 * MinRowBytes);
}

} // namespace
