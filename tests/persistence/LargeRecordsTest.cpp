// Rows with large texts: written straight into a memory stream or into memory
// made ready beforehand, and read keeping the caller's bytes, they are always
// the bytes a staged write gives, and the caller's shared bytes stay as they were.
#include "persistence/LargeRecords.h"

#include "persistence/StreamClassesRecordIO.h"
#include "tests/persistence/DemoClasses.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <functional>

namespace {

using StreamClassesRecordIO::TRecordWriter;
using StreamClassesRecordIO::TTextsOfSource;

QByteArray Large(qsizetype Size, char Seed)
{
    QByteArray text(Size, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = char(Seed + i * 7 + i / 4093);
    return text;
}

// The row's record as a stream that is no memory stream gets it: every byte
// staged, every end position filled in before it goes out.
QByteArray Staged(TDemoPatient& Row)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    EXPECT_TRUE(Row.SaveToStream(file));
    file.seek(0);
    return file.readAll();
}

// Whether Text's bytes lie in the memory From held.
bool Inside(const QByteArray& Text, const char* From, qsizetype Size)
{
    return Text.constData() >= From && Text.constData() + Text.size() <= From + Size;
}

struct TCase
{
    const char* Name;
    std::function<void(TDemoPatient&)> Fill;
    // The text that must keep the read bytes, if any.
    std::function<const QByteArray&(TDemoPatient&)> Taken;
};

const qsizetype Big = TRecordWriter::DirectBytes + 3;

const TCase Cases[] = {
    {"the row's own text, before a nested record and a nested table",
     [](TDemoPatient& Row) {
         Row.SetName(Large(Big, 'a'));
         Row.Address->SetStreet(QStringLiteral("Hauptstraße 1"));
         Row.VisitList->Add()->Reason = "Kontrolle";
     },
     [](TDemoPatient& Row) -> const QByteArray& { return Row.Name(); }},
    {"a text in a row of the nested table, with rows after it",
     [](TDemoPatient& Row) {
         Row.SetName("Meier");
         Row.VisitList->Add()->Reason = "vorher";
         Row.VisitList->Add()->Reason = Large(Big, 'b');
         Row.VisitList->Add()->Reason = "danach";
         Row.Note = QStringLiteral("Notiz");
     },
     [](TDemoPatient& Row) -> const QByteArray& {
         return static_cast<TDemoVisit*>(Row.VisitList->GetItem(1))->Reason;
     }},
    {"two large texts",
     [](TDemoPatient& Row) {
         Row.SetName(Large(Big, 'c'));
         Row.VisitList->Add()->Reason = Large(2 * Big, 'd');
     },
     nullptr},
    {"no large text", [](TDemoPatient& Row) { Row.SetName("Klein"); }, nullptr},
};

// Check with each case's row in a table and its staged record.
void ForEachCase(const std::function<void(const TCase&, TDemoPatient&, const QByteArray&)>& Check)
{
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TDemoPatients table;
        TDemoPatient& row = *table.Add();
        c.Fill(row);
        const QByteArray staged = Staged(row);
        ASSERT_FALSE(staged.isEmpty());
        Check(c, row, staged);
    }
}

TEST(LargeRecords, ARowIsWrittenAsTheStagedBytesWhereverItsLargeTextsLie)
{
    ForEachCase([](const TCase&, TDemoPatient& row, const QByteArray& staged) {
        EXPECT_EQ(row.SaveToString(), staged);

        // Into memory made ready: the same bytes, in that memory.
        QByteArray room(staged.size() + 100, 'z');
        const char* memory = room.constData();
        const QByteArray written = LargeRecords::SaveIn(row, std::move(room));
        EXPECT_EQ(written, staged);
        EXPECT_EQ(written.constData(), memory);
        // Room that someone else holds as well stays theirs.
        const QByteArray held(staged.size(), 'h');
        EXPECT_EQ(LargeRecords::SaveIn(row, held), staged);
        EXPECT_EQ(held, QByteArray(staged.size(), 'h'));

        TDemoPatient back(nullptr);
        ASSERT_TRUE(back.LoadFromString(staged));
        EXPECT_EQ(back.SaveToString(), staged);
    });
}

TEST(LargeRecords, ARowReadFromBytesHandedOverKeepsThemAndSharedBytesStayUnchanged)
{
    ForEachCase([](const TCase& c, TDemoPatient&, const QByteArray& staged) {
        QByteArray source(staged.constData(), staged.size());
        const char* memory = source.constData();
        TDemoPatient back(nullptr);
        ASSERT_TRUE(LargeRecords::LoadTaking(back, source));
        EXPECT_TRUE(source.isEmpty()) << "handed over";
        EXPECT_EQ(back.SaveToString(), staged);
        if (c.Taken) {
            const QByteArray& text = c.Taken(back);
            EXPECT_TRUE(Inside(text, memory, staged.size())) << "not copied";
            // Ended by a zero byte as every text, though more bytes followed it.
            EXPECT_EQ(text.constData()[text.size()], '\0');
        }

        // Bytes the caller shares are read as ever and not written to.
        QByteArray shared(staged.constData(), staged.size());
        const QByteArray kept = shared;
        TDemoPatient copy(nullptr);
        ASSERT_TRUE(LargeRecords::LoadTaking(copy, shared));
        EXPECT_EQ(kept, staged);
        EXPECT_EQ(copy.SaveToString(), staged);
        if (c.Taken) {
            EXPECT_FALSE(Inside(c.Taken(copy), kept.constData(), kept.size()));
        }
    });
}

// Only the bytes of the one handed over, and only while it lives, are kept.
TEST(LargeRecords, OnlyLargeTextsOfTheSourceHandedOverAreTaken)
{
    QByteArray source = Large(2 * TTextsOfSource::TakenBytes, 'e');
    const QByteArray other = Large(TTextsOfSource::TakenBytes, 'f');
    QByteArray value;
    {
        TTextsOfSource texts(source);
        EXPECT_FALSE(TTextsOfSource::Take(source.constData(), TTextsOfSource::TakenBytes - 1, value))
            << "too small";
        EXPECT_FALSE(TTextsOfSource::Take(other.constData(), other.size(), value)) << "not the source's";
        EXPECT_FALSE(TTextsOfSource::Take(source.constData() + 1, source.size(), value)) << "beyond its end";
        ASSERT_TRUE(TTextsOfSource::Take(source.constData() + 5, TTextsOfSource::TakenBytes, value));
    }
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(value.size(), TTextsOfSource::TakenBytes);
    EXPECT_EQ(value.constData()[value.size()], '\0');
    EXPECT_EQ(value.left(16), Large(2 * TTextsOfSource::TakenBytes, 'e').mid(5, 16));
    QByteArray after;
    EXPECT_FALSE(TTextsOfSource::Take(other.constData(), other.size(), after)) << "none lives";
}

} // namespace
