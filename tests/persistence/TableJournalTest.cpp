#include "persistence/TableJournal.h"
#include "tests/support/HeldFolderSync.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

class TableJournalTest : public ::testing::Test
{
protected:
    QString Name() const { return Folder.filePath(QStringLiteral("Rows.journal")); }

    std::vector<QByteArray> ReadBack(qint64* Ignored = nullptr) const
    {
        TTableJournal journal(Name());
        std::vector<QByteArray> records;
        EXPECT_TRUE(journal.Read(records));
        if (Ignored)
            *Ignored = journal.IgnoredBytes();
        return records;
    }

    void AppendRaw(const QByteArray& Bytes) const
    {
        QFile file(Name());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(Bytes), Bytes.size());
    }

    QTemporaryDir Folder;
};

TEST_F(TableJournalTest, RecordsComeBackInTheirOrderAcrossInstancesAndAfterRemoval)
{
    const std::vector<QByteArray> records{"first", QByteArray(), QByteArray("\0\xFF\x01 binary", 10),
                                          QByteArray(70000, 'x')};
    {
        TTableJournal journal(Name());
        EXPECT_FALSE(journal.Exists());
        std::vector<QByteArray> none{"stale"};
        ASSERT_TRUE(journal.Read(none));
        EXPECT_TRUE(none.empty()) << "a missing journal has no records";
        for (const QByteArray& r : records)
            ASSERT_TRUE(journal.Append(r));
    }
    EXPECT_EQ(ReadBack(), records);

    TTableJournal journal(Name());
    ASSERT_TRUE(journal.Append("third instance"));
    EXPECT_EQ(ReadBack().size(), records.size() + 1) << "an append goes behind what is there";
    ASSERT_TRUE(journal.Remove());
    EXPECT_FALSE(journal.Exists());
    ASSERT_TRUE(journal.Append("anew"));
    EXPECT_EQ(ReadBack(), std::vector<QByteArray>{"anew"});
}

// What a crash or a damaged disk leaves behind the complete records is left
// out, and the next append is not hidden behind it.
TEST_F(TableJournalTest, ATornOrDamagedTailIsIgnoredAndCutOffByTheNextAppend)
{
    const auto frameOf = [](const QByteArray& Record) {
        QTemporaryDir other;
        TTableJournal journal(other.filePath(QStringLiteral("one")));
        EXPECT_TRUE(journal.Append(Record));
        return TestSupport::ReadFile(journal.FileName());
    };
    const QByteArray whole = frameOf("the torn record");
    QByteArray flipped = whole;
    flipped[flipped.size() - 1] = char(flipped.back() ^ 0x20);
    QByteArray longer = whole;
    longer[4] = char(0x7F); // a length beyond the file
    const struct
    {
        const char* What;
        QByteArray Tail;
    } cases[] = {
        {"a part of the header", whole.left(7)},
        {"the header and part of the record", whole.left(whole.size() - 3)},
        {"a changed byte", flipped},
        {"a length beyond the end", longer},
        {"zeros", QByteArray(64, '\0')},
        {"no frame at all", "garbage that is long enough"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(Name());
        {
            TTableJournal journal(Name());
            ASSERT_TRUE(journal.Append("one"));
            ASSERT_TRUE(journal.Append("two"));
        }
        AppendRaw(c.Tail);
        qint64 ignored = 0;
        EXPECT_EQ(ReadBack(&ignored), (std::vector<QByteArray>{"one", "two"}));
        EXPECT_EQ(ignored, c.Tail.size());
        // The file's bytes read from memory give the same records and tail.
        const QByteArray bytes = TestSupport::ReadFile(Name());
        std::vector<QByteArray> fromMemory{"stale"};
        EXPECT_EQ(TTableJournal::ReadRecords(bytes, fromMemory), bytes.size() - c.Tail.size());
        EXPECT_EQ(fromMemory, (std::vector<QByteArray>{"one", "two"}));

        TTableJournal journal(Name());
        ASSERT_TRUE(journal.Append("three"));
        EXPECT_EQ(ReadBack(&ignored), (std::vector<QByteArray>{"one", "two", "three"}));
        EXPECT_EQ(ignored, 0);
    }
}

TEST_F(TableJournalTest, PartsPackAndOnlyWholeRecordsUnpack)
{
    const TTableJournal::TParts parts{{1, "row one"}, {2, QByteArray()}, {255, QByteArray(300, '\xAB')}};
    const QByteArray record = TTableJournal::Pack(parts);
    TTableJournal::TParts back;
    ASSERT_TRUE(TTableJournal::Unpack(record, back));
    EXPECT_EQ(back, parts);
    for (const qsizetype cut : {qsizetype(1), qsizetype(4), record.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(TTableJournal::Unpack(record.left(cut), back));
    }
    ASSERT_TRUE(TTableJournal::Unpack(QByteArray(), back));
    EXPECT_TRUE(back.empty());
}

// Counted as Read finds them: appends, a torn tail, a new instance and a
// removal agree with what a fresh read of the file says.
TEST_F(TableJournalTest, TheRecordCountIsWhatAFreshReadFinds)
{
    TTableJournal journal(Name());
    EXPECT_EQ(journal.RecordCount(), 0) << "no file yet";
    ASSERT_TRUE(journal.Append("one"));
    ASSERT_TRUE(journal.Append("two"));
    EXPECT_EQ(journal.RecordCount(), 2);
    AppendRaw("a torn tail");
    TTableJournal again(Name());
    EXPECT_EQ(again.RecordCount(), 2) << "a fresh instance reads the file";
    ASSERT_TRUE(again.Append("three"));
    EXPECT_EQ(again.RecordCount(), 3);
    EXPECT_EQ(qint64(ReadBack().size()), again.RecordCount());
    ASSERT_TRUE(again.Remove());
    EXPECT_EQ(again.RecordCount(), 0);
    ASSERT_TRUE(again.Append("anew"));
    EXPECT_EQ(again.RecordCount(), 1);
}

// An append whose sync runs while the caller goes on: whatever is asked of the
// journal before its end (another append, the count, a read, the removal)
// comes after it, and never writes over it; its own result stays for the
// caller.
TEST_F(TableJournalTest, AnAppendSyncedMeanwhileComesBeforeWhateverFollowsIt)
{
    const auto started = [](TTableJournal& Journal, const QByteArray& Record) {
        EXPECT_TRUE(Journal.StartAppend(Record));
    };
    const auto result = [](TTableJournal& Journal) {
        // Polled as an event loop would, until the kernel is through.
        std::optional<bool> done;
        while (!(done = Journal.AppendDone(false)))
            ;
        return *done;
    };
    QByteArray second; // see below
    struct TCase
    {
        const char* Then;
        std::function<void(TTableJournal&)> Step;
        std::vector<QByteArray> Records; // afterwards, as a fresh read finds them
        // An append started since took the place of the first one's result.
        bool Replaced = false;
    };
    const TCase cases[] = {
        {"an append in one go",
         [](TTableJournal& J) { EXPECT_TRUE(J.Append("next")); },
         {"one", "two", "next"}},
        {"another one synced meanwhile",
         [&](TTableJournal& J) {
             EXPECT_TRUE(J.StartAppend("next"));
             EXPECT_TRUE(*J.AppendDone(true));
         },
         {"one", "two", "next"},
         true},
        {"the count", [](TTableJournal& J) { EXPECT_EQ(J.RecordCount(), 2); }, {"one", "two"}},
        {"a read",
         [&second](TTableJournal& J) {
             std::vector<QByteArray> records;
             EXPECT_TRUE(J.Read(records));
             EXPECT_EQ(records, (std::vector<QByteArray>{"one", second}));
         },
         {"one", "two"}},
        {"the removal", [](TTableJournal& J) { EXPECT_TRUE(J.Remove()); }, {}},
        {"nothing", [](TTableJournal&) {}, {"one", "two"}},
    };
    // The second record small, and so large that it is written in slices:
    // what comes meanwhile finishes its writing first.
    const QByteArray large(2 * TTableJournal::WriteSliceBytes + 5, 'w');
    for (const QByteArray& each : {QByteArray("two"), large})
        for (const TCase& c : cases) {
            second = each;
            SCOPED_TRACE(c.Then);
            SCOPED_TRACE(second.size());
            QFile::remove(Name());
            {
                TTableJournal journal(Name());
                ASSERT_TRUE(journal.Append("one"));
                started(journal, second);
                EXPECT_EQ(journal.AppendWriting(), second.size() > TTableJournal::WriteSliceBytes);
                c.Step(journal);
                if (!c.Replaced) {
                    EXPECT_TRUE(result(journal)) << "the first append's own result";
                }
            }
            std::vector<QByteArray> expected = c.Records;
            std::replace(expected.begin(), expected.end(), QByteArray("two"), second);
            EXPECT_EQ(ReadBack(), expected);
        }
    // Left unasked, the sync is waited for when the journal goes.
    QFile::remove(Name());
    {
        TTableJournal journal(Name());
        started(journal, "alone");
    }
    EXPECT_EQ(ReadBack(), std::vector<QByteArray>{"alone"});
    // A record too large is refused at once, and the result says so.
    TTableJournal journal(Name());
    EXPECT_FALSE(journal.StartAppend(QByteArray(TTableJournal::MaxRecordBytes + 1, 'x')));
    EXPECT_EQ(journal.AppendDone(false), std::optional<bool>(false));
}

// Several records go in one append with one sync and come back as records
// of their own; one too large refuses the whole append.
TEST_F(TableJournalTest, SeveralRecordsInOneAppendComeBackEachOnItsOwn)
{
    TTableJournal journal(Name());
    ASSERT_TRUE(journal.Append("before"));
    const std::vector<QByteArray> records{"one", QByteArray(70000, 'y'), QByteArray()};
    ASSERT_TRUE(journal.StartAppend(records));
    EXPECT_EQ(journal.AppendDone(true), std::optional<bool>(true));
    EXPECT_EQ(journal.RecordCount(), 4);
    EXPECT_FALSE(journal.StartAppend(
        std::vector<QByteArray>{"small", QByteArray(TTableJournal::MaxRecordBytes + 1, 'x')}));
    ASSERT_TRUE(journal.Append("after"));
    EXPECT_EQ(ReadBack(),
              (std::vector<QByteArray>{"before", "one", QByteArray(70000, 'y'), QByteArray(), "after"}));
    EXPECT_EQ(TTableJournal(Name()).RecordCount(), 5);
}

// A large record goes to the file a slice per step, and counts only once it
// is whole: the file as a crash between two slices leaves it holds the
// records before it and a torn tail, which the next append cuts off.
TEST_F(TableJournalTest, ARecordWrittenInSlicesCountsOnlyOnceWholeAndACrashBetweenSlicesKeepsTheRest)
{
    const qint64 slice = TTableJournal::WriteSliceBytes;
    QByteArray large(2 * slice + slice / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    const std::vector<QByteArray> appended{"small before", large, "small after"};
    QTemporaryDir crashed;
    const QString leftOver = crashed.filePath(QStringLiteral("left.journal"));

    TTableJournal journal(Name());
    ASSERT_TRUE(journal.Append("one"));
    const qint64 before = QFileInfo(Name()).size();
    ASSERT_TRUE(journal.StartAppend(appended));
    int steps = 0;
    std::optional<bool> done;
    qint64 size = QFileInfo(Name()).size();
    while (journal.AppendWriting()) {
        ++steps;
        SCOPED_TRACE(steps);
        // What a killed process leaves: the bytes it wrote so far.
        const QByteArray bytes = TestSupport::ReadFile(Name());
        std::vector<QByteArray> records;
        const qint64 valid = TTableJournal::ReadRecords(bytes, records);
        EXPECT_EQ(records, (std::vector<QByteArray>{"one", "small before"}));
        EXPECT_LT(valid, bytes.size()) << "the large record is not whole yet";
        ASSERT_TRUE(TestSupport::WriteFile(leftOver, bytes));
        {
            TTableJournal restarted(leftOver);
            std::vector<QByteArray> read;
            ASSERT_TRUE(restarted.Read(read));
            EXPECT_EQ(read, (std::vector<QByteArray>{"one", "small before"}));
            EXPECT_EQ(restarted.IgnoredBytes(), bytes.size() - valid);
            ASSERT_TRUE(restarted.Append("after the restart"));
        }
        std::vector<QByteArray> read;
        TTableJournal again(leftOver);
        ASSERT_TRUE(again.Read(read));
        EXPECT_EQ(read, (std::vector<QByteArray>{"one", "small before", "after the restart"}));
        EXPECT_EQ(again.IgnoredBytes(), 0);

        done = journal.AppendDone(false);
        const qint64 grown = QFileInfo(Name()).size() - size;
        EXPECT_LE(grown, slice + 64) << "one slice per step";
        size += grown;
        ASSERT_LT(steps, 10);
    }
    EXPECT_GE(steps, 2) << "the large record took more than one step";
    while (!done)
        done = journal.AppendDone(false);
    EXPECT_TRUE(*done);
    EXPECT_EQ(QFileInfo(Name()).size() - before, qint64(3 * 12) + 12 + 11 + large.size());
    EXPECT_EQ(journal.RecordCount(), 4);
    EXPECT_EQ(ReadBack(), (std::vector<QByteArray>{"one", "small before", large, "small after"}));
    ASSERT_TRUE(journal.Append("next"));
    EXPECT_EQ(ReadBack().back(), QByteArray("next"));
}

// A record given in pieces is written as the bytes they make together,
// whole or a slice per step wherever the pieces meet the slices; rows packed
// in pieces are Pack's bytes, and too many bytes together are refused.
TEST_F(TableJournalTest, ARecordInPiecesIsWrittenAsTheBytesTheyMakeTogether)
{
    const qint64 slice = TTableJournal::WriteSliceBytes;
    QByteArray large(slice + slice / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 13 + i / 1000);
    const TTableJournal::TParts parts{{1, "row"}, {3, large}, {2, QByteArray()}};
    const auto joined = [](const TTableJournal::TPieces& Pieces) {
        QByteArray bytes;
        for (const QByteArray& piece : Pieces)
            bytes += piece;
        return bytes;
    };
    EXPECT_EQ(joined(TTableJournal::PackPieces(parts)), TTableJournal::Pack(parts));
    const struct
    {
        const char* Name;
        std::vector<TTableJournal::TPieces> Records;
    } cases[] = {
        {"small and empty pieces", {{"ab", QByteArray(), "cd"}, {}, {QByteArray(), "e"}}},
        {"pieces across the slices",
         {{large.left(100), large.mid(100, slice), large.mid(100 + slice)}, {"x"}}},
        {"rows packed in pieces", {{"before"}, TTableJournal::PackPieces(parts)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(!QFile::exists(Name()) || QFile::remove(Name()));
        TTableJournal journal(Name());
        ASSERT_TRUE(journal.StartAppend(c.Records));
        std::optional<bool> done;
        while (!done && journal.AppendWriting())
            done = journal.AppendDone(false);
        if (!done)
            done = journal.AppendDone(true);
        EXPECT_EQ(done, std::optional<bool>(true));
        std::vector<QByteArray> expected;
        for (const TTableJournal::TPieces& record : c.Records)
            expected.push_back(joined(record));
        EXPECT_EQ(ReadBack(), expected);
    }
    const QByteArray half(TTableJournal::MaxRecordBytes / 2 + 1, 'h');
    TTableJournal journal(Name());
    EXPECT_FALSE(journal.StartAppend(std::vector<TTableJournal::TPieces>{{half, half}}));
    EXPECT_EQ(ReadBack().size(), 2u) << "nothing of it written";
}

// A note of a saved file survives the journal as written; nothing else reads
// as one, and a torn one at the tail is not there at all.
TEST_F(TableJournalTest, ANoteOfASavedFileComesBackAsWrittenAndNothingElseReadsAsOne)
{
    TTableJournal::TSavedFile saved;
    saved.Table = 3;
    saved.Records = 0x0102030405;
    saved.Size = qint64(5) << 33;
    saved.Digest = QByteArray(32, '\xA5');
    const QByteArray note = TTableJournal::PackSavedFile(saved);
    TTableJournal::TSavedFile back;
    ASSERT_TRUE(TTableJournal::UnpackSavedFile(note, back));
    EXPECT_EQ(back, saved);

    // The same note as bytes, so that a journal written now reads the same later.
    EXPECT_EQ(note.toHex(), QByteArray("ff31000000"
                                       "03"
                                       "0504030201000000"
                                       "000000000a000000") +
                                QByteArray(32, '\xA5').toHex());

    const auto with = [&saved](auto Change) {
        TTableJournal::TSavedFile other = saved;
        Change(other);
        return TTableJournal::PackSavedFile(other);
    };
    const struct
    {
        const char* What;
        QByteArray Record;
    } others[] = {
        {"rows of a table", TTableJournal::Pack({{3, "row"}})},
        {"a note and a row", note + TTableJournal::Pack({{3, "row"}})},
        {"a note cut short", note.chopped(1)},
        {"a digest too short", with([](auto& s) { s.Digest.chop(1); })},
        {"a digest too long", with([](auto& s) { s.Digest += 'x'; })},
        {"a note of no table", with([](auto& s) { s.Table = TTableJournal::SavedFileTag; })},
        {"a negative record count", with([](auto& s) { s.Records = -1; })},
        {"a negative size", with([](auto& s) { s.Size = -1; })},
        {"nothing", QByteArray()},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.What);
        TTableJournal::TSavedFile unchanged = saved;
        EXPECT_FALSE(TTableJournal::UnpackSavedFile(c.Record, unchanged));
        EXPECT_EQ(unchanged, saved);
    }

    {
        TTableJournal journal(Name());
        ASSERT_TRUE(journal.Append(TTableJournal::Pack({{3, "row"}})));
        ASSERT_TRUE(journal.Append(note));
    }
    QFile file(Name());
    ASSERT_TRUE(file.resize(file.size() - 1));
    qint64 ignored = 0;
    const std::vector<QByteArray> records = ReadBack(&ignored);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(TTableJournal::UnpackSavedFile(records[0], back));
    EXPECT_GT(ignored, 0);
}

// A deleted row is a part of its own, its bytes fixed so that a journal
// written now reads the same later; what is not such a part, or names no
// table or no identifier, does not read as one.
TEST_F(TableJournalTest, ADeletionComesBackAsWrittenAndNothingElseReadsAsOne)
{
    const QByteArray id = "{0A1B2C3D-0000-4000-8000-00000000000F}";
    const TTableJournal::TParts parts = {{5, "row"}, TTableJournal::DeletionPart(5, id)};
    const QByteArray record = TTableJournal::Pack(parts);
    EXPECT_EQ(record.toHex(),
              QByteArray("0503000000") + QByteArray("row").toHex() + "8526000000" + id.toHex());
    TTableJournal::TParts back;
    ASSERT_TRUE(TTableJournal::Unpack(record, back));
    quint8 table = 0;
    QByteArray deleted;
    EXPECT_FALSE(TTableJournal::ReadDeletion(back[0], table, deleted)) << "a merged row";
    ASSERT_TRUE(TTableJournal::ReadDeletion(back[1], table, deleted));
    EXPECT_EQ(table, 5);
    EXPECT_EQ(deleted, id);

    const struct
    {
        const char* What;
        std::pair<quint8, QByteArray> Part;
    } others[] = {
        {"no identifier", {0x85, {}}},
        {"an identifier too long", {0x85, QByteArray(TTableJournal::MaxDeletedIDBytes + 1, 'i')}},
        {"no table", {TTableJournal::DeletionFlag, id}},
        {"the notes' tag", {TTableJournal::SavedFileTag, id}},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.What);
        table = 0;
        deleted.clear();
        EXPECT_FALSE(TTableJournal::ReadDeletion(c.Part, table, deleted));
        EXPECT_EQ(table, 0);
        EXPECT_TRUE(deleted.isEmpty());
    }
}

// The folder's sync that makes a new journal's name durable goes on in the
// kernel beside the first record's, and that append is through only once
// both are: a crash right after it was told must not lose the file. An
// append to the journal that exists waits for no folder; one asked to wait
// waits for both.
TEST_F(TableJournalTest, ANewJournalsFirstAppendIsThroughOnlyOnceItsNameIsDurable)
{
    THeldFolderSync held;
    const auto polled = [](TTableJournal& Journal) {
        std::optional<bool> done;
        while (!(done = Journal.AppendDone(false)))
            ;
        return *done;
    };

    TTableJournal journal(Name());
    ASSERT_TRUE(journal.StartAppend("first"));
    // Polled until the syncs of record and folder are through and only the
    // hold keeps the append from being done.
    while (held.Asked == 0)
        ASSERT_FALSE(journal.AppendDone(false).has_value());
    EXPECT_FALSE(journal.AppendDone(false).has_value());
    held.Hold = false;
    EXPECT_EQ(journal.AppendDone(false), std::optional<bool>(true));

    held.Hold = true;
    held.Asked = 0;
    ASSERT_TRUE(journal.StartAppend("second"));
    EXPECT_TRUE(polled(journal));
    EXPECT_EQ(held.Asked, 0) << "the journal's name was durable already";

    ASSERT_TRUE(journal.Remove());
    ASSERT_TRUE(journal.StartAppend("anew"));
    EXPECT_EQ(journal.AppendDone(true), std::optional<bool>(true)) << "waited for, not held";
    ASSERT_TRUE(journal.Append("in one go"));
    EXPECT_EQ(ReadBack(), (std::vector<QByteArray>{"anew", "in one go"}));
}

} // namespace
