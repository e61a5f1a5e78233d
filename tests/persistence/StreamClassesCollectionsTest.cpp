#include "core/ContentDigest.h"
#include "core/StreamUtils.h"
#include "platform/FileSystem.h"
#include "tests/persistence/DemoClasses.h"
#include "tests/persistence/ProtocolCapture.h"
#include "tests/support/ListIndexErrorCheck.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <tuple>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

// Counts a table's change notifications.
struct ChangeCounter
{
    int count = 0;
    explicit ChangeCounter(TStreamableCollection& Table)
    {
        Table.OnChange = [this](TPersistent*) { ++count; };
    }
};

TDemoVisit* AddVisit(TDemoVisits& Table, const QByteArray& Reason, double Date = 0)
{
    TDemoVisit* row = Table.Add();
    row->Reason = Reason;
    row->Date = Date;
    return row;
}

QList<QByteArray> Reasons(const TDemoVisits& Table)
{
    QList<QByteArray> out;
    for (int i = 0; i < Table.Count(); ++i)
        out << Table.GetItem(i)->Reason;
    return out;
}

// The shared data a text's bytes lie in.
const QArrayData* RoomOf(const QByteArray& Text)
{
    return const_cast<QByteArray&>(Text).data_ptr().d_ptr();
}

// A row with a field made by QUORVEX_PROPERTY and one whose setter of its
// own does more than store the value.
class TTrackedRow : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TTrackedRow, TVisibleCollectionItem);

public:
    explicit TTrackedRow(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

    QUORVEX_PROPERTY(QByteArray, Plain);
    QUORVEX_PROPERTY(bool, Flag);

public:
    const QByteArray& Tracked() const { return FTracked; }
    void SetTracked(const QByteArray& Value)
    {
        ++TrackedSets;
        SetField(FTracked, Value);
    }
    int TrackedSets = 0;

private:
    QByteArray FTracked;
};

QUORVEX_FIELDS(TTrackedRow)
{
    return {
        QUORVEX_PROPERTY_FIELD(TTrackedRow, Plain),
        QUORVEX_PROPERTY_FIELD(TTrackedRow, Tracked),
        QUORVEX_PROPERTY_FIELD(TTrackedRow, Flag),
    };
}

class TTrackedRows : public TTypedCollection<TTrackedRow>
{
    QUORVEX_CLASS(TTrackedRows, TTypedCollection<TTrackedRow>);
};

QUORVEX_FIELDS(TTrackedRows)
{
    return {};
}

} // namespace

// A table load stores plain fields without their setters, but a setter that
// does more is still called for every row read; a text equal to the previous
// row's shares its bytes, and a yes/no field reads any non-zero value as yes.
TEST(StreamableCollections, LoadedRowsGoThroughSettersThatDoMore)
{
    TTrackedRows written;
    for (const char* tracked : {"t1", "t2"}) {
        TTrackedRow* row = written.Add();
        row->SetPlain("same text");
        row->SetTracked(tracked);
    }
    QByteArray bytes = written.SaveToString();
    // The first row's Flag follows its Tracked text; the second's is the last field.
    bytes.replace(bytes.indexOf("t1") + 2, 4, Hex("01 00 00 00"));
    bytes.replace(bytes.size() - 4, 4, Hex("07 00 00 00"));
    TTrackedRows table;
    ChangeCounter counter(table);
    ASSERT_TRUE(table.LoadFromString(bytes));
    ASSERT_EQ(table.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TTrackedRow* row = table.GetItem(i);
        EXPECT_EQ(row->Plain(), "same text");
        EXPECT_EQ(row->Tracked(), written.GetItem(i)->Tracked());
        EXPECT_TRUE(row->Flag());
        EXPECT_EQ(row->TrackedSets, 1);
        EXPECT_FALSE(row->Changed());
        EXPECT_EQ(row->ID(), written.GetItem(i)->ID());
    }
    EXPECT_EQ(table.GetItem(1)->Plain().constData(), table.GetItem(0)->Plain().constData());
    EXPECT_FALSE(table.Changed);
    EXPECT_EQ(counter.count, 0);
    // Once the other row is gone, the text is held by the texts of its own
    // row alone (a row's texts are read into one room): the load kept no
    // reference of its own.
    table.Delete(1);
    const TTrackedRow* first = table.GetItem(0);
    const QArrayData* room = RoomOf(first->Plain());
    int holders = 0;
    for (const QByteArray* text :
         {&first->Version(), &first->GUID(), &first->ID(), &first->Plain(), &first->Tracked()})
        holders += RoomOf(*text) == room;
    EXPECT_EQ(room->ref_.loadRelaxed(), holders);
}

// The texts a row does not share with the row before it are read into one
// room, a small block the rows of a load fill one after the other: each is its
// own value, ended by a zero byte, and one changed or kept after its row never
// reaches the others.
TEST(StreamableCollections, TextsOfALoadedRowShareOneRoom)
{
    TTrackedRows written;
    for (const char* plain : {"erster Text", "zweiter, etwas laengerer Text"})
        written.Add()->SetPlain(plain);
    TTrackedRows table;
    ASSERT_TRUE(table.LoadFromString(written.SaveToString()));
    ASSERT_EQ(table.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TTrackedRow* row = table.GetItem(i);
        const TTrackedRow* from = written.GetItem(i);
        const QByteArray* texts[] = {&row->GUID(), &row->ID(), &row->Plain()};
        const QByteArray expected[] = {from->GUID(), from->ID(), from->Plain()};
        for (size_t k = 0; k < std::size(texts); ++k) {
            EXPECT_EQ(*texts[k], expected[k]);
            EXPECT_EQ(texts[k]->constData()[texts[k]->size()], '\0');
            EXPECT_EQ(RoomOf(*texts[k]), RoomOf(row->Plain()));
        }
    }
    // A text kept after its row keeps no more than one small block.
    for (int i = 0; i < 2; ++i)
        EXPECT_LE(RoomOf(table.GetItem(i)->Plain())->alloc, 16 * 1024);

    // A copy changed in place leaves the row's other texts as they were.
    TTrackedRow* row = table.GetItem(0);
    QByteArray guid = row->GUID();
    guid.append("-geaendert");
    guid[0] = 'x';
    EXPECT_EQ(row->GUID(), written.GetItem(0)->GUID());
    EXPECT_EQ(row->ID(), written.GetItem(0)->ID());
    EXPECT_EQ(row->Plain(), "erster Text");
    row->SetPlain("neu");
    EXPECT_EQ(row->ID(), written.GetItem(0)->ID());

    // Texts kept after their rows are gone stay whole, and grow as any other.
    QByteArray id = table.GetItem(1)->ID();
    QByteArray plain = table.GetItem(1)->Plain();
    table.Clear();
    EXPECT_EQ(id, written.GetItem(1)->ID());
    plain.append(QByteArray(100, '+'));
    id.append("!");
    EXPECT_EQ(plain, "zweiter, etwas laengerer Text" + QByteArray(100, '+'));
    EXPECT_EQ(id, written.GetItem(1)->ID() + "!");
}

TEST(StreamableCollections, NewRowDefaults)
{
    TDemoVisits table;
    TDemoVisit* row = table.Add();
    const QRegularExpression hex32("^[0-9A-F]{32}$");
    EXPECT_EQ(row->Version(), "1");
    EXPECT_TRUE(hex32.match(QString::fromLatin1(row->GUID())).hasMatch());
    EXPECT_TRUE(hex32.match(QString::fromLatin1(row->ID())).hasMatch());
    EXPECT_NE(row->GUID(), row->ID());
    EXPECT_EQ(row->ImageIndex(), -1);
    EXPECT_FALSE(row->Marked());
    EXPECT_EQ(row->UserColor(), 0);
    EXPECT_FALSE(row->Changed());
    EXPECT_EQ(row->Parent(), &table);
    EXPECT_EQ(row->Index(), 0);
}

TEST(StreamableCollections, RowsTakeTheirIdentifiersFromTheRecordOrMakeNewOnes)
{
    const QByteArray bytes =
        Hex("03 00 00 00"
            "0c 00 00 00  05 00 00 00"                                          // ends before Version
            "1e 00 00 00  00 00 00 00  01 00 00 00 32  01 00 00 00 47"          // ends before ID
            "32 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"); // all empty
    TDemoVisits table;
    ASSERT_TRUE(table.LoadFromString(bytes));
    ASSERT_EQ(table.Count(), 3);
    const QRegularExpression hex32("^[0-9A-F]{32}$");
    const TDemoVisit* shortest = table.GetItem(0);
    EXPECT_EQ(shortest->IntegerA(), 5);
    EXPECT_EQ(shortest->Version(), "1");
    EXPECT_TRUE(hex32.match(QString::fromLatin1(shortest->GUID())).hasMatch());
    EXPECT_TRUE(hex32.match(QString::fromLatin1(shortest->ID())).hasMatch());
    EXPECT_NE(shortest->GUID(), shortest->ID());
    const TDemoVisit* noID = table.GetItem(1);
    EXPECT_EQ(noID->Version(), "2");
    EXPECT_EQ(noID->GUID(), "G");
    EXPECT_TRUE(hex32.match(QString::fromLatin1(noID->ID())).hasMatch());
    const TDemoVisit* empty = table.GetItem(2);
    EXPECT_EQ(empty->Version(), "");
    EXPECT_EQ(empty->GUID(), "");
    EXPECT_EQ(empty->ID(), "");
    EXPECT_EQ(table.ItemOfID(""), empty);
    EXPECT_FALSE(empty->Changed());
}

TEST(StreamableCollections, CollectionFormBytes)
{
    TDemoVisits table;
    EXPECT_EQ(ToHex(table.SaveToString()), ToHex(Hex("00 00 00 00")));
    EXPECT_TRUE(table.LoadFromString(Hex("00 00 00 00")));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Changed);

    // One row: the row's end position is absolute in the table's stream.
    TDemoVisit* row = AddVisit(table, "", 0);
    row->SetVersion({});
    row->SetGUID({});
    row->SetID({});
    const QByteArray expected = Hex("01 00 00 00"
                                    "34 00 00 00"                         // END = 52: 4 + the 48-byte record
                                    "00 00 00 00"                         // IntegerA
                                    "00 00 00 00 00 00 00 00 00 00 00 00" // Version, GUID, ID empty
                                    "00 00 00 00"                         // IntegerB
                                    "00 00 00 00 00 00 00 00 ff ff ff ff" // Marked, UserColor, ImageIndex
                                    "00 00 00 00 00 00 00 00"             // Date
                                    "00 00 00 00");                       // Reason
    EXPECT_EQ(ToHex(table.SaveToString()), ToHex(expected));
}

TEST(StreamableCollections, ChangePropagation)
{
    TDemoPatients table;
    ChangeCounter counter(table);
    TDemoPatient* row = table.Add();
    EXPECT_TRUE(table.Changed);
    EXPECT_EQ(counter.count, 1);

    // Loading fires nothing, at any depth.
    row->VisitList->Add();
    const QByteArray bytes = table.SaveToString();
    counter.count = 0;
    ASSERT_TRUE(table.LoadFromString(bytes));
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(table.Changed);
    row = table.GetItem(0);
    EXPECT_FALSE(row->Changed());

    // One field change marks the row and the table and fires once.
    row->SetName("Huber");
    EXPECT_TRUE(row->Changed());
    EXPECT_TRUE(table.Changed);
    EXPECT_EQ(counter.count, 1);

    // A change deep inside a nested table reaches the top.
    table.Changed = false;
    row->VisitList->GetItem(0)->SetMarked(true);
    EXPECT_TRUE(table.Changed);
    EXPECT_EQ(counter.count, 2);

    // Delete and ClearAndChange notify, Clear does not.
    table.Changed = false;
    table.Add();
    table.Delete(1);
    EXPECT_EQ(counter.count, 4);
    table.Changed = false;
    table.Clear();
    EXPECT_FALSE(table.Changed);
    table.ClearAndChange();
    EXPECT_TRUE(table.Changed);
}

TEST(StreamableCollections, UpdateBracketsSuppressWithoutReplay)
{
    TDemoVisits table;
    ChangeCounter counter(table);
    table.BeginUpdate();
    table.BeginUpdate();
    AddVisit(table, "a");
    table.EndUpdate();
    AddVisit(table, "b");
    table.EndUpdate();
    table.EndUpdate(); // below 0 is ignored
    EXPECT_FALSE(table.Changed);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(table.UpdateCount, 0);
    AddVisit(table, "c");
    EXPECT_EQ(counter.count, 1);
}

TEST(StreamableCollections, IdentifierLookups)
{
    TDemoVisits table;
    TDemoVisit* a = AddVisit(table, "a");
    TDemoVisit* b = AddVisit(table, "b");
    b->SetID("ABCDEF");
    a->SetID({});
    EXPECT_EQ(table.IndexOfID("abcdef"), 1);
    EXPECT_EQ(table.ItemOfID("abcdef"), nullptr);
    EXPECT_EQ(table.ItemOfID("ABCDEF"), b);
    EXPECT_EQ(table.IndexOfID(""), -1);
    EXPECT_EQ(table.ItemOfID(""), a);
    EXPECT_EQ(table.IndexOfGUID(b->GUID().toLower()), 1);
    b->SetImageIndex(4);
    EXPECT_EQ(table.ImageIndexOfID("ABCDEF"), 4);
    EXPECT_EQ(table.ImageIndexOfID("nope"), -1);

    table.Changed = false;
    ChangeCounter counter(table);
    table.DeleteItem("unknown");
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(counter.count, 0);
    table.DeleteItem("abcdef");
    EXPECT_EQ(Reasons(table), QList<QByteArray>({"a"}));
}

TEST(StreamableCollections, InsertPlacesANewRowAndReportsAPositionOutOfRange)
{
    struct Case
    {
        int index;
        QList<QByteArray> expected; // "new" marks the inserted row
    };
    const Case cases[] = {
        {0, {"new", "a", "b"}},
        {1, {"a", "new", "b"}},
        {2, {"a", "b", "new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TDemoVisits table;
        AddVisit(table, "a");
        AddVisit(table, "b");
        table.Changed = false;
        ChangeCounter counter(table);
        TDemoVisit* row = table.Insert(c.index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(counter.count, 1) << "one change for the new row";
        row->Reason = "new";
        row->SetID("NEWROW");
        EXPECT_EQ(Reasons(table), c.expected);
        EXPECT_EQ(table.IndexOf(row), c.index);
        EXPECT_EQ(table.GetItem(c.index), row);
        EXPECT_EQ(table.ItemOfID("NEWROW"), row);
        EXPECT_TRUE(table.Changed);
    }

    TDemoVisits table;
    AddVisit(table, "a");
    ProtocolCapture protocol;
    ListIndexErrorCheck::TExpected declared(4); // two inserts, two deletes
    EXPECT_EQ(table.Insert(-1), nullptr);
    EXPECT_EQ(table.Insert(2), nullptr);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(protocol.Texts, QStringList({"TDemoVisits.Insert... List index out of bounds (-1), Count = 1",
                                           "TDemoVisits.Insert... List index out of bounds (2), Count = 1"}));
    EXPECT_EQ(protocol.Types, QList<TProtocolType>(2, ptError));

    // Deleting outside the table reports as inserting does, and deletes nothing.
    protocol.Texts.clear();
    protocol.Types.clear();
    table.Changed = false;
    table.Delete(-1);
    table.Delete(1);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_FALSE(table.Changed);
    EXPECT_EQ(protocol.Texts, QStringList({"TDemoVisits.Delete... List index out of bounds (-1), Count = 1",
                                           "TDemoVisits.Delete... List index out of bounds (1), Count = 1"}));
    EXPECT_EQ(protocol.Types, QList<TProtocolType>(2, ptError));
}

// Every typed form of the row access ends in the same check: a position
// outside the table is named with the table's count and gives no row, and
// the checked accessor gives the same no row silently.
TEST(StreamableCollections, PositionsOutsideTheTableReportTheListIndexErrorUnlessAskedOrNone)
{
    using TAccess = std::function<const void*(const TDemoVisits&, int)>;
    const struct
    {
        const char* form;
        TAccess get;
        TAccess orNone;
    } forms[] = {
        {"typed", [](const TDemoVisits& T, int I) -> const void* { return T.GetItem(I); },
         [](const TDemoVisits& T, int I) -> const void* { return T.ItemOrNone(I); }},
        {"visible",
         [](const TDemoVisits& T, int I) -> const void* { return T.TVisibleCollection::GetItem(I); },
         [](const TDemoVisits& T, int I) -> const void* { return T.TVisibleCollection::ItemOrNone(I); }},
        {"identified", [](const TDemoVisits& T, int I) -> const void* { return T.TIDCollection::GetItem(I); },
         [](const TDemoVisits& T, int I) -> const void* { return T.TIDCollection::ItemOrNone(I); }},
        {"any table",
         [](const TDemoVisits& T, int I) -> const void* {
             return static_cast<const TSortableCollection&>(T).GetItem(I);
         },
         [](const TDemoVisits& T, int I) -> const void* {
             return static_cast<const TSortableCollection&>(T).ItemOrNone(I);
         }},
    };
    const struct
    {
        int rows;
        int index;
    } positions[] = {{0, 0}, {0, -1}, {2, -1}, {2, 2}, {2, 7}, {2, std::numeric_limits<int>::min()}};

    for (const auto& form : forms) {
        for (const auto& position : positions) {
            SCOPED_TRACE(::testing::Message()
                         << form.form << ", " << position.rows << " rows, position " << position.index);
            TDemoVisits table;
            for (int i = 0; i < position.rows; ++i)
                AddVisit(table, "r");
            table.Changed = false;
            ProtocolCapture protocol;
            {
                ListIndexErrorCheck::TExpected declared(1);
                EXPECT_EQ(form.get(table, position.index), nullptr);
            }
            EXPECT_EQ(protocol.Texts, QStringList({QStringLiteral("TDemoVisits.GetItem... List index out of "
                                                                  "bounds (%1), Count = %2")
                                                       .arg(position.index)
                                                       .arg(position.rows)}));
            EXPECT_EQ(protocol.Types, QList<TProtocolType>({ptError}));

            protocol.Texts.clear();
            EXPECT_EQ(form.orNone(table, position.index), nullptr);
            EXPECT_TRUE(protocol.Texts.isEmpty()) << protocol.Texts.join(u'\n').toStdString();
            EXPECT_EQ(table.Count(), position.rows);
            EXPECT_FALSE(table.Changed);
        }
        // Inside the table both give the row, and neither reports.
        TDemoVisits table;
        AddVisit(table, "a");
        TDemoVisit* b = AddVisit(table, "b");
        ProtocolCapture protocol;
        EXPECT_EQ(form.get(table, 1), b) << form.form;
        EXPECT_EQ(form.orNone(table, 1), b) << form.form;
        EXPECT_TRUE(protocol.Texts.isEmpty()) << form.form;
    }
}

// Copying into a position outside the table changes no row and names the fault.
TEST(StreamableCollections, SetItemOutsideTheTableChangesNothing)
{
    TDemoVisits table;
    AddVisit(table, "a");
    TDemoVisits other;
    TDemoVisit* source = AddVisit(other, "copied");
    table.Changed = false;
    ProtocolCapture protocol;
    {
        ListIndexErrorCheck::TExpected declared(2);
        table.SetItem(1, source);
        table.SetItem(-1, source);
    }
    EXPECT_EQ(Reasons(table), QList<QByteArray>({"a"}));
    EXPECT_FALSE(table.Changed);
    EXPECT_EQ(protocol.Texts.size(), 2);
}

// The identifier look-ups answer from an index that must follow every way
// rows come, go, move and change their identifiers; after each step they are
// compared with a plain walk over the rows.
TEST(StreamableCollections, IdentifierIndexFollowsTheRows)
{
    TDemoVisits table;
    for (int i = 0; i < 40; ++i)
        AddVisit(table, QByteArray::number(100 + i))->SetID("ID" + QByteArray::number(i));
    TDemoVisits other;
    TDemoVisit* donor = AddVisit(other, "donor");
    donor->SetID("ID7");

    const auto plainIndexOf = [&table](const QByteArray& ID, bool ExactCase) {
        for (int i = 0; i < table.Count(); ++i)
            if (ExactCase ? table.GetItem(i)->ID() == ID
                          : table.GetItem(i)->ID().compare(ID, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const auto check = [&](const char* Step) {
        SCOPED_TRACE(Step);
        QList<QByteArray> keys = {"nope", "id3", "ID3", "ID40", "new", "NEW", "ID7"};
        for (int i = 0; i < table.Count(); ++i) {
            keys << table.GetItem(i)->ID() << table.GetItem(i)->ID().toLower();
            EXPECT_EQ(table.GetItem(i)->Index(), i);
        }
        for (const QByteArray& key : keys) {
            EXPECT_EQ(table.IndexOfID(key), key.isEmpty() ? -1 : plainIndexOf(key, false)) << key.constData();
            const int exact = plainIndexOf(key, true);
            EXPECT_EQ(table.ItemOfID(key), exact < 0 ? nullptr : table.GetItem(exact)) << key.constData();
        }
    };
    using TStep = std::pair<const char*, std::function<void()>>;
    const TStep steps[] = {
        {"first look-ups", [] {}},
        {"an identifier set anew", [&] { table.GetItem(5)->SetID("new"); }},
        {"a row added", [&] { AddVisit(table, "added")->SetID("ID40"); }},
        {"a row copied over a later one (two rows, one identifier)",
         [&] { table.GetItem(30)->Assign(donor); }},
        {"the first of the two deleted", [&] { table.Delete(7); }},
        {"identifiers taken over by Merge", [&] { table.GetItem(2)->Merge(donor); }},
        {"a row read anew from a record",
         [&] {
             TDemoVisit record(nullptr);
             record.SetID("ID3");
             ASSERT_TRUE(table.GetItem(10)->LoadFromString(record.SaveToString()));
         }},
        {"an identifier that differs only in case", [&] { table.GetItem(12)->SetID("id3"); }},
        {"rows deleted from the front",
         [&] {
             table.Delete(0);
             table.Delete(0);
         }},
        {"rows sorted", [&] { table.Sort("Reason"); }},
        {"a row inserted by a copy, as a merge of one row does",
         [&] {
             TDemoVisit* row = table.Add();
             row->Assign(donor);
             row->SetID("NEW");
         }},
        {"the table read anew",
         [&] {
             const QByteArray bytes = table.SaveToString();
             table.GetItem(0)->SetID("gone");
             ASSERT_TRUE(table.LoadFromString(bytes));
         }},
        {"a nested merge of tables",
         [&] {
             bool added = false;
             table.Merge(&other, added);
         }},
        {"the table emptied and filled",
         [&] {
             table.Clear();
             AddVisit(table, "x")->SetID("ID3");
             AddVisit(table, "y")->SetID("id3");
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        check(name);
    }
}

// Many identified rows added one by one, each looked up first as a merge
// does: every row is found where it was added.
TEST(StreamableCollections, IdentifierIndexKeepsUpWithRowsAddedOneByOne)
{
    TDemoVisits table;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray id = "ROW" + QByteArray::number(i);
        ASSERT_EQ(table.IndexOfID(id), -1);
        TDemoVisit row(nullptr);
        row.SetID(id);
        table.Add()->Assign(&row);
        ASSERT_EQ(table.IndexOfID(id.toLower()), i);
    }
    // A copy of a row is no row of the table.
    const TDemoVisit copy(*table.GetItem(5));
    EXPECT_EQ(copy.Index(), -1);
    EXPECT_EQ(table.ItemOfID("ROW5"), table.GetItem(5));
}

TEST(StreamableCollections, AssignKeepsOrRenewsIDs)
{
    TDemoVisits source;
    AddVisit(source, "a", 1.5);
    AddVisit(source, "b", 2.5);
    TDemoVisits copy;
    copy.Assign(&source);
    TDemoVisits renewed;
    renewed.AssignWithNewID(&source);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.GetItem(i)->ID(), source.GetItem(i)->ID());
        EXPECT_NE(renewed.GetItem(i)->ID(), source.GetItem(i)->ID());
        EXPECT_EQ(renewed.GetItem(i)->Reason, source.GetItem(i)->Reason);
        EXPECT_EQ(renewed.GetItem(i)->Date, source.GetItem(i)->Date);
        EXPECT_FALSE(copy.GetItem(i)->Changed());
    }
}

TEST(StreamableCollections, AssignToItselfKeepsEverything)
{
    TDemoPatients table;
    TDemoPatient* row = table.Add();
    row->SetName("Huber");
    row->Lines = {"eins"};
    row->Scan.write("abc");
    row->Address->SetStreet(QStringLiteral("Weg 1"));
    TDemoVisit* visit = row->VisitList->Add();
    visit->Reason = "Kontrolle";
    const QByteArray id = row->ID();
    const QByteArray visitID = visit->ID();
    const QByteArray before = table.SaveToString();
    table.Changed = false;
    ChangeCounter counter(table);
    int assigned = 0;
    table.OnAssign = [&assigned](TPersistent*) { ++assigned; };

    row->Assign(row);
    row->AssignWithNewID(row);
    row->Address->Assign(row->Address.get());
    row->VisitList->Assign(row->VisitList.get());
    row->VisitList->AssignWithNewID(row->VisitList.get());
    table.Assign(&table);
    table.AssignWithNewID(&table);

    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetItem(0), row);
    EXPECT_EQ(row->ID(), id);
    ASSERT_EQ(row->VisitList->Count(), 1);
    EXPECT_EQ(row->VisitList->GetItem(0)->ID(), visitID);
    EXPECT_EQ(ToHex(table.SaveToString()), ToHex(before));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(assigned, 0);
}

TEST(StreamableCollections, MergeByID)
{
    TDemoVisits mine;
    TDemoVisit* known = AddVisit(mine, "mine");
    known->SetID("AAAA");
    TDemoVisits theirs;
    TDemoVisit* same = AddVisit(theirs, "theirs");
    same->SetID("aaaa");
    same->SetMarked(true);
    same->SetUserColor(77);
    AddVisit(theirs, "new")->SetID("BBBB");

    bool added = false;
    mine.Merge(&theirs, added);
    EXPECT_TRUE(added);
    ASSERT_EQ(mine.Count(), 2);
    EXPECT_EQ(known->Reason, "mine"); // other fields untouched
    EXPECT_EQ(known->ID(), "aaaa");
    EXPECT_TRUE(known->Marked());
    EXPECT_EQ(known->UserColor(), 77);
    EXPECT_EQ(mine.GetItem(1)->Reason, "new");
    EXPECT_FALSE(mine.Changed);

    mine.Merge(nullptr, added);
    EXPECT_FALSE(added);
}

TEST(StreamableCollections, SortByField)
{
    TDemoPatients table;
    const int values[] = {3, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        TDemoPatient* row = table.Add();
        row->Visits = values[i];
        row->SetName(QByteArray(1, char('a' + i)));
        row->Counter = 10 - i;
    }
    auto order = [&table] {
        QByteArray names;
        for (int i = 0; i < table.Count(); ++i)
            names += table.GetItem(i)->Name();
        return names;
    };
    table.Sort("visits");
    EXPECT_EQ(order(), "bdca"); // stable: b before d
    table.Sort("Counter");      // int64 compares equal: order stays
    EXPECT_EQ(order(), "bdca");
    table.Sort("Unknown");
    EXPECT_EQ(order(), "bdca");
    table.GetItem(0)->SetName("Z");
    table.Sort("Name"); // ignoring ASCII case
    EXPECT_EQ(order(), "acdZ");
}

// The field sort is stable and takes n log n comparisons on any order, the
// reversed one included (adjacent exchanges took n squared).
TEST(StreamableCollections, SortComparesRowsNLogNTimes)
{
    class TCountingVisits : public TDemoVisits
    {
    public:
        long long Comparisons = 0;
        int CompareItems(TStreamableCollectionItem* A, TStreamableCollectionItem* B,
                         const QByteArray& PropName) override
        {
            ++Comparisons;
            return TDemoVisits::CompareItems(A, B, PropName);
        }
    };
    constexpr int Rows = 4000;
    TCountingVisits table;
    for (int i = 0; i < Rows; ++i)
        AddVisit(table, QByteArray::number(1000 + (Rows - i) / 2), i); // reversed, pairs equal
    table.Sort("Reason");
    EXPECT_LE(table.Comparisons, 2LL * Rows * 12);
    for (int i = 1; i < Rows; ++i) {
        const TDemoVisit* a = table.GetItem(i - 1);
        const TDemoVisit* b = table.GetItem(i);
        ASSERT_LE(a->Reason, b->Reason);
        if (a->Reason == b->Reason) {
            ASSERT_LT(a->Date, b->Date);
        } // equal rows keep their order
        ASSERT_EQ(b->Index(), i);
    }
}

TEST(StreamableCollections, SortByIntegerAcrossTheWholeRange)
{
    // Values whose difference does not fit in 32 bits.
    TDemoPatients table;
    const qint32 values[] = {std::numeric_limits<qint32>::max(),
                             std::numeric_limits<qint32>::min(),
                             1,
                             -1,
                             std::numeric_limits<qint32>::min() + 1,
                             0};
    for (qint32 v : values)
        table.Add()->Visits = v;
    table.Sort("Visits");
    QList<qint32> sorted;
    for (int i = 0; i < table.Count(); ++i)
        sorted << table.GetItem(i)->Visits;
    EXPECT_EQ(sorted,
              QList<qint32>({std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::min() + 1, -1,
                             0, 1, std::numeric_limits<qint32>::max()}));
    EXPECT_LT(table.CompareItems(table.GetItem(0), table.GetItem(5), "Visits"), 0);
    EXPECT_GT(table.CompareItems(table.GetItem(5), table.GetItem(0), "Visits"), 0);
}

TEST(StreamableCollections, OlderTableFileKeepsNewFieldsAtConstructorValues)
{
    // A table written by a build whose visit rows had no Reason yet: the
    // record ends after Date, so Reason keeps its constructor value and the
    // next row is read from the right place.
    TDemoVisits current;
    AddVisit(current, "x", 1.0);
    AddVisit(current, "y", 2.0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    StreamUtils::WriteInteger(out, 2);
    for (int i = 0; i < 2; ++i) {
        const qint64 start = out.pos();
        QBuffer row;
        row.open(QIODevice::ReadWrite);
        ASSERT_TRUE(current.GetItem(i)->SaveToStream(row));
        QByteArray record = row.data();
        record.chop(4 + current.GetItem(i)->Reason.size()); // drop Reason
        out.write(record);
        const qint64 end = out.pos();
        out.seek(start);
        StreamUtils::WriteInteger(out, qint32(end));
        out.seek(end);
    }
    TDemoVisits loaded;
    ASSERT_TRUE(loaded.LoadFromString(out.data()));
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.GetItem(1)->Date, 2.0);
    EXPECT_EQ(loaded.GetItem(1)->Reason, "");
    EXPECT_EQ(loaded.GetItem(1)->ID(), current.GetItem(1)->ID());
}

TEST(StreamableCollections, DamagedTableKeepsItsRows)
{
    TDemoVisits good;
    AddVisit(good, "a");
    AddVisit(good, "b");
    const QByteArray bytes = good.SaveToString();

    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    QByteArray cut = bytes;
    cut.chop(3);
    QByteArray hugeCount = bytes;
    hugeCount.replace(0, 4, Hex("ff ff ff 0f"));
    QByteArray negativeCount = bytes;
    negativeCount.replace(0, 4, Hex("ff ff ff ff"));
    QByteArray badSecondRow = bytes;
    badSecondRow[badSecondRow.size() - 5] = char(0x7f); // the second row's Reason count
    const Case cases[] = {{"cut short", cut},
                          {"huge row count", hugeCount},
                          {"negative row count", negativeCount},
                          {"bad second row", badSecondRow}};
    for (const Case& c : cases) {
        TDemoVisits table;
        AddVisit(table, "keep");
        table.Changed = false;
        ChangeCounter counter(table);
        EXPECT_FALSE(table.LoadFromString(c.bytes)) << c.name;
        EXPECT_EQ(Reasons(table), QList<QByteArray>({"keep"})) << c.name;
        EXPECT_EQ(counter.count, 0) << c.name;
        table.Add(); // brackets were closed again
        EXPECT_EQ(counter.count, 1) << c.name;
    }
}

namespace {

TDemoPatient* AddPatient(TDemoPatients& Table, const QByteArray& Name)
{
    TDemoPatient* row = Table.Add();
    row->SetName(Name);
    row->Address->SetStreet(QString::fromLatin1("Weg " + Name));
    row->VisitList->Add()->Reason = "Besuch " + Name;
    row->Scan.write("Scan " + Name);
    return row;
}

// The bytes with the int32 at Offset from the first occurrence of Marker
// replaced by Value.
QByteArray WithInt32At(QByteArray Bytes, const QByteArray& Marker, int Offset, qint32 Value)
{
    const qsizetype at = Bytes.indexOf(Marker);
    EXPECT_GE(at + Offset, 0);
    Bytes.replace(at + Offset, 4, QByteArray(reinterpret_cast<const char*>(&Value), 4));
    return Bytes;
}

} // namespace

// Rows are read straight into new rows; a damaged record deep inside a later
// row (a nested record, a row of a nested table, a byte stream) still leaves
// the table and what its rows hold as they were, and reports the record.
TEST(StreamableCollections, DamagedNestedRecordKeepsTheTable)
{
    TDemoPatients written;
    AddPatient(written, "eins");
    AddPatient(written, "zwei");
    const QByteArray bytes = written.SaveToString();
    const QByteArray street = QByteArray("W\0e\0g\0 \0z\0", 10); // "Weg z" as UTF-16LE
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        const char* Reported;
        const char* Why;
    } cases[] = {
        // The address record's end: before its Integer1 and its text count.
        {"address end beyond the stream", WithInt32At(bytes, street, -12, 0x7ffffff0), "TDemoAddress, , ",
         "hinter dem Streamende"},
        {"address end before its head", WithInt32At(bytes, street, -12, 2), "TDemoAddress, , ",
         "vor dem Ende des Satzkopfes"},
        {"visit reason count", WithInt32At(bytes, "Besuch zwei", -4, 0x7fffffff), "TDemoVisit, Reason, ",
         "Stream-Lesefehler"},
        {"scan byte count", WithInt32At(bytes, "Scan zwei", -4, 0x7fffffff), "TDemoPatient, Scan, ",
         "Stream-Lesefehler"},
        // State follows the name, the empty note, Born and Visits.
        {"state out of range", WithInt32At(bytes, "zwei", 4 + 4 + 8 + 4, 99), "TDemoPatient, State, ",
         "Wert 99 ausserhalb des Wertebereichs"},
        // A field a new row takes straight into its member refuses alike.
        {"note count", WithInt32At(bytes, "zwei", 4, 0x7fffffff), "TDemoPatient, Note, ",
         "Stream-Lesefehler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.Bytes, bytes);
        TDemoPatients table;
        AddPatient(table, "bleibt");
        table.Changed = false;
        ChangeCounter counter(table);
        ProtocolCapture protocol;
        EXPECT_FALSE(table.LoadFromString(c.Bytes));
        ASSERT_EQ(table.Count(), 1);
        const TDemoPatient& kept = *table.GetItem(0);
        EXPECT_EQ(kept.Name(), "bleibt");
        EXPECT_EQ(kept.Address->Street(), "Weg bleibt");
        ASSERT_EQ(kept.VisitList->Count(), 1);
        EXPECT_EQ(kept.VisitList->GetItem(0)->Reason, "Besuch bleibt");
        EXPECT_FALSE(table.Changed);
        EXPECT_EQ(counter.count, 0);
        ASSERT_FALSE(protocol.Texts.isEmpty());
        EXPECT_TRUE(protocol.Texts.first().startsWith(
            QStringLiteral("LoadStreamableClassFromStream... (%1").arg(QLatin1String(c.Reported))))
            << protocol.Texts.first().toStdString();
        EXPECT_TRUE(protocol.Texts.first().contains(QLatin1String(c.Why)))
            << protocol.Texts.first().toStdString();

        // Undamaged, the same bytes load whole.
        ASSERT_TRUE(table.LoadFromString(bytes));
        ASSERT_EQ(table.Count(), 2);
        EXPECT_EQ(table.GetItem(1)->Address->Street(), "Weg zwei");
        EXPECT_EQ(table.GetItem(1)->VisitList->GetItem(0)->Reason, "Besuch zwei");
        EXPECT_EQ(table.GetItem(1)->Scan.data(), "Scan zwei");
    }
}

// A table read from a stream leaves it just after the table, nested tables
// of its rows included, whether it is read from memory or from a file, and
// whether its rows are read or one of them is refused.
TEST(StreamableCollections, TableLeavesTheStreamJustAfterItself)
{
    TDemoPatients written;
    for (const char* name : {"eins", "zwei", "drei"})
        AddPatient(written, name);
    // End positions count from the stream's start: the table is written
    // where it is read.
    const QByteArray trailer = Hex("2a 00 00 00");
    const auto framed = [&trailer](TDemoPatients& Table) {
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        out.write("vorn");
        EXPECT_TRUE(Table.SaveToStream(out));
        out.write(trailer);
        return out.data();
    };
    const QByteArray whole = framed(written);
    TDemoPatients none;
    QTemporaryDir dir;
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        bool Loads;
        qsizetype End; // where the stream is left
    } cases[] = {
        {"whole table", whole, true, whole.size() - 4},
        {"no rows", framed(none), true, 4 + 4},
        // The text of the third row's nested visit claims more bytes than there are.
        {"refused nested row", WithInt32At(whole, "Besuch drei", -4, 0x7fffffff), false, -1},
    };
    for (const auto& c : cases) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (fromFile ? " from a file" : " from memory"));
            QBuffer buffer;
            QFile file(dir.filePath("tabelle.bin"));
            QIODevice* stream = &buffer;
            if (fromFile) {
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(c.Bytes);
                file.close();
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                stream = &file;
            } else {
                buffer.setData(c.Bytes);
                ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            }
            ASSERT_TRUE(stream->seek(4));
            TDemoPatients loaded;
            ProtocolCapture protocol;
            ASSERT_EQ(loaded.LoadFromStream(*stream), c.Loads);
            if (!c.Loads) {
                EXPECT_EQ(loaded.Count(), 0);
                continue;
            }
            EXPECT_EQ(stream->pos(), c.End);
            EXPECT_EQ(stream->read(4), trailer);
            ASSERT_EQ(loaded.Count(), c.End == 8 ? 0 : 3);
            for (int i = 0; i < loaded.Count(); ++i) {
                EXPECT_EQ(loaded.GetItem(i)->Name(), written.GetItem(i)->Name());
                ASSERT_EQ(loaded.GetItem(i)->VisitList->Count(), 1);
                EXPECT_EQ(loaded.GetItem(i)->VisitList->GetItem(0)->Reason,
                          written.GetItem(i)->VisitList->GetItem(0)->Reason);
            }
        }
    }
}

namespace {

// A form-like row: runs of plain numbers of each width between two texts,
// with defaults that a record ending early leaves in place.
class TFormRow : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TFormRow, TVisibleCollectionItem);

public:
    explicit TFormRow(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

    QByteArray Name;
    bool Yes1 = false, Yes2 = false, Yes3 = false, Yes4 = true;
    qint32 Count1 = 0, Count2 = 0, Count3 = -1;
    double Date1 = 0, Date2 = 1.5;
    qint64 Big1 = 0, Big2 = -2;
    QByteArray Tail;
};

QUORVEX_FIELDS(TFormRow)
{
    return {
        Field("Name", &TFormRow::Name),     Field("Yes1", &TFormRow::Yes1),
        Field("Yes2", &TFormRow::Yes2),     Field("Yes3", &TFormRow::Yes3),
        Field("Yes4", &TFormRow::Yes4),     Field("Count1", &TFormRow::Count1),
        Field("Count2", &TFormRow::Count2), Field("Count3", &TFormRow::Count3),
        Field("Date1", &TFormRow::Date1),   Field("Date2", &TFormRow::Date2),
        Field("Big1", &TFormRow::Big1),     Field("Big2", &TFormRow::Big2),
        Field("Tail", &TFormRow::Tail),
    };
}

class TFormRows : public TTypedCollection<TFormRow>
{
    QUORVEX_CLASS(TFormRows, TTypedCollection<TFormRow>);
};

QUORVEX_FIELDS(TFormRows)
{
    return {};
}

} // namespace

// Runs of plain numbers are read in one go, but never past their record's
// end: a record that ends between two of them leaves the rest at their
// defaults, one that ends inside a value is refused naming that field.
TEST(StreamableCollections, NumberRunsStopAtTheRecordsEnd)
{
    TFormRows written;
    for (const char* name : {"eins", "zwei"}) {
        TFormRow* row = written.Add();
        row->Name = name;
        row->Yes1 = row->Yes2 = row->Yes3 = true;
        row->Yes4 = false;
        row->Count1 = 7;
        row->Count2 = -8;
        row->Count3 = 9;
        row->Date1 = 46000.25;
        row->Date2 = -0.0;
        row->Big1 = std::numeric_limits<qint64>::min();
        row->Big2 = 1;
        row->Tail = "ende";
    }
    const QByteArray bytes = written.SaveToString();
    {
        // Any non-zero yes/no value is yes, and is written back as 1.
        const QByteArray seven = WithInt32At(bytes, "zwei", 4 + 4, 7);
        TFormRows table;
        ASSERT_TRUE(table.LoadFromString(seven));
        ASSERT_EQ(table.Count(), 2);
        for (int i = 0; i < 2; ++i) {
            const TFormRow& row = *table.GetItem(i);
            EXPECT_EQ(row.Name, written.GetItem(i)->Name);
            EXPECT_EQ(std::tuple(row.Yes1, row.Yes2, row.Yes3, row.Yes4),
                      std::tuple(true, true, true, false));
            EXPECT_EQ(std::tuple(row.Count1, row.Count2, row.Count3), std::tuple(7, -8, 9));
            EXPECT_EQ(row.Date1, 46000.25);
            EXPECT_TRUE(std::signbit(row.Date2));
            EXPECT_EQ(std::tuple(row.Big1, row.Big2),
                      std::tuple(std::numeric_limits<qint64>::min(), qint64(1)));
            EXPECT_EQ(row.Tail, "ende");
            EXPECT_FALSE(row.Changed());
        }
        EXPECT_FALSE(table.Changed);
        EXPECT_EQ(ToHex(table.SaveToString()), ToHex(bytes));
    }

    // The second row's record ended early, after its name "zwei" and some of
    // the numbers that follow it.
    const qsizetype name = bytes.indexOf("zwei") + 4;
    const struct
    {
        const char* Name;
        qsizetype End;       // after the second row's name
        const char* Refused; // the field named, or null when the record loads
    } cases[] = {
        {"between two yes/no fields", 8, nullptr}, {"inside a yes/no field", 10, "Yes3"},
        {"between the runs", 16, nullptr},         {"between two numbers", 24, nullptr},
        {"between two dates", 36, nullptr},        {"inside a date", 40, "Date2"},
        {"inside a large number", 48, "Big1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The second row's record starts where the first one ends.
        QByteArray shortened = bytes;
        const qint32 second = qFromLittleEndian<qint32>(bytes.constData() + 4);
        qToLittleEndian<qint32>(qint32(name + c.End), shortened.data() + second);
        TFormRows table;
        ProtocolCapture protocol;
        const bool loaded = table.LoadFromString(shortened);
        if (c.Refused) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(table.Count(), 0);
            ASSERT_FALSE(protocol.Texts.isEmpty());
            EXPECT_TRUE(protocol.Texts.first().contains(
                QStringLiteral("(TFormRow, %1, ").arg(QLatin1String(c.Refused))))
                << protocol.Texts.first().toStdString();
            EXPECT_TRUE(protocol.Texts.first().contains(QLatin1String("Satzende")))
                << protocol.Texts.first().toStdString();
            continue;
        }
        ASSERT_TRUE(loaded);
        ASSERT_EQ(table.Count(), 2);
        const TFormRow& row = *table.GetItem(1);
        const TFormRow fresh(nullptr);
        // Whether the field at Offset after the name lies inside the record.
        const auto read = [&c](qsizetype Offset) { return Offset < c.End; };
        EXPECT_EQ(row.Yes2, read(4) ? true : fresh.Yes2);
        EXPECT_EQ(row.Yes3, read(8) ? true : fresh.Yes3);
        EXPECT_EQ(row.Yes4, read(12) ? false : fresh.Yes4);
        EXPECT_EQ(row.Count1, read(16) ? 7 : fresh.Count1);
        EXPECT_EQ(row.Count3, read(24) ? 9 : fresh.Count3);
        EXPECT_EQ(row.Date1, read(28) ? 46000.25 : fresh.Date1);
        EXPECT_EQ(row.Date2, fresh.Date2);
        EXPECT_EQ(row.Big2, fresh.Big2);
        EXPECT_EQ(row.Tail, QByteArray());
    }
}

// A table file larger than the pieces it is written in, and than what is
// put on disk while the rest is written, holds exactly the table form, end
// positions of rows, nested records and nested tables included, and loads
// back whole.
TEST(StreamableCollections, LargeTableFileHoldsTheTableForm)
{
    const struct
    {
        qint64 ReasonBytes;
        qint64 AtLeast;
    } sizes[] = {
        {60, 1024 * 1024},
        {3000, FileSystem::TAtomicFile::WriteBackBytes + 1024 * 1024},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.AtLeast);
        QTemporaryDir dir;
        const QString path = dir.filePath("Patienten.bin");
        TDemoPatients table;
        for (int i = 0; i < 3000; ++i) {
            TDemoPatient* row = AddPatient(table, QByteArray::number(i));
            for (int v = 0; v < i % 4; ++v)
                row->VisitList->Add()->Reason = QByteArray(size.ReasonBytes, char('a' + v));
        }
        ASSERT_TRUE(table.SaveToFile(path));
        const QByteArray bytes = TestSupport::ReadFile(path);
        EXPECT_GT(bytes.size(), size.AtLeast);
        EXPECT_TRUE(bytes == table.SaveToString());
        TDemoPatients loaded;
        ASSERT_TRUE(loaded.LoadFromFile(path));
        ASSERT_EQ(loaded.Count(), table.Count());
        for (int i = 0; i < loaded.Count(); i += 999) {
            SCOPED_TRACE(i);
            EXPECT_EQ(loaded.GetItem(i)->ID(), table.GetItem(i)->ID());
            EXPECT_EQ(loaded.GetItem(i)->Address->Street(), table.GetItem(i)->Address->Street());
            EXPECT_EQ(loaded.GetItem(i)->VisitList->Count(), 1 + i % 4);
        }
        EXPECT_TRUE(loaded.SaveToString() == bytes);
    }
}

// A table save writes the fields kept in members straight from them; a save
// that leaves a field out by name writes every field through its accessor.
// Both give the same bytes for every kind and for values at their edges.
TEST(StreamableCollections, MembersWrittenDirectlyGiveTheAccessorsBytes)
{
    const struct
    {
        const char* Name;
        std::function<void(TDemoPatient&)> Fill;
    } cases[] = {
        {"a new row", [](TDemoPatient&) {}},
        {"every kind",
         [](TDemoPatient& Row) {
             Row.SetName("M\xFCller \x80");
             Row.Note = QString::fromUtf8("Ж 😀 ß");
             Row.Born = 45658.5;
             Row.Visits = -3;
             Row.State = DemoStateÜbermittelt;
             Row.Insured = true;
             Row.Seen = {DemoStateSent, DemoStateÜbermittelt};
             Row.Counter = 1099511627776LL;
             Row.Lines = {"eins"};
             Row.Address->SetStreet(QStringLiteral("Weg 1"));
             Row.VisitList->Add()->Reason = "Kontrolle";
         }},
        {"edges",
         [](TDemoPatient& Row) {
             Row.SetName(QByteArray(70000, 'x'));
             Row.Note = QString(40000, QChar(0x20AC));
             Row.Born = -0.0;
             Row.Visits = std::numeric_limits<qint32>::min();
             Row.Counter = std::numeric_limits<qint64>::min();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDemoPatients table;
        for (int i = 0; i < 3; ++i)
            c.Fill(*table.Add());
        QBuffer general;
        ASSERT_TRUE(general.open(QIODevice::ReadWrite));
        ASSERT_TRUE(table.SaveToStream(general, "KeinFeld"));
        EXPECT_EQ(ToHex(table.SaveToString()), ToHex(general.data()));
    }
}

// What a save hands to its caller as the bytes written is the new file byte
// for byte, whether the table goes out in one piece, in many, or encrypted,
// and is complete when the file is about to take its name.
TEST(StreamableCollections, TheBytesTakenInAsWrittenAreTheFile)
{
    const struct
    {
        const char* Name;
        int Rows;
        QByteArray Key;
    } cases[] = {
        {"no rows", 0, {}},
        {"one piece", 3, {}},
        {"many pieces", 10000, {}},
        {"encrypted", 300, "geheim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Patienten.bin");
        TDemoPatients table;
        for (int i = 0; i < c.Rows; ++i)
            AddPatient(table, QByteArray::number(i))->VisitList->Add()->Reason = "Kontrolle";
        if (!c.Key.isEmpty())
            table.OnGetCryptKey = [&c](TPersistent*, QByteArray& Key, TCryptMethode&, bool&) { Key = c.Key; };
        TContentDigest written;
        qint64 writtenSize = -1;
        QByteArray writtenDigest;
        qint64 fileSize = -2;
        QByteArray fileDigest;
        const auto beforeReplace = [&](const QString& Temporary) {
            writtenSize = written.Size();
            writtenDigest = written.Result();
            return TContentDigest::OfFile(Temporary, fileDigest, fileSize);
        };
        ASSERT_TRUE(
            table.SaveToFile(path, {}, beforeReplace, [&](QByteArrayView Piece) { written.Add(Piece); }));
        EXPECT_EQ(writtenSize, fileSize);
        EXPECT_EQ(ToHex(writtenDigest), ToHex(fileDigest));
        const QByteArray bytes = TestSupport::ReadFile(path);
        EXPECT_EQ(ToHex(fileDigest), ToHex(TContentDigest::Of(bytes)));
        if (c.Rows > 1000) {
            EXPECT_GT(bytes.size(), 1024 * 1024) << "written in many pieces";
        }
        if (c.Key.isEmpty())
            EXPECT_TRUE(bytes == table.SaveToString());
        else
            EXPECT_FALSE(bytes == table.SaveToString()) << "the file is the encrypted form";
    }
}

// Texts loaded from a table file keep their bytes in the load's copy of the
// file, each ended by a zero byte written over the byte after it: every text
// reads back whole and ended, the bytes after it still load (the table saves
// back as the file was), a text kept after its table stays valid, and a text
// changed after the load leaves its neighbours alone.
TEST(StreamableCollections, TextsLoadedFromAFileStayWholeAndEnded)
{
    const struct
    {
        const char* Name;
        QByteArray Reason; // ends each visit row's record
    } cases[] = {
        {"one byte", "x"},
        {"longer", "Kontrolle nach drei Monaten"},
        {"empty", ""},
    };
    const auto ended = [](const QByteArray& Text) { return Text.constData()[Text.size()] == '\0'; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Patienten.bin");
        TDemoPatients table;
        for (int i = 0; i < 5; ++i) {
            TDemoPatient* row = AddPatient(table, "P" + QByteArray::number(i));
            for (int v = 0; v < i % 3; ++v)
                AddVisit(*row->VisitList, c.Reason + QByteArray::number(v));
        }
        ASSERT_TRUE(table.SaveToFile(path));
        const QByteArray bytes = TestSupport::ReadFile(path);

        auto loaded = std::make_unique<TDemoPatients>();
        ASSERT_TRUE(loaded->LoadFromFile(path));
        ASSERT_EQ(loaded->Count(), table.Count());
        for (int i = 0; i < loaded->Count(); ++i) {
            SCOPED_TRACE(i);
            const TDemoPatient* row = loaded->GetItem(i);
            const TDemoPatient* saved = table.GetItem(i);
            for (const auto& [text, expected] :
                 {std::pair{row->Name(), saved->Name()}, std::pair{row->ID(), saved->ID()},
                  std::pair{row->GUID(), saved->GUID()}}) {
                EXPECT_EQ(text, expected);
                EXPECT_TRUE(ended(text)) << text.constData();
            }
            ASSERT_EQ(row->VisitList->Count(), 1 + i % 3);
            for (int v = 0; v < row->VisitList->Count(); ++v) {
                const TDemoVisit* visit = row->VisitList->GetItem(v);
                EXPECT_EQ(visit->Reason, saved->VisitList->GetItem(v)->Reason);
                EXPECT_TRUE(ended(visit->Reason));
                EXPECT_EQ(visit->ID(), saved->VisitList->GetItem(v)->ID());
                EXPECT_TRUE(ended(visit->ID()));
            }
        }
        EXPECT_EQ(ToHex(loaded->SaveToString()), ToHex(bytes));

        // Changing a text copies it first; the texts beside it keep theirs.
        TDemoPatient* first = loaded->GetItem(0);
        const QByteArray id = first->ID();
        first->SetName(first->Name() + "-geaendert");
        EXPECT_EQ(first->Name(), "P0-geaendert");
        EXPECT_EQ(first->ID(), id);
        EXPECT_EQ(loaded->GetItem(1)->Name(), "P1");

        // Kept after the table: the last reference to the load's bytes.
        const QByteArray kept = loaded->GetItem(4)->GUID();
        const QByteArray keptReason = loaded->GetItem(2)->VisitList->GetItem(2)->Reason;
        loaded.reset();
        EXPECT_EQ(kept, table.GetItem(4)->GUID());
        EXPECT_TRUE(ended(kept));
        EXPECT_EQ(keptReason, c.Reason + "1");
        QByteArray grown = kept;
        grown.append("+");
        EXPECT_EQ(grown, table.GetItem(4)->GUID() + "+");
    }
}

// The texts of a large table file go into blocks that grow as the load goes
// on and outlive the file's bytes: every text comes back whole and ended in
// every block, a row's copy and the row change apart, and texts kept after
// their table stay valid, a grown one leaving the text after it in its block
// alone.
TEST(StreamableCollections, TextsOfALargeTableLoadIntoBlocksOfTheirOwn)
{
    const auto ended = [](const QByteArray& Text) { return Text.constData()[Text.size()] == '\0'; };
    QTemporaryDir dir;
    const QString path = dir.filePath("Patienten.bin");
    TDemoPatients table;
    // About 150 bytes of texts a row: several blocks, the large ones among them.
    const int rows = 40000;
    for (int i = 0; i < rows; ++i)
        AddPatient(table, "Patientin " + QByteArray::number(i) + QByteArray(i % 50, 'n'));
    ASSERT_TRUE(table.SaveToFile(path));

    auto loaded = std::make_unique<TDemoPatients>();
    ASSERT_TRUE(loaded->LoadFromFile(path));
    ASSERT_EQ(loaded->Count(), rows);
    QSet<const QArrayData*> blocks;
    for (int i = 0; i < rows; ++i) {
        const TDemoPatient* row = loaded->GetItem(i);
        const TDemoPatient* saved = table.GetItem(i);
        ASSERT_EQ(row->Name(), saved->Name()) << i;
        ASSERT_EQ(row->ID(), saved->ID()) << i;
        ASSERT_TRUE(ended(row->Name()) && ended(row->ID()) && ended(row->GUID())) << i;
        blocks.insert(RoomOf(row->ID()));
    }
    EXPECT_GT(blocks.size(), 3);
    EXPECT_LT(blocks.size(), rows / 100);

    // A copy shares the texts until one of the two changes its own.
    TDemoPatient* last = loaded->GetItem(rows - 1);
    TDemoPatient* copy = loaded->Add();
    copy->Assign(last);
    copy->SetName(copy->Name() + "-Kopie");
    EXPECT_EQ(last->Name(), table.GetItem(rows - 1)->Name());
    EXPECT_EQ(copy->Name(), table.GetItem(rows - 1)->Name() + "-Kopie");

    // Kept after the table: two texts side by side in one block.
    QByteArray guid = loaded->GetItem(rows / 2)->GUID();
    const QByteArray id = loaded->GetItem(rows / 2)->ID();
    ASSERT_EQ(RoomOf(guid), RoomOf(id));
    loaded.reset();
    guid.append("+ein langer Zusatz, der ueber den Text hinaus reicht");
    EXPECT_EQ(guid, table.GetItem(rows / 2)->GUID() + "+ein langer Zusatz, der ueber den Text hinaus reicht");
    EXPECT_EQ(id, table.GetItem(rows / 2)->ID());
    EXPECT_TRUE(ended(id));
}

// The rows of a load, and the records and tables nested in them, share
// large blocks: each may go on its own, in any order, and whatever is kept
// stays whole until it goes, after its row, its table and a reload. A block
// given back while one of its objects lives is a use after free.
TEST(StreamableCollections, RowsOfALoadGoOneByOneAndOutliveTheirTable)
{
    TDemoPatients table;
    // About a kilobyte a row: several blocks, growing.
    const int rows = 4000;
    for (int i = 0; i < rows; ++i)
        AddPatient(table, "Patient " + QByteArray::number(i));
    const QByteArray bytes = table.SaveToString();
    const auto nameOf = [](int I) { return "Patient " + QByteArray::number(I); };

    auto loaded = std::make_unique<TDemoPatients>();
    ASSERT_TRUE(loaded->LoadFromString(bytes));
    ASSERT_EQ(loaded->Count(), rows);

    // Records and tables taken out of rows spread over every block.
    struct TKept
    {
        int Row;
        std::unique_ptr<TDemoAddress> Address;
        std::unique_ptr<TDemoVisits> Visits;
    };
    std::vector<TKept> kept;
    for (int i = 7; i < rows; i += 397) {
        TDemoPatient* row = loaded->GetItem(i);
        kept.push_back({i, std::move(row->Address), std::move(row->VisitList)});
        kept.back().Address->OnChange = {};
        kept.back().Visits->OnChange = {};
        // The row gets new ones of its own, made outside any load.
        row->Address = std::make_unique<TDemoAddress>();
        row->VisitList = std::make_unique<TDemoVisits>();
    }
    const auto checkKept = [&] {
        for (const TKept& k : kept) {
            ASSERT_EQ(k.Address->Street(), QString::fromLatin1("Weg " + nameOf(k.Row)));
            ASSERT_EQ(k.Visits->Count(), 1);
            ASSERT_EQ(k.Visits->GetItem(0)->Reason, "Besuch " + nameOf(k.Row));
        }
    };

    // Rows go one by one in a shuffled order; the others stay whole.
    std::vector<int> order(size_t(rows), 0);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(20261214));
    std::vector<bool> gone(size_t(rows), false);
    const auto indexOf = [&](int Row) {
        return Row - int(std::count(gone.begin(), gone.begin() + Row, true));
    };
    for (size_t n = 0; n + 1 < order.size() / 2; ++n) {
        loaded->Delete(indexOf(order[n]));
        gone[size_t(order[n])] = true;
        const int other = order[n + 1];
        ASSERT_EQ(loaded->GetItem(indexOf(other))->Name(), nameOf(other)) << n;
        if (n % 500 == 0)
            checkKept();
    }
    checkKept();
    // A reload replaces the rest while their blocks are still partly in use.
    ASSERT_TRUE(loaded->LoadFromString(bytes));
    ASSERT_EQ(loaded->Count(), rows);
    checkKept();
    TDemoPatient* last = loaded->GetItem(rows - 1);
    EXPECT_EQ(last->Name(), nameOf(rows - 1));
    EXPECT_EQ(last->VisitList->GetItem(0)->Reason, "Besuch " + nameOf(rows - 1));
    loaded.reset();
    checkKept();
    // The kept ones go last, in reverse, and stay usable until then.
    while (!kept.empty()) {
        kept.back().Visits->Add()->Reason = "neu";
        EXPECT_EQ(kept.back().Visits->GetItem(1)->Reason, "neu");
        kept.pop_back();
        checkKept();
    }
}

TEST(StreamableCollections, TableAndRowFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Visits.bin");
    TDemoVisits table;
    AddVisit(table, "a", 1);
    ASSERT_TRUE(table.SaveToFile(path));
    EXPECT_FALSE(table.Changed);

    TDemoVisits loaded;
    EXPECT_FALSE(loaded.LoadFromFile(dir.filePath("missing.bin")));
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(Reasons(loaded), QList<QByteArray>({"a"}));
    EXPECT_FALSE(loaded.Changed);

    const QString rowPath = dir.filePath("row.bin");
    ASSERT_TRUE(loaded.GetItem(0)->SaveToFile(rowPath));
    TDemoVisit* other = AddVisit(loaded, "b");
    ASSERT_TRUE(other->LoadFromFile(rowPath));
    EXPECT_EQ(other->Reason, "a");
    EXPECT_FALSE(other->Changed());

    // Rows with nested records and tables: the file holds exactly the table
    // form, end positions included.
    TDemoPatients patients;
    for (int i = 0; i < 2; ++i) {
        TDemoPatient* row = patients.Add();
        row->Address->SetStreet(QStringLiteral("Weg %1").arg(i));
        row->VisitList->Add()->Reason = "Kontrolle";
        row->Lines = {"eins"};
    }
    const QString patientsPath = dir.filePath("Patienten.bin");
    ASSERT_TRUE(patients.SaveToFile(patientsPath));
    QFile file(patientsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ToHex(file.readAll()), ToHex(patients.SaveToString()));
}

// The rows of a damaged table file that can still be read: those before the
// damage, and those after it as long as the end positions frame them; each
// row read is as it was written.
TEST(StreamableCollections, ADamagedTableGivesUpOnlyTheRowsItCannotFrameOrRead)
{
    TDemoPatients written;
    for (const char* name : {"eins", "zwei", "drei", "vier", "fuenf"})
        AddPatient(written, name);
    const QByteArray bytes = written.SaveToString();
    const qint64 third =
        qFromLittleEndian<qint32>(bytes.constData() + qFromLittleEndian<qint32>(bytes.constData() + 4));
    const auto put = [](QByteArray& Bytes, qint64 At, qint32 Value) {
        qToLittleEndian<qint32>(Value, Bytes.data() + At);
    };
    const struct
    {
        const char* Case;
        std::function<void(QByteArray&)> Damage;
        QByteArrayList Kept;
        int Lost;
    } cases[] = {
        {"intact", [](QByteArray&) {}, {"eins", "zwei", "drei", "vier", "fuenf"}, 0},
        {"a text count of the third row",
         [&](QByteArray& B) { put(B, B.indexOf("drei", third) - 4, 0x7fffffff); },
         {"eins", "zwei", "vier", "fuenf"},
         1},
        {"the third row's end position", [&](QByteArray& B) { put(B, third, 3); }, {"eins", "zwei"}, 3},
        {"the row count",
         [&](QByteArray& B) { put(B, 0, -7); },
         {"eins", "zwei", "drei", "vier", "fuenf"},
         0},
        {"cut in the last row", [](QByteArray& B) { B.chop(3); }, {"eins", "zwei", "drei", "vier"}, 1},
        {"no count", [](QByteArray& B) { B.truncate(2); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QByteArray damaged = bytes;
        c.Damage(damaged);
        TDemoPatients table;
        int lost = -1;
        TStreamableCollection::TRows rows = table.SalvageRows(damaged, nullptr, lost);
        table.ReplaceRows(std::move(rows));
        EXPECT_EQ(lost, c.Lost);
        QByteArrayList names;
        for (int i = 0; i < table.Count(); ++i) {
            names << table.GetItem(i)->Name();
            const int at = QByteArrayList({"eins", "zwei", "drei", "vier", "fuenf"}).indexOf(names.last());
            ASSERT_GE(at, 0);
            EXPECT_EQ(table.GetItem(i)->SaveToString(), written.GetItem(at)->SaveToString());
        }
        EXPECT_EQ(names, c.Kept);
    }
}

namespace {

// A reader that keeps every row's stamp by position and follows the table's
// log of row changes: after each replay the kept stamps must be the rows'
// stamps, except at the positions the log told as changed or new.
struct TRowLogReader
{
    explicit TRowLogReader(const TSortableCollection& Table) : Table(Table) { Reread(); }

    void Reread()
    {
        Stamps.clear();
        for (int i = 0; i < Table.Count(); ++i)
            Stamps.push_back(Table.GetItem(i)->ChangeStamp());
        std::vector<TSortableCollection::TRowChange> none;
        (void)Table.RowChangesSince(Table.ChangeCount(), none);
        Since = Table.ChangeCount();
    }

    // False when the log could not tell.
    bool Follow()
    {
        using TEvent = TSortableCollection::TRowEvent;
        std::vector<TSortableCollection::TRowChange> changes;
        if (!Table.RowChangesSince(Since, changes))
            return false;
        std::vector<std::optional<quint64>> kept(Stamps.begin(), Stamps.end());
        for (const auto& change : changes) {
            const auto at = kept.begin() + change.Index;
            if (change.Event == TEvent::Added) {
                EXPECT_LE(size_t(change.Index), kept.size());
                kept.insert(at, std::nullopt);
            } else {
                EXPECT_LT(size_t(change.Index), kept.size());
                if (change.Event == TEvent::Removed)
                    kept.erase(at);
                else
                    *at = std::nullopt;
            }
        }
        EXPECT_EQ(int(kept.size()), Table.Count());
        for (size_t i = 0; i < kept.size() && int(i) < Table.Count(); ++i)
            if (kept[i]) {
                EXPECT_EQ(*kept[i], Table.GetItem(int(i))->ChangeStamp()) << "row " << i;
            }
        Reread();
        return true;
    }

    const TSortableCollection& Table;
    std::vector<quint64> Stamps;
    quint64 Since = 0;
};

} // namespace

// Rows changed, added, inserted and removed in every mix between two looks:
// what the log tells leaves no changed row unnoticed and no row at a wrong
// place; a row made for the table but not in it, and a change inside a
// nested table, are told as a row's change or not at all.
TEST(StreamableCollections, RowChangeLogTellsWhatBecameOfEveryRow)
{
    TDemoPatients table;
    for (int i = 0; i < 20; ++i)
        table.Add()->SetName("n" + QByteArray::number(i));
    table.GetItem(0)->VisitList->Add();
    TRowLogReader reader(table);
    std::mt19937 random(11);
    const auto below = [&random](int N) { return int(random() % unsigned(N)); };
    for (int round = 0; round < 400; ++round) {
        for (int n = below(5); n >= 0; --n) {
            switch (below(7)) {
            case 0:
                table.Add()->SetName("neu");
                break;
            case 1:
                table.Insert(below(table.Count() + 1))->SetName("davor");
                break;
            case 2:
                if (table.Count() > 5)
                    table.Delete(below(table.Count()));
                break;
            case 3: {
                // Read as a pushed row is read: made for the table, not in it.
                TRowForReading forReading;
                TDemoPatient outside(&table);
                outside.SetName("draussen");
                break;
            }
            case 4:
                if (table.GetItem(0)->VisitList->Count() > 0)
                    table.GetItem(0)->VisitList->GetItem(0)->SetMarked(below(2) == 0);
                break;
            default: {
                table.BeginUpdate();
                TDemoPatient* row = table.GetItem(below(table.Count()));
                row->SetName(row->Name() + "x");
                row->Note = QStringLiteral("geaendert");
                table.EndUpdate();
                break;
            }
            }
        }
        ASSERT_TRUE(reader.Follow()) << "round " << round;
        if (HasFailure())
            return;
    }
}

// Whatever moves or replaces rows at once, or more changes than the log
// keeps, is not told row by row: the reader compares every row.
TEST(StreamableCollections, RowChangeLogGivesUpWhereRowsMovedAtOnce)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TDemoPatients&)> Change;
        bool Told;
    };
    const TCase cases[] = {
        {"nothing", [](TDemoPatients&) {}, true},
        {"one row", [](TDemoPatients& T) { T.GetItem(2)->SetName("b"); }, true},
        {"as many changes as kept",
         [](TDemoPatients& T) {
             for (size_t i = 0; i < TSortableCollection::RowLogSize; ++i)
                 T.GetItem(int(i % 2))->SetName(QByteArray::number(qulonglong(i)));
         },
         true},
        {"more changes than kept",
         [](TDemoPatients& T) {
             for (size_t i = 0; i < 2 * TSortableCollection::RowLogSize + 1; ++i)
                 T.GetItem(int(i % 2))->SetName(QByteArray::number(qulonglong(i)));
         },
         false},
        {"sorted", [](TDemoPatients& T) { T.Sort("Name"); }, false},
        {"cleared", [](TDemoPatients& T) { T.Clear(); }, false},
        {"reloaded", [](TDemoPatients& T) { ASSERT_TRUE(T.LoadFromString(T.SaveToString())); }, false},
        {"assigned",
         [](TDemoPatients& T) {
             TDemoPatients other;
             other.Add()->SetName("a");
             T.Assign(&other);
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDemoPatients table;
        for (const char* name : {"d", "c", "a", "e"})
            table.Add()->SetName(name);
        TRowLogReader reader(table);
        c.Change(table);
        EXPECT_EQ(reader.Follow(), c.Told);
        // Once read anew, the next change is told again.
        reader.Reread();
        table.Add();
        EXPECT_TRUE(reader.Follow());
    }
    // A count from before the first look cannot be told.
    TDemoPatients table;
    table.Add();
    const quint64 before = table.ChangeCount();
    table.Add();
    std::vector<TSortableCollection::TRowChange> changes;
    EXPECT_FALSE(table.RowChangesSince(before, changes));
    EXPECT_TRUE(table.RowChangesSince(table.ChangeCount(), changes));
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(table.RowChangesSince(table.ChangeCount() + 1, changes));
}
