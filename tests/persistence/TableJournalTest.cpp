#include "persistence/TableJournal.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

} // namespace
