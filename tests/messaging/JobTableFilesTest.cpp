// The files of the job and patient tables: what a save writes stays byte for
// byte what earlier versions wrote (the files under data/ were written by them),
// and those files load to the same rows.
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "platform/FileSystem.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace RecordTestSupport;

namespace {

QString DataFile(const char* Name)
{
    return QStringLiteral(QUORVEX_TEST_KEPT_FILES "/") + QString::fromLatin1(Name);
}

// Rows with every persisted field set apart from a new row's, the nested lab
// order included; the second row repeats none of the first row's texts.
template <class Table> std::unique_ptr<TStreamableCollection> FilledTable()
{
    auto table = std::make_unique<Table>();
    for (int seed = 1; seed <= 2; ++seed)
        FillAllFields(*table->Add(), seed);
    return table;
}

struct TTableFileCase
{
    const char* File;
    std::function<std::unique_ptr<TStreamableCollection>()> Filled;
    std::function<std::unique_ptr<TStreamableCollection>()> Empty;
};

const TTableFileCase TableFileCases[] = {
    {"SendJobs.bin", FilledTable<TSendJobs>, [] { return std::make_unique<TSendJobs>(); }},
    {"ReceiveJobs.bin", FilledTable<TReceiveJobs>, [] { return std::make_unique<TReceiveJobs>(); }},
    {"Patienten.bin", FilledTable<TPatienten>, [] { return std::make_unique<TPatienten>(); }},
};

// The values one row gets: every 8-bit text the same, numbers at one end of
// their range, dates at one end of the calendar.
struct TRowValues
{
    QByteArray Text;
    qint64 Number;
    double Float;
};

// Sets every persisted field of Object, nested records and tables included,
// from Values; Unicode texts get the 8-bit text read as Latin-1.
void FillFrom(TPersistent& Object, const TRowValues& Values)
{
    for (const TFieldInfo* field : Object.ClassInfo().PersistedFields()) {
        const TFieldAccessor& access = field->Accessor();
        switch (field->Kind) {
        case tkInteger:
            access.SetOrd(Object, qint32(Values.Number));
            break;
        case tkInt64:
            access.SetOrd(Object, Values.Number);
            break;
        case tkEnumeration:
            access.SetOrd(Object, Values.Number < 0 ? 0 : field->Enum->Count() - 1);
            break;
        case tkFloat:
            access.SetFloat(Object, Values.Float);
            break;
        case tkUString:
            access.SetText(Object, QString::fromLatin1(Values.Text));
            break;
        case tkClass: {
            const TObjectRef ref = access.GetObject(Object);
            if (auto* table = dynamic_cast<TStreamableCollection*>(ref.Object)) {
                table->Clear();
                FillFrom(*table->Add(), Values);
            } else if (ref.Object) {
                FillFrom(*ref.Object, Values);
            }
            break;
        }
        default:
            if (IsAnsiTextKind(field->Kind))
                access.SetAnsi(Object, Values.Text);
            break;
        }
    }
}
} // namespace

TEST(JobTableFiles, SavedBytesAndLoadedRowsMatchTheKeptFiles)
{
    TScopedPracticeData data;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TTableFileCase& c : TableFileCases) {
        SCOPED_TRACE(c.File);
        QByteArray kept;
        ASSERT_TRUE(FileSystem::ReadWholeFile(DataFile(c.File), kept));

        const auto filled = c.Filled();
        const QString saved = dir.filePath(QString::fromLatin1(c.File));
        ASSERT_TRUE(filled->SaveToFile(saved));
        QByteArray bytes;
        ASSERT_TRUE(FileSystem::ReadWholeFile(saved, bytes));
        EXPECT_EQ(bytes.toHex(), kept.toHex()) << "file form";
        EXPECT_EQ(filled->SaveToString().toHex(), kept.toHex()) << "string form";
        EXPECT_FALSE(filled->Changed);

        const auto loaded = c.Empty();
        ASSERT_TRUE(loaded->LoadFromFile(DataFile(c.File)));
        EXPECT_FALSE(loaded->Changed);
        ASSERT_EQ(loaded->Count(), filled->Count());
        for (int i = 0; i < loaded->Count(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameFields(*loaded->GetItem(i), *filled->GetItem(i));
            EXPECT_FALSE(loaded->GetItem(i)->Changed());
        }
        // Read and written again, the file comes back unchanged.
        EXPECT_EQ(loaded->SaveToString().toHex(), kept.toHex()) << "reloaded";
    }
}

// A load shares a text with the row before when its bytes are equal, and
// compares short texts by words: texts one byte apart at either end or in the
// middle, of the lengths around the word sizes, must load as they were saved,
// next to empty texts, 8-bit letters and numbers at the ends of their ranges.
TEST(JobTableFiles, RowsOfVariedValuesLoadAsSaved)
{
    TScopedPracticeData data;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray umlauts = Ansi("Müller-Lüdenscheidt Straße 5 €");
    const qint64 min32 = std::numeric_limits<qint32>::min();
    const qint64 max32 = std::numeric_limits<qint32>::max();
    std::vector<TRowValues> rows = {
        {"", 0, 0.0},
        {"A", -1, -1.5},
        {"A", max32, 2958465.99999},
        {"", min32, -693593.0},
        {umlauts, std::numeric_limits<qint64>::max(), 1e300},
        {umlauts, std::numeric_limits<qint64>::min(), std::numeric_limits<double>::denorm_min()},
        {"\x80\x9f\xff", 1, 45000.5},
    };
    // Each length twice: equal to the row before, then one byte apart at its
    // start, middle or end.
    for (int length : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64}) {
        const QByteArray text(length, 'x');
        for (int at : {0, length / 2, length - 1}) {
            QByteArray apart = text;
            apart[at] = 'y';
            rows.push_back({text, length, double(length)});
            rows.push_back({text, length, double(length)});
            rows.push_back({apart, -length, -double(length)});
        }
    }
    for (const TTableFileCase& c : TableFileCases) {
        SCOPED_TRACE(c.File);
        const auto saved = c.Empty();
        for (const TRowValues& values : rows)
            FillFrom(*saved->Add(), values);
        const QString file = dir.filePath(QString::fromLatin1(c.File));
        ASSERT_TRUE(saved->SaveToFile(file));

        const auto loaded = c.Empty();
        ASSERT_TRUE(loaded->LoadFromFile(file));
        ASSERT_EQ(loaded->Count(), saved->Count());
        for (int i = 0; i < loaded->Count(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameFields(*loaded->GetItem(i), *saved->GetItem(i));
            EXPECT_FALSE(loaded->GetItem(i)->Changed());
        }
    }
}
