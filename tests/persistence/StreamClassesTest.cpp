/*
 * Pins down the byte format and the failure behaviour of streamed objects: records, rows and
 * tables are saved to strings, buffers and files, then compared with hand-written hex or loaded
 * back. A record starts with a 4-byte end position, absolute in its stream, followed by its fields
 * in declared order; many tests change that number or cut the data and expect a refused load to
 * leave the target as it was. Save, Load and WriteTo carry bytes between objects and streams,
 * ProtocolCapture collects the reports, and CountersScope swaps the global SpeicherManager with
 * its live-object counter and error flag.
 */
#include "core/StreamUtils.h"
#include "platform/Clock.h"
#include "tests/persistence/DemoClasses.h"
#include "tests/persistence/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

// One field of each ordinal kind, for range checks on read.
class TDemoOrdinals : public TStreamableClass
{
    QUORVEX_CLASS(TDemoOrdinals, TStreamableClass);

public:
    // The refused cases of the ordinal test compare with these starting values, so a change here
    // has to be made there too.
    TDemoState State = DemoStateSent;
    TSet<TDemoState> Seen{DemoStateSent};
    bool Flag = false;
};

// A row whose write fails on demand, as a getter that throws would.
class TDemoFailingRow : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TDemoFailingRow, TVisibleCollectionItem);

public:
    explicit TDemoFailingRow(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}
    // The field list gets this getter without a setter, so streaming a row has to call it. With
    // Fail set it throws in the middle of a save, and the save has to turn the exception into a
    // false result.
    qint32 Value() const
    {
        if (Fail)
            throw std::runtime_error("Wert nicht lesbar");
        return 5;
    }
    bool Fail = false;
};

class TDemoFailingRows : public TTypedCollection<TDemoFailingRow>
{
    QUORVEX_CLASS(TDemoFailingRows, TTypedCollection<TDemoFailingRow>);
};

} // namespace

QUORVEX_FIELDS(TDemoOrdinals)
{
    // List order is stream order, after the inherited Integer1: 4 bytes end position, then 4 each
    // for Integer1, State, Seen and Flag, 20 in all. Reordering the entries breaks the hex in the
    // ordinal test.
    return {
        Field("State", &TDemoOrdinals::State),
        Field("Seen", &TDemoOrdinals::Seen),
        Field("Flag", &TDemoOrdinals::Flag),
    };
}

QUORVEX_FIELDS(TDemoFailingRow)
{
    return {Field("Value", &TDemoFailingRow::Value)};
}

QUORVEX_FIELDS(TDemoFailingRows)
{
    // No field of its own, so a failing save of this table comes from one of its rows.
    return {};
}

namespace {

// EXPECT_TRUE is used because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. After a failed save the caller still gets whatever was written up to
// then.
QByteArray Save(TPersistent& Object)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(StreamClasses::SaveStreamableClassToStream(&Object, buffer));
    return buffer.data();
}

// Reads from a fresh memory stream that starts with the record, so end positions in Bytes count
// from 0. Newer is handed through from the loader, which sets it when the record holds more than
// the object knows.
bool Load(TPersistent& Object, const QByteArray& Bytes, bool& Newer, qint64* PositionAfter = nullptr)
{
    QBuffer buffer;
    StreamUtils::StringToMemoryStream(Bytes, buffer, false);
    const bool ok = StreamClasses::LoadStreamableClassFromStream(&Object, buffer, Newer);
    if (PositionAfter)
        *PositionAfter = buffer.pos();
    return ok;
}

// Own live-object counters and error flag while it lives.
struct CountersScope
{
    TSpeicherManager counters;
    // Initialised before the constructor body swaps the pointer. Reading it after the swap would
    // store the scope's own address, and the global would dangle once the scope has ended.
    TSpeicherManager* saved = SpeicherManager;
    CountersScope() { SpeicherManager = &counters; }
    // The destructor body runs before the members are destroyed, so the global is set back while
    // counters still exists.
    ~CountersScope() { SpeicherManager = saved; }
};

// WriteOnly empties an existing file, so shorter bytes leave no tail of longer ones. The file
// closes on return, which flushes it before a caller loads the path. The bytes are handed back for
// later comparison.
QByteArray WriteTo(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
    return Bytes;
}

} // namespace

TEST(StreamClasses, WorkedExampleGivesGoldenBytesAndBack)
{
    TDemoRecord record;
    record.Text = "abc";
    record.Flag = true;
    // 0x13 is 19: 4 bytes end position, 4 Integer1, 4 count plus 3 letters, 4 Flag. A missing
    // child leaves no trace, not even a marker.
    const QByteArray plain = Hex("13 00 00 00  00 00 00 00  03 00 00 00 61 62 63  01 00 00 00");
    EXPECT_EQ(ToHex(record.SaveToString()), ToHex(plain));

    record.Child = std::make_unique<TStreamableClass>();
    record.Child->SetInteger1(7);
    // The child adds 8 bytes, so the outer end becomes 27 (0x1b). The child starts at 19 and
    // carries 27 as well, because its end is absolute too and it closes where its parent does.
    const QByteArray nested = Hex("1b 00 00 00  00 00 00 00  03 00 00 00 61 62 63  01 00 00 00"
                                  "1b 00 00 00 07 00 00 00");
    EXPECT_EQ(ToHex(record.SaveToString()), ToHex(nested));

    TDemoRecord back;
    // The target gets its child up front, since nothing in the bytes says that one follows.
    back.Child = std::make_unique<TStreamableClass>();
    EXPECT_TRUE(back.LoadFromString(nested));
    EXPECT_EQ(back.Text, "abc");
    EXPECT_TRUE(back.Flag);
    EXPECT_EQ(back.Child->Integer1(), 7);
    EXPECT_TRUE(back.Changed); // loading goes through the setters
    EXPECT_FALSE(back.IsReadOnly());
}

TEST(StreamClasses, OlderAndNewerRecords)
{
    // Older record: the missing fields keep their values, no newer flag.
    TDemoRecordOld old;
    old.Text = "alt";
    // 0x0f is 15: 4 end position, 4 Integer1, 4 count, 3 letters. The record stops after Text, so
    // a reader that knows more fields meets the end there.
    const QByteArray oldBytes = Hex("0f 00 00 00  00 00 00 00  03 00 00 00 61 6c 74");
    EXPECT_EQ(ToHex(Save(old)), ToHex(oldBytes));
    TDemoRecordNew current;
    // Neither false nor 0, so a loader that reset the missing fields would be caught.
    current.Flag = true;
    current.Extra = 42;
    bool newer = false;
    EXPECT_TRUE(Load(current, oldBytes, newer));
    EXPECT_EQ(current.Text, "alt");
    EXPECT_TRUE(current.Flag);
    EXPECT_EQ(current.Extra, 42);
    EXPECT_FALSE(newer);

    // Newer record followed by another: the known fields are read, the flag
    // set, and the stream left at the record's end so the next one reads.
    TDemoRecordNew latest;
    latest.Text = "neu";
    latest.Flag = true;
    latest.Extra = 9;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(StreamClasses::SaveStreamableClassToStream(&latest, buffer));
    latest.Text = "zwei";
    ASSERT_TRUE(StreamClasses::SaveStreamableClassToStream(&latest, buffer));
    // The second end position is absolute: 23 + 24.
    EXPECT_EQ(ToHex(buffer.data()),
              ToHex(Hex("17 00 00 00  00 00 00 00  03 00 00 00 6e 65 75  01 00 00 00  09 00 00 00"
                        "2f 00 00 00  00 00 00 00  04 00 00 00 7a 77 65 69  01 00 00 00"
                        "09 00 00 00")));
    // Both loads run on without a seek between them. TDemoRecord has read what it knows at 19 and
    // must still skip the 4 bytes of Extra to reach 23, where the second record starts.
    buffer.seek(0);
    TDemoRecord first;
    TDemoRecord second;
    EXPECT_TRUE(first.LoadFromStream(buffer));
    // When the object loads itself, the newer flag shows up as read-only; the record in the worked
    // example, which held nothing unknown, left it unset.
    EXPECT_TRUE(first.IsReadOnly());
    EXPECT_TRUE(second.LoadFromStream(buffer));
    EXPECT_EQ(first.Text, "neu");
    EXPECT_EQ(second.Text, "zwei");
    EXPECT_TRUE(buffer.atEnd());
}

// The lower bound is the record's start plus 4, the upper one the end of the data. For a 19-byte
// record at 0, an end of 19 passes and 20 fails; a bare end position of 4 passes and 3 fails. With
// 4 bytes in front the record starts at 4, so its end must be at least 8: 4 is refused there and
// 23 is right.
TEST(StreamClasses, EndPositionMustLieBetweenTheRecordsOwnFourBytesAndTheData)
{
    // TDemoRecord: Integer1, Text, Flag, then the child record when it has one.
    struct Case
    {
        const char* name;
        const char* before; // bytes in front of the record; its end position counts them
        const char* record;
        bool withChild;
        bool ok;
    };
    const Case cases[] = {
        {"end 0", "", "00 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00", false, false},
        {"end -1", "", "ff ff ff ff  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00", false, false},
        {"end inside its own four bytes", "", "03 00 00 00  05 00 00 00", false, false},
        {"end of a record further on before its own four bytes", "aa bb cc dd",
         "04 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00", false, false},
        {"nested end before its own four bytes", "",
         "1b 00 00 00  05 00 00 00  00 00 00 00  01 00 00 00  13 00 00 00 07 00 00 00", true, false},
        {"end one past the data", "", "14 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00", false,
         false},
        {"end just after its own four bytes: no field", "", "04 00 00 00", false, true},
        {"end exactly after the data", "", "13 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00",
         false, true},
        {"end exactly after the data, further on", "aa bb cc dd",
         "17 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00", false, true},
        {"nested end exactly after its data", "",
         "1b 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00 00 00  1b 00 00 00 07 00 00 00", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDemoRecord record;
        record.Text = "keep";
        if (c.withChild)
            record.Child = std::make_unique<TStreamableClass>();
        const QByteArray before = Hex(c.before);
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(before + Hex(c.record), buffer, false);
        buffer.seek(before.size());
        // A new capture for each case, so the check for a single report does not count those of
        // earlier cases.
        ProtocolCapture protocol;
        bool newer = false;
        ASSERT_EQ(StreamClasses::LoadStreamableClassFromStream(&record, buffer, newer), c.ok);
        EXPECT_FALSE(newer);
        if (!c.ok) {
            // Integer1 is 5 in the refused bytes, so 0 shows that no field got through before the
            // refusal.
            EXPECT_EQ(record.Integer1(), 0);
            EXPECT_EQ(record.Text, "keep");
            EXPECT_EQ(protocol.Types, QList<TProtocolType>{ptException});
            continue;
        }
        // A loaded record leaves the stream at its end, the next record's start.
        EXPECT_TRUE(buffer.atEnd());
        // A record of 4 bytes is its end position and nothing else. It loads, but sets no field,
        // so Integer1 and Text keep what they held.
        const bool hasFields = Hex(c.record).size() > 4;
        EXPECT_EQ(record.Integer1(), hasFields ? 5 : 0);
        EXPECT_EQ(record.Text, hasFields ? "abc" : "keep");
        if (c.withChild) {
            EXPECT_EQ(record.Child->Integer1(), 7);
        }
    }

    // The same check holds for every row of a table.
    TDemoVisits table;
    table.Add()->Reason = "keep";
    const QByteArray row = table.GetItem(0)->SaveToString();
    QByteArray damaged = Hex("01 00 00 00") + row;
    // Offsets 4 to 7 are the row's end position, behind the 4 bytes put in front. One bad row
    // refuses the load of the whole table, and the row already there stays.
    damaged.replace(4, 4, Hex("00 00 00 00"));
    ProtocolCapture protocol;
    EXPECT_FALSE(table.LoadFromString(damaged));
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetItem(0)->Reason, "keep");
}

// A load has to check the whole record before it sets the first field. In most of these cases
// Integer1 is readable as 5 and the fault lies further on, yet it must still be 0 afterwards; the
// child's value and Changed must not move either, so no setter may have run.
TEST(StreamClasses, DamagedRecordsChangeNothing)
{
    struct Case
    {
        const char* name;
        const char* hex;
    };
    // Counts need care at both ends: fd ff ff ff is -3, which passes a plain upper bound, and 12 +
    // 0x7fffffff overflows in signed 32 bits. In the last case the outer record ends at 20 while
    // the nested one, starting at 16, claims 24. That is exactly the stream's length, so a check
    // against the stream alone would let it through.
    const Case cases[] = {
        {"no end position", "13 00"},
        {"end beyond the stream", "ff 00 00 00  00 00 00 00  03 00 00 00 61 62 63  01 00 00 00"},
        {"text count beyond the record", "0f 00 00 00  05 00 00 00  10 00 00 00 61 62 63 64  01 00 00 00"},
        {"text count beyond the stream", "13 00 00 00  05 00 00 00  ff ff ff 7f 61 62 63  01 00 00 00"},
        {"negative text count", "13 00 00 00  05 00 00 00  fd ff ff ff 61 62 63  01 00 00 00"},
        {"value cut short", "13 00 00 00  05 00 00 00  03 00 00 00 61 62 63  01 00"},
        {"nested end beyond outer end", "17 00 00 00  05 00 00 00  00 00 00 00  00 00 00 00"
                                        "1b 00 00 00 07 00 00 00"},
        {"nested end outside its parent, inside the stream",
         "14 00 00 00  05 00 00 00  00 00 00 00  00 00 00 00"
         "18 00 00 00 07 00 00 00"},
    };
    for (const Case& c : cases) {
        TDemoRecord record;
        record.Text = "good";
        record.Flag = false;
        record.Child = std::make_unique<TStreamableClass>();
        record.Child->SetInteger1(3);
        // Cleared after the set-up, so a true seen later can come from the load alone.
        record.Changed = false;
        bool newer = false;
        EXPECT_FALSE(Load(record, Hex(c.hex), newer)) << c.name;
        EXPECT_EQ(record.Integer1(), 0) << c.name;
        EXPECT_EQ(record.Text, "good") << c.name;
        EXPECT_FALSE(record.Flag) << c.name;
        EXPECT_EQ(record.Child->Integer1(), 3) << c.name;
        EXPECT_FALSE(record.Changed) << c.name;
    }
}

TEST(StreamClasses, OrdinalsAreRangeCheckedAndFlagsNormalised)
{
    // Record: END 20, Integer1, State, Seen, Flag.
    struct Case
    {
        const char* name;
        const char* fields;
        bool ok;
        // Flag bytes expected when the record is saved again, in place of the last 4 of its 20;
        // null means the bytes must come back unchanged. Refused cases do not use it.
        const char* saved;
    };
    // Accepting 2 for State and 07 for Seen means ordinals 0 to 2 and set bits 0 to 2. So 3 is the
    // first State too high and 08, bit 3, the first bit without a member. A final byte of 80 is
    // bit 31, the sign bit of a 32-bit number.
    const Case cases[] = {
        {"last enumeration value", "02 00 00 00  07 00 00 00  01 00 00 00", true, nullptr},
        {"enumeration one past the end", "03 00 00 00  02 00 00 00  00 00 00 00", false, nullptr},
        {"negative enumeration", "ff ff ff ff  02 00 00 00  00 00 00 00", false, nullptr},
        {"set bit without a member", "01 00 00 00  08 00 00 00  00 00 00 00", false, nullptr},
        {"set top bit", "01 00 00 00  00 00 00 80  00 00 00 00", false, nullptr},
        {"yes/no 2 is true", "01 00 00 00  02 00 00 00  02 00 00 00", true, "01 00 00 00"},
        {"yes/no -1 is true", "01 00 00 00  02 00 00 00  ff ff ff ff", true, "01 00 00 00"},
    };
    for (const Case& c : cases) {
        TDemoOrdinals record;
        bool newer = false;
        const QByteArray bytes = Hex("14 00 00 00  00 00 00 00") + Hex(c.fields);
        EXPECT_EQ(Load(record, bytes, newer), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(record.State, DemoStateSent) << c.name;
            EXPECT_EQ(record.Seen, TSet<TDemoState>{DemoStateSent}) << c.name;
            EXPECT_FALSE(record.Flag) << c.name;
            EXPECT_FALSE(record.Changed) << c.name;
            continue;
        }
        // What was accepted is written back as a plain 0 or 1.
        const QByteArray expected = c.saved ? bytes.left(16) + Hex(c.saved) : bytes;
        EXPECT_EQ(ToHex(record.SaveToString()), ToHex(expected)) << c.name;
    }
}

TEST(StreamClasses, EveryTruncationIsRefusedAndChangesNothing)
{
    // The row fills 8-bit text, Unicode text, a string list, a nested record, a nested table and a
    // byte stream, so the cuts fall inside each of these kinds.
    TDemoPatients table;
    TDemoPatient* row = table.Add();
    row->SetName("Huber");
    row->Note = QStringLiteral("Notiz");
    row->Lines = {"eins"};
    row->Address->SetStreet(QStringLiteral("Weg 1"));
    row->VisitList->Add()->Reason = "Kontrolle";
    row->Scan.write("\x01\x02", 2);
    // The table form and the row's own record (string form of a pushed row).
    const QByteArray tableBytes = table.SaveToString();
    const QByteArray rowBytes = row->SaveToString();
    ASSERT_FALSE(tableBytes.isEmpty());
    ASSERT_FALSE(rowBytes.isEmpty());

    TDemoPatients loaded;
    TDemoPatient* kept = loaded.Add();
    kept->SetName("keep");
    loaded.Changed = false;
    // Stops one short of the full length, which must load. Length 0 is left to the test of empty
    // input.
    for (qsizetype length = 1; length < tableBytes.size(); ++length) {
        ProtocolCapture protocol;
        ASSERT_FALSE(loaded.LoadFromString(tableBytes.left(length))) << length;
        ASSERT_EQ(loaded.Count(), 1) << length;
        // Compares pointers, so a table that rebuilt its rows and put back equal values would fail
        // here as well.
        EXPECT_EQ(loaded.GetItem(0), kept) << length;
        EXPECT_FALSE(loaded.Changed) << length;
        EXPECT_FALSE(protocol.Texts.isEmpty()) << length;
    }
    for (qsizetype length = 1; length < rowBytes.size(); ++length) {
        ASSERT_FALSE(kept->LoadFromString(rowBytes.left(length))) << length;
        EXPECT_EQ(kept->Name(), "keep") << length;
        EXPECT_EQ(kept->VisitList->Count(), 0) << length;
        EXPECT_TRUE(kept->Lines.isEmpty()) << length;
    }
    // The uncut bytes load into the same objects. So the refusals came from the cut, and they left
    // nothing behind that blocks a later load.
    EXPECT_TRUE(kept->LoadFromString(rowBytes));
    EXPECT_TRUE(loaded.LoadFromString(tableBytes));
}

TEST(StreamClasses, RowWithEveryKindRoundTripsByteExact)
{
    TDemoPatients table;
    TDemoPatient* row = table.Add();
    // A hex escape in a C++ literal takes in every hex digit after it. The l after \xFC ends it; a
    // letter from a to f there would need a split literal.
    row->SetName("M\xFCller \x80");         // 8-bit text with ü and €
    row->Note = QString::fromUtf8("Ж 😀 ß"); // beyond the code page
    // A half, like the quarter in the visit's date, is exact in binary, so the doubles can be
    // compared with EXPECT_EQ.
    row->Born = 45658.5;
    row->Visits = -3;
    row->State = DemoStateÜbermittelt;
    row->Insured = true;
    row->Seen = {DemoStateSent, DemoStateÜbermittelt};
    // 2 to the power of 40: its low 32 bits are all zero, so a value cut to 32 bits would come
    // back as 0.
    row->Counter = 1099511627776LL;
    row->Lines = {"eins", QString::fromUtf8("zwei ä")};
    row->Address->SetStreet(QString::fromUtf8("Hauptstraße 1"));
    TDemoVisit* visit = row->VisitList->Add();
    visit->Date = 45000.25;
    visit->Reason = "Kontrolle";
    // The length is passed because the data starts with a zero byte; taken as a C string it would
    // be empty.
    row->Scan.write("\x00\x01\x02", 3);

    const QByteArray bytes = row->SaveToString();
    ASSERT_FALSE(bytes.isEmpty());

    TDemoPatients other;
    TDemoPatient* copy = other.Add();
    copy->Scan.write("longer old content");
    ASSERT_TRUE(copy->LoadFromString(bytes));
    // The ID is part of the stream, so a loaded row takes on the ID of the saved one.
    // AssignWithNewID, tested further down, is the way to a copy with its own ID.
    EXPECT_EQ(copy->ID(), row->ID());
    EXPECT_EQ(copy->Name(), row->Name());
    EXPECT_EQ(copy->Note, row->Note);
    EXPECT_EQ(copy->Born, 45658.5);
    EXPECT_EQ(copy->Visits, -3);
    EXPECT_EQ(copy->State, DemoStateÜbermittelt);
    EXPECT_TRUE(copy->Insured);
    EXPECT_EQ(copy->Seen, row->Seen);
    EXPECT_EQ(copy->Counter, 1099511627776LL);
    EXPECT_EQ(copy->Lines, row->Lines);
    EXPECT_EQ(copy->Address->Street(), QString::fromUtf8("Hauptstraße 1"));
    ASSERT_EQ(copy->VisitList->Count(), 1);
    EXPECT_EQ(copy->VisitList->GetItem(0)->Reason, "Kontrolle");
    EXPECT_EQ(copy->VisitList->GetItem(0)->Date, 45000.25);
    // The byte stream holds exactly what was written, not a tail of its old content.
    EXPECT_EQ(copy->Scan.data(), QByteArray("\x00\x01\x02", 3));
    // A row comes out of LoadFromString unchanged, unlike TDemoRecord, whose Changed is true after
    // the same call.
    EXPECT_FALSE(copy->Changed());
    EXPECT_EQ(copy->SaveToString(), bytes);
}

TEST(StreamClasses, FileStreamsReadAndWriteAsMemoryStreams)
{
    // Memory streams are read and written straight from their bytes; any other
    // stream must give the same bytes, values, positions and reports.
    TDemoPatients table;
    TDemoPatient* row = table.Add();
    row->SetName("Huber");
    row->Note = QStringLiteral("Notiz");
    row->Lines = {"eins", "zwei"};
    row->Address->SetStreet(QStringLiteral("Weg 1"));
    row->VisitList->Add()->Reason = "Kontrolle";
    row->VisitList->Add()->Reason = "Impfung";
    row->Scan.write("\x01\x02", 2);
    const QByteArray bytes = row->SaveToString();

    QTemporaryDir dir;
    QFile file(dir.filePath("row.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("lead");
    ASSERT_TRUE(row->SaveToStream(file));
    // A save leaves the stream directly behind the record: 4 bytes of lead plus the record's
    // length.
    EXPECT_EQ(file.pos(), 4 + bytes.size());
    file.seek(0);
    const QByteArray written = file.readAll();
    // Written after 4 bytes: every end position is 4 further on.
    QBuffer shifted;
    shifted.open(QIODevice::ReadWrite);
    shifted.write("lead");
    ASSERT_TRUE(row->SaveToStream(shifted));
    EXPECT_EQ(ToHex(written), ToHex(shifted.data()));

    file.seek(4);
    TDemoPatient* copy = table.Add();
    ASSERT_TRUE(copy->LoadFromStream(file));
    EXPECT_EQ(file.pos(), 4 + bytes.size());
    // Saved to a string the copy starts at 0 again, so it matches the unshifted bytes although its
    // own source was shifted by 4.
    EXPECT_EQ(ToHex(copy->SaveToString()), ToHex(bytes));

    // Every truncation: the same outcome and the same reports either way.
    file.resize(0);
    file.seek(0);
    // Written from offset 0 this time, so that the file and the cut bytes in memory have the same
    // positions and their reports can be compared as text.
    file.write(bytes);
    // Counts down, so each pass just takes one more byte off the file and never has to write it
    // again.
    for (qsizetype length = bytes.size() - 1; length > 0; --length) {
        ASSERT_TRUE(file.resize(length));
        file.seek(0);
        ProtocolCapture fromFile;
        EXPECT_FALSE(copy->LoadFromStream(file)) << length;
        // Copied before the second load, so nothing that load reports can end up in this list.
        const QStringList fileTexts = fromFile.Texts;
        const qint64 filePosition = file.pos();

        QBuffer memory;
        StreamUtils::StringToMemoryStream(bytes.left(length), memory, false);
        ProtocolCapture fromMemory;
        EXPECT_FALSE(copy->LoadFromStream(memory)) << length;
        EXPECT_EQ(fileTexts, fromMemory.Texts) << length;
        EXPECT_EQ(filePosition, memory.pos()) << length;
    }
}

TEST(StreamClasses, UnicodeTextInAnEightBitFieldBecomesReplacementCharacters)
{
    TDemoRecord record;
    const TFieldAccessor& text = TDemoRecord::StaticClassInfo().FindField("Text", false)->Accessor();
    // SetText takes Unicode and has to convert for the 8-bit field. The euro sign has a byte in
    // the code page and survives; the Cyrillic letter has none and becomes a question mark.
    text.SetText(record, QString::fromUtf8("aЖ€"));
    TDemoRecord back;
    ASSERT_TRUE(back.LoadFromString(record.SaveToString()));
    EXPECT_EQ(CodePage::AnsiToUnicode(back.Text), QString::fromUtf8("a?€"));
}

TEST(StreamClasses, IgnoredFieldsAndSizeEstimate)
{
    TDemoRecord record;
    record.Text = "abc";
    record.Child = std::make_unique<TStreamableClass>();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The 16 bytes are the end position 0x10, Integer1, a text count of 0 and Flag. So the child
    // is left out entirely, while Text keeps its place and goes out empty although it holds "abc".
    // Both names match without regard to case.
    ASSERT_TRUE(StreamClasses::SaveStreamableClassToStream(&record, buffer, "child", "TEXT"));
    EXPECT_EQ(ToHex(buffer.data()), ToHex(Hex("10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")));

    // Sizes leave out the 4 bytes of each end position.
    EXPECT_EQ(record.Size(), 4 + 7 + 4 + 4);
    EXPECT_EQ(record.SaveToString().size(), record.Size() + 8);
}

// Empty input is refused and not taken for a record without fields; that would still need its
// 4-byte end position.
TEST(StreamClasses, LoadFromStringOfNothingIsFalse)
{
    TDemoRecord record;
    record.Text = "x";
    EXPECT_FALSE(record.LoadFromString({}));
    EXPECT_EQ(record.Text, "x");
    EXPECT_FALSE(record.Changed);
}

TEST(StreamClasses, AssignCopiesByNameAndMakesNewIDs)
{
    TDemoPatients table;
    TDemoPatient* source = table.Add();
    source->SetName("Huber");
    source->Lines = {"a"};
    source->VisitList->Add()->Reason = "x";
    TDemoPatient* target = table.Add();
    // The new ID goes all the way down: rows of the nested table are copied with new IDs too. GUID
    // is carried over, so two rows may share a GUID while their IDs differ.
    target->AssignWithNewID(source);
    EXPECT_EQ(target->Name(), "Huber");
    EXPECT_EQ(target->GUID(), source->GUID());
    EXPECT_NE(target->ID(), source->ID());
    EXPECT_EQ(target->ID().size(), 32);
    EXPECT_EQ(target->Lines, source->Lines);
    ASSERT_EQ(target->VisitList->Count(), 1);
    EXPECT_NE(target->VisitList->GetItem(0)->ID(), source->VisitList->GetItem(0)->ID());

    // Fields only the source has are passed over.
    TDemoRecordNew newer;
    newer.Text = "t";
    newer.Extra = 5;
    TDemoRecordOld older;
    StreamClasses::AssignStreamableClass(&newer, &older, false);
    EXPECT_EQ(older.Text, "t");
    StreamClasses::AssignStreamableClass(nullptr, &older, false); // reported, nothing happens
}

// An 8-bit text goes over byte for byte, every byte value, and as the bytes
// it is: a large one (an order's text) is neither converted nor copied.
TEST(StreamClasses, AssignTakesAnEightBitTextAsItIs)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    TDemoPatients table;
    TDemoPatient* source = table.Add();
    // 256 bytes times 4096 is 1 MiB.
    source->SetName(all.repeated(4096));
    TDemoPatient* target = table.Add();
    target->Assign(source);
    EXPECT_EQ(target->Name(), source->Name());
    // QByteArray copies share one buffer until one of them is written to, so equal addresses prove
    // that no conversion took place. It has to be constData: data() on a non-const array may
    // detach and give a new address.
    EXPECT_EQ(target->Name().constData(), source->Name().constData()) << "shared, not copied";
}

TEST(StreamClasses, FileFormAndTrailer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Options.bin");
    TDemoRecord record;
    record.Text = "abc";
    record.Changed = true;
    EXPECT_FALSE(record.LoadFromFile(dir.filePath("missing.bin")));
    ASSERT_TRUE(record.SaveToFile(path));
    // A successful save clears Changed. A refused one must leave it set, as the tests of the error
    // flag and of the failing row check.
    EXPECT_FALSE(record.Changed);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ToHex(file.readAll()), ToHex(record.SaveToString()));
    // Closed before the same path is written again, since on Windows an open handle can block
    // replacing a file.
    file.close();

    // A plain record whose last text ends in the marker is complete by its end
    // position and loads whole.
    TDemoRecordOld marked;
    marked.Text = "Crypted";
    // Text is the last field here, so the last 7 bytes of the file equal the marker. The end
    // position decides: 4 + 4 + 4 + 7 is 19, the whole file, and nothing is left over that could
    // be a trailer.
    ASSERT_TRUE(marked.SaveToFile(path));
    TDemoRecordOld back;
    EXPECT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Text, "Crypted");
    EXPECT_FALSE(back.IsCrypted);
    EXPECT_FALSE(back.Changed);

    // A file carrying the trailer is read without it.
    WriteTo(path, record.SaveToString() + "Crypted");
    TDemoRecord trailed;
    EXPECT_TRUE(trailed.LoadFromFile(path));
    EXPECT_TRUE(trailed.IsCrypted);
    EXPECT_EQ(trailed.Text, "abc");

    // Files of 6 bytes or fewer skip the trailer test.
    WriteTo(path, Hex("04 00 00 00"));
    TDemoRecord tiny;
    EXPECT_TRUE(tiny.LoadFromFile(path));
    EXPECT_FALSE(tiny.IsCrypted);
}

TEST(StreamClasses, FileIdentificationMustMatch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ident.bin");
    TDemoRecord record;
    record.Text = "abc";
    // Integer1 0, then the text "abc" at offset 8 serves as the identification.
    ASSERT_TRUE(record.SaveToFile(path));
    TDemoRecord other;
    other.Text = "old";
    // Set by hand because a load from a file that succeeds ends with Changed false. Text and
    // Changed together show that a mismatch is found before the object is touched.
    other.Changed = true;
    EXPECT_FALSE(other.LoadFromFile(path, {}, "abd", 8));
    EXPECT_EQ(other.Text, "old");
    EXPECT_TRUE(other.Changed);
    EXPECT_TRUE(other.LoadFromFile(path, {}, "abc", 8));
    EXPECT_EQ(other.Text, "abc");
}

TEST(StreamClasses, CryptHookEncryptsFilesAndCancels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("secret.bin");
    struct Case
    {
        const char* name;
        TCryptMethode method;
        bool trailer;
    };
    const Case cases[] = {{"DES", CryptMethodeLbDES, false},
                          {"AES", CryptMethodeCodec, false},
                          {"AES with trailer", CryptMethodeCodec, true}};
    for (const Case& c : cases) {
        // Load asks the hook for key and method just as save does, so both objects get the same
        // one. Catching c by reference holds because the hook and both records live within one
        // pass of the loop.
        auto hook = [&c](TPersistent*, QByteArray& Key, TCryptMethode& Method, bool&) {
            Key = "Schluessel";
            Method = c.method;
        };
        TDemoRecord record;
        record.Text = "vertraulich";
        record.OnGetCryptKey = hook;
        // IsCrypted set before a save asks for the trailer behind the encrypted bytes. The
        // encryption itself depends on the hook: the cases without a trailer are encrypted as well
        // and load back with IsCrypted false.
        record.IsCrypted = c.trailer;
        ASSERT_TRUE(record.SaveToFile(path)) << c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        EXPECT_FALSE(stored.contains("vertraulich")) << c.name;
        EXPECT_EQ(stored.endsWith("Crypted"), c.trailer) << c.name;

        TDemoRecord back;
        back.OnGetCryptKey = hook;
        EXPECT_TRUE(back.LoadFromFile(path)) << c.name;
        EXPECT_EQ(back.Text, "vertraulich") << c.name;
        EXPECT_EQ(back.IsCrypted, c.trailer) << c.name;
    }

    // Cancel writes and loads nothing.
    TDemoRecord record;
    record.OnGetCryptKey = [](TPersistent*, QByteArray&, TCryptMethode&, bool& Cancel) { Cancel = true; };
    const QString other = dir.filePath("cancelled.bin");
    EXPECT_FALSE(record.SaveToFile(other));
    // The hook has to be asked before the file is created, so that a cancelled save leaves not
    // even an empty one.
    EXPECT_FALSE(QFile::exists(other));
    // The path still holds the last case's record, so the false comes from the cancel and not from
    // a missing file.
    EXPECT_FALSE(record.LoadFromFile(path));

    // A table file encrypted the same way reads back only with the key.
    TDemoVisits table;
    table.Add()->Reason = "geheim";
    table.OnGetCryptKey = [](TPersistent*, QByteArray& Key, TCryptMethode& Method, bool&) {
        Key = "k";
        Method = CryptMethodeCodec;
    };
    ASSERT_TRUE(table.SaveToFile(path));
    TDemoVisits keyed;
    keyed.OnGetCryptKey = table.OnGetCryptKey;
    ASSERT_TRUE(keyed.LoadFromFile(path));
    EXPECT_EQ(keyed.GetItem(0)->Reason, "geheim");
    TDemoVisits plain;
    EXPECT_FALSE(plain.LoadFromFile(path));
}

TEST(StreamClasses, FailuresAreReportedOnceWithClassFieldAndPosition)
{
    struct Case
    {
        const char* name;
        const char* hex;
        const char* text;
    };
    // Position is where reading gave up. With 2 bytes of data it is 2; an oversized text count is
    // refused at 12, right behind the count; a nested record that starts at 16 and has 3 bytes
    // gives 19. The class named is that of the innermost record being read, and the field part
    // stays empty while an end position is read or checked.
    const Case cases[] = {
        {"end missing", "13 00",
         "LoadStreamableClassFromStream... (TDemoRecord, , Position 2) "
         "Stream-Lesefehler an Position 2"},
        {"text count too large", "13 00 00 00  05 00 00 00  ff ff ff 7f 61 62 63  01 00 00 00",
         "LoadStreamableClassFromStream... (TDemoRecord, Text, Position 12) Stream-Lesefehler an Position "
         "12"},
        {"nested record cut", "13 00 00 00  05 00 00 00  00 00 00 00  00 00 00 00  1b 00 00",
         "LoadStreamableClassFromStream... (TStreamableClass, , Position 19) Stream-Lesefehler an Position "
         "19"},
        {"flag cut at the stream's end", "0e 00 00 00  05 00 00 00  00 00 00 00  01 00",
         "LoadStreamableClassFromStream... (TDemoRecord, Flag, Position 14) Stream-Lesefehler an Position "
         "14"},
        {"record end beyond the stream", "20 00 00 00  00 00 00 00",
         "LoadStreamableClassFromStream... (TDemoRecord, , Position 4) Satzende 32 hinter dem Streamende 8"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // Read from memory and from a file: the same refusal, and the object
        // keeps what it held.
        QFile file(dir.filePath("record.bin"));
        // The path is the same for each case. Without Truncate a shorter record would keep the
        // tail of the one before and no longer be cut short.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        file.write(Hex(c.hex));
        file.seek(0);
        // The memory pass uses its own buffer, so the single seek to 0 above still holds when the
        // second pass reads the file.
        for (const bool fromFile : {false, true}) {
            ProtocolCapture protocol;
            TDemoRecord record;
            record.Text = "kept";
            record.Child = std::make_unique<TStreamableClass>();
            bool newer = false;
            const bool loaded = fromFile ? StreamClasses::LoadStreamableClassFromStream(&record, file, newer)
                                         : Load(record, Hex(c.hex), newer);
            EXPECT_FALSE(loaded) << c.name << fromFile;
            EXPECT_EQ(protocol.Texts.join(" | ").toStdString(), std::string(c.text)) << c.name << fromFile;
            EXPECT_EQ(protocol.Types, QList<TProtocolType>({ptException})) << c.name << fromFile;
            EXPECT_EQ(record.Text, "kept") << c.name << fromFile;
        }
    }

    ProtocolCapture protocol;
    // With both arguments null just the source is reported, so it is checked first and the call
    // ends there. A missing target is reported with the class name of the source.
    StreamClasses::AssignStreamableClass(nullptr, nullptr, false);
    TDemoRecord record;
    StreamClasses::AssignStreamableClass(&record, nullptr, false);
    EXPECT_EQ(protocol.Texts, QStringList({"AssignStreamableClass... SourceClass = nil!",
                                           "AssignStreamableClass... TargetClass = nil! TDemoRecord"}));
    EXPECT_EQ(protocol.Types, QList<TProtocolType>({ptError, ptError}));
}

TEST(StreamClasses, GlobalErrorFlagRefusesEverySaveAlike)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Options.bin");
    TDemoRecord record;
    record.Text = "old";
    ASSERT_TRUE(record.SaveToFile(path));
    const QByteArray oldBytes = TestSupport::ReadFile(path);
    TDemoVisits table;
    table.Add()->Reason = "r";
    TDemoPatients patients;
    patients.Add()->VisitList->Add()->Reason = "nested";
    // Flat records, rows, tables and records holding nested ones: once the
    // flag stood only for the last kind, and a message of it went out empty.
    struct Form
    {
        const char* name;
        std::function<bool(QIODevice&)> stream;
        std::function<QByteArray()> string;
    };
    // The lambdas hold references, so the same list runs before and after the flag is set and
    // works on the objects as they are at that moment.
    const Form forms[] = {
        {"flat record", [&](QIODevice& F) { return record.SaveToStream(F); },
         [&] { return record.SaveToString(); }},
        {"row", [&](QIODevice& F) { return table.GetItem(0)->SaveToStream(F); },
         [&] { return table.GetItem(0)->SaveToString(); }},
        {"row with nested table", [&](QIODevice& F) { return patients.GetItem(0)->SaveToStream(F); },
         [&] { return patients.GetItem(0)->SaveToString(); }},
        {"table", [&](QIODevice& F) { return table.SaveToStream(F); }, [&] { return table.SaveToString(); }},
        {"empty table", [&](QIODevice& F) { return TDemoVisits().SaveToStream(F); },
         [&] { return TDemoVisits().SaveToString(); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        QBuffer unblocked;
        unblocked.open(QIODevice::ReadWrite);
        // Saving with the flag clear comes first, so the later refusals can be put down to the
        // flag. An empty table also gives a string with bytes in it, which leaves the empty string
        // free to mean a refusal.
        EXPECT_TRUE(form.stream(unblocked));
        EXPECT_FALSE(form.string().isEmpty());
    }

    // Declared after the objects and so destroyed before them: the old manager is back when they
    // are destroyed, and they count down where they counted up.
    CountersScope scope;
    scope.counters.GlobalApplicationError = true;
    patients.GetItem(0)->SetName("changed");
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        EXPECT_FALSE(form.stream(buffer));
        EXPECT_EQ(buffer.size(), 0) << "nothing written";
        EXPECT_TRUE(form.string().isEmpty());
    }
    // A refused row keeps its unsaved change.
    EXPECT_TRUE(patients.GetItem(0)->Changed());
    // Differs from the file on purpose: the byte comparison shows that the old file survived, and
    // the load at the end has to bring "old" back.
    record.Text = "new";
    EXPECT_FALSE(record.SaveToFile(path));
    EXPECT_EQ(TestSupport::ReadFile(path), oldBytes);
    EXPECT_FALSE(table.SaveToFile(dir.filePath("t.bin")));
    EXPECT_FALSE(table.GetItem(0)->SaveToFile(dir.filePath("r.bin")));
    // A refused save must not create its file either, so t.bin and r.bin are absent.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Options.bin"});
    // Reading stays possible.
    EXPECT_TRUE(record.LoadFromFile(path));
    EXPECT_EQ(record.Text, "old");
}

// The name has 236 + 4 = 240 characters. The suffix with date, time and milliseconds adds 31,
// which makes 271, above the 255 that common file systems allow: the damaged file can exist, but
// its renaming fails. From then on saving must not destroy what could not be moved away.
TEST(StreamClasses, AnUnreadableFileThatCannotBeSetAsideIsNeverWrittenOver)
{
    // The set-aside name would be longer than a file name may be.
    const QString name = QString(236, QLatin1Char('d')) + QStringLiteral(".bin");
    const QByteArray damaged = Hex("ff ff ff ff  01 02 03");
    TDemoRecord record;
    TDemoVisits rows;
    TDemoVisit* row = rows.Add();
    TDemoVisits table;
    struct Form
    {
        const char* name;
        std::function<bool(const QString&)> load;
        std::function<bool(const QString&)> save;
    };
    const Form forms[] = {
        {"record", [&](const QString& f) { return record.LoadFromFile(f); },
         [&](const QString& f) { return record.SaveToFile(f); }},
        {"row", [&](const QString& f) { return row->LoadFromFile(f); },
         [&](const QString& f) { return row->SaveToFile(f); }},
        {"table", [&](const QString& f) { return table.LoadFromFile(f); },
         [&](const QString& f) { return table.SaveToFile(f); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // A new directory gives each form a new path, so a refusal remembered for one form cannot
        // answer for the next.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        WriteTo(path, damaged);
        ProtocolCapture protocol;
        EXPECT_FALSE(form.load(path));
        EXPECT_TRUE(protocol.Texts.join('\n').contains("nicht beiseitegelegt"));

        // Cleared so that the count of one below covers the two saves and not the load.
        protocol.Texts.clear();
        // The failed load has to be remembered until the save. The refusal belongs to this path:
        // the same object may still write to other.bin.
        EXPECT_FALSE(form.save(path));
        EXPECT_FALSE(form.save(path));
        EXPECT_EQ(TestSupport::ReadFile(path), damaged);
        // Said once, not at every save timer tick.
        ASSERT_EQ(protocol.Texts.size(), 1);
        EXPECT_TRUE(protocol.Texts.first().contains(QStringLiteral("nicht überschrieben")));
        // Other files are written as before.
        EXPECT_TRUE(form.save(dir.filePath("other.bin")));
    }
}

TEST(StreamClasses, LiveObjectCounterFollowsRecordsRowsAndTables)
{
    // Has to stand before the objects, which count on the manager in place when they are made.
    CountersScope scope;
    const TSpeicherManager& counters = scope.counters;
    {
        // The inner block destroys the objects while the scope still stands, so the final 0 is
        // read from the counters they used.
        TDemoRecord record;
        EXPECT_EQ(counters.GlobalAllocCounter, 1);
        TDemoPatients table;
        table.Add(); // the row, its address record and its visit table
        EXPECT_EQ(counters.GlobalAllocCounter, 5);
        // The copy constructor has to count as well. The destructor counts down for a copy too, so
        // without it the sum would end below 0.
        TStreamableClass copy(record);
        EXPECT_EQ(counters.GlobalAllocCounter, 6);
    }
    EXPECT_EQ(counters.GlobalAllocCounter, 0);
}

TEST(StreamClasses, UnreadableFilesAreKeptAsideAndReported)
{
    // Each file form, loaded from a damaged file and then saved again.
    struct Form
    {
        const char* name;
        QByteArray prefix;
        std::function<bool(const QString&)> load;
        std::function<bool(const QString&)> save;
    };
    TDemoRecord record;
    TDemoVisits rows;
    TDemoVisit* row = rows.Add();
    TDemoVisits table;
    const Form forms[] = {
        {"record", "TDemoRecord.LoadFromFile... ", [&](const QString& f) { return record.LoadFromFile(f); },
         [&](const QString& f) { return record.SaveToFile(f); }},
        {"row", "TDemoVisit.LoadFromFile... ", [&](const QString& f) { return row->LoadFromFile(f); },
         [&](const QString& f) { return row->SaveToFile(f); }},
        {"table", "TDemoVisits.LoadFromFile... ", [&](const QString& f) { return table.LoadFromFile(f); },
         [&](const QString& f) { return table.SaveToFile(f); }},
    };
    // Read as an end position, ff ff 00 00 is 65535, far beyond these 7 bytes.
    const QByteArray damaged = Hex("ff ff 00 00  01 02 03");
    // The set-aside name carries the time down to the millisecond, so the clock is held:
    // 2024-01-02 03:04:05.006 becomes 20240102-030405-006.
    TScopedFixedClock clock(TestSupport::DateTime(2024, 1, 2, 3, 4, 5, 6));
    for (const Form& form : forms) {
        QTemporaryDir dir;
        const QString path = dir.filePath("Data.bin");
        const QString aside = path + ".unreadable-20240102-030405-006";

        WriteTo(path, damaged);
        ProtocolCapture protocol;
        EXPECT_FALSE(form.load(path)) << form.name;
        EXPECT_FALSE(QFile::exists(path)) << form.name;
        EXPECT_EQ(TestSupport::ReadFile(aside), damaged) << form.name;
        ASSERT_FALSE(protocol.Types.isEmpty()) << form.name;
        // The last report is the one checked, because the failed read may be reported before it;
        // the new name can be told once the file has been moved.
        EXPECT_EQ(protocol.Types.last(), ptError) << form.name;
        EXPECT_EQ(protocol.Texts.last(),
                  QString::fromLatin1(form.prefix) + "Datei nicht lesbar, beiseitegelegt als " + aside)
            << form.name;

        // The next save writes a fresh file; the kept one stays as it was.
        ASSERT_TRUE(form.save(path)) << form.name;
        // A file that was set aside does not block its path, in contrast to one that could not be
        // moved.
        EXPECT_TRUE(form.load(path)) << form.name;

        // A second damaged file in the same millisecond does not replace the first.
        WriteTo(path, damaged + "x");
        EXPECT_FALSE(form.load(path)) << form.name;
        EXPECT_EQ(TestSupport::ReadFile(aside), damaged) << form.name;
        // With the clock held the name is already taken, so the second file gets -1 added.
        EXPECT_EQ(TestSupport::ReadFile(aside + "-1"), damaged + "x") << form.name;

        // A missing file is no damage: nothing is reported as an error.
        protocol.Texts.clear();
        protocol.Types.clear();
        EXPECT_FALSE(form.load(dir.filePath("missing.bin"))) << form.name;
        EXPECT_FALSE(protocol.Types.contains(ptError)) << form.name;
        // The two are the set-aside file and its -1. The second failed load moved Data.bin away,
        // and asking for missing.bin created nothing.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << form.name;
    }
}

TEST(StreamClasses, CancelledOrMismatchedLoadsLeaveTheFileInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Options.bin");
    // Read as a record these bytes would count as damaged: an end of 65535 in a file of 4 bytes.
    // That the file stays in place shows that the cancel and the identification are decided before
    // the content is judged.
    const QByteArray bytes = WriteTo(path, Hex("ff ff 00 00"));
    TDemoRecord record;
    record.OnGetCryptKey = [](TPersistent*, QByteArray&, TCryptMethode&, bool& Cancel) { Cancel = true; };
    EXPECT_FALSE(record.LoadFromFile(path));
    EXPECT_EQ(TestSupport::ReadFile(path), bytes);
    TDemoVisits table;
    table.OnGetCryptKey = record.OnGetCryptKey;
    EXPECT_FALSE(table.LoadFromFile(path));
    EXPECT_EQ(TestSupport::ReadFile(path), bytes);
    // An identification that does not match says "not this kind of file".
    TDemoRecord plain;
    EXPECT_FALSE(plain.LoadFromFile(path, {}, "abc", 0));
    EXPECT_EQ(TestSupport::ReadFile(path), bytes);
}

TEST(StreamClasses, TableWithARowThatCannotBeWrittenIsNotSaved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Rows.bin");
    TDemoFailingRows table;
    table.Add();
    table.Add();
    // Saved once while both rows can be written, so there is a file whose survival can be checked.
    ASSERT_TRUE(table.SaveToFile(path));
    const QByteArray good = TestSupport::ReadFile(path);

    // The bad row comes third, after two that can be written, so a save that went straight into
    // the file would leave it cut short.
    table.Add()->Fail = true;
    ProtocolCapture protocol;
    EXPECT_FALSE(table.SaveToFile(path));
    // Nothing at all is returned, not the two rows that could be written.
    EXPECT_TRUE(table.SaveToString().isEmpty());
    EXPECT_EQ(TestSupport::ReadFile(path), good);
    // Hidden is in the filter so that a leftover temporary file would show up even with a leading
    // dot in its name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Rows.bin"}));
    // The table stays marked as unsaved, so its new row is not taken for stored.
    EXPECT_TRUE(table.Changed);
    ASSERT_FALSE(protocol.Texts.isEmpty());
    EXPECT_TRUE(protocol.Texts.first().startsWith("SaveStreamableClassToStream... (TDemoFailingRow 1) "))
        << protocol.Texts.first().toStdString();
}
