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
#include <memory>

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
