// The model a list shows a table through: filtered by the search, sorted by a
// column's property, and safe while its table is reloaded under a view.
#include "client/model/TableListModel.h"
#include "client/model/FoldedSearchTexts.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/CodePage.h"
#include "tests/support/WaitSupport.h"

#include <QAbstractItemModelTester>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

class TableListModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& [vorname, nachname] :
             std::initializer_list<std::pair<const char*, const char*>>{{"J\xFCrgen", "M\xFCller"},
                                                                        {"Anna", "Mueller"},
                                                                        {"Bernd", "Meier"},
                                                                        {"\xC4nne", "Zander"},
                                                                        {"Otto", "\xD6zdemir"}}) {
            TPatient* p = Patienten.Add();
            p->SetVorname(vorname);
            p->SetNachname(nachname);
        }
        Model.SetColumns(
            {{QStringLiteral("Vorname"), {}, "Vorname"}, {QStringLiteral("Nachname"), {}, "Nachname"}});
        Model.SetSearchFields([](const TVisibleCollectionItem& Row) {
            const auto& p = static_cast<const TPatient&>(Row);
            return QStringList{CodePage::AnsiToUnicode(p.Vorname()), CodePage::AnsiToUnicode(p.Nachname())};
        });
    }

    QStringList Column(int C) const
    {
        QStringList texts;
        for (int r = 0; r < Model.rowCount(); ++r)
            texts << Model.index(r, C).data().toString();
        return texts;
    }

    TPatienten Patienten;
    TTableListModel Model{&Patienten};
    QAbstractItemModelTester Tester{&Model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

struct TSearchCase
{
    const char* Search;
    QStringList Kept; // Nachname, in table order
};

class TableListSearchTest : public TableListModelTest, public ::testing::WithParamInterface<TSearchCase>
{
};

TEST_P(TableListSearchTest, KeepsTheRowsWhoseFieldsHoldTheSearch)
{
    Model.SetSearchText(QString::fromUtf8(GetParam().Search));
    Model.Refresh();
    EXPECT_EQ(Column(1), GetParam().Kept) << GetParam().Search;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableListSearchTest,
    ::testing::Values(TSearchCase{"", {"Müller", "Mueller", "Meier", "Zander", "Özdemir"}},
                      // Ü and UE are one letter to the search, in either spelling and case.
                      TSearchCase{"müller", {"Müller", "Mueller"}},
                      TSearchCase{"MUELLER", {"Müller", "Mueller"}}, TSearchCase{"ü", {"Müller", "Mueller"}},
                      // Vorname "Änne" and Nachname "Özdemir".
                      TSearchCase{"ae", {"Zander"}}, TSearchCase{"oez", {"Özdemir"}},
                      // Wildcards of the operator's stay wildcards.
                      TSearchCase{"m?ier", {"Meier"}}, TSearchCase{"j*n", {"Müller"}},
                      // A letter the rows' 8-bit text cannot hold finds nothing (it is no
                      // wildcard).
                      TSearchCase{"Ł", {}}, TSearchCase{"xyz", {}}),
    [](const auto& Info) { return std::to_string(Info.index); });

struct TSortCase
{
    int Column;
    TSortDirection Direction;
    QStringList Nachnamen;
};

class TableListSortTest : public TableListModelTest, public ::testing::WithParamInterface<TSortCase>
{
};

TEST_P(TableListSortTest, OrdersTheRowsByTheColumnsProperty)
{
    Model.SetSort(GetParam().Column, GetParam().Direction);
    Model.Refresh();
    EXPECT_EQ(Column(1), GetParam().Nachnamen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableListSortTest,
    ::testing::Values(
        // 8-bit order: umlauts after every ASCII letter.
        TSortCase{1, SortDirectionAscending, {"Meier", "Mueller", "Müller", "Zander", "Özdemir"}},
        TSortCase{1, SortDirectionDescending, {"Özdemir", "Zander", "Müller", "Mueller", "Meier"}},
        TSortCase{0, SortDirectionAscending, {"Mueller", "Meier", "Müller", "Özdemir", "Zander"}},
        // No sort column, or one beyond the columns: table order.
        TSortCase{-1, SortDirectionDescending, {"Müller", "Mueller", "Meier", "Zander", "Özdemir"}},
        TSortCase{7, SortDirectionAscending, {"Müller", "Mueller", "Meier", "Zander", "Özdemir"}}),
    [](const auto& Info) { return std::to_string(Info.index); });

TEST_F(TableListModelTest, CellsCarryTheirColumnsAlignmentAndTheRowsIdentifier)
{
    Model.SetColumns(
        {{QStringLiteral("G"), QStringLiteral("Geschlecht"), "Geschlecht", Qt::AlignHCenter, 30}});
    Model.Refresh();
    EXPECT_EQ(Qt::Alignment(Model.index(0, 0).data(Qt::TextAlignmentRole).toInt()), Qt::AlignHCenter);
    EXPECT_EQ(Model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Geschlecht"));
    EXPECT_EQ(Model.index(2, 0).data(TTableListModel::IDRole).toByteArray(), Patienten.GetItem(2)->ID());
    EXPECT_EQ(Model.IDOfRow(5), QByteArray());
    EXPECT_EQ(Model.RowObject(-1), nullptr);
}

TEST_F(TableListModelTest, APropertyTheRowsDoNotHaveLeavesTheOrder)
{
    Model.SetColumns({{QStringLiteral("Praxis"), {}, "DisplayNirgends"}});
    Model.SetSort(0, SortDirectionDescending);
    Model.Refresh();
    ASSERT_EQ(Model.rowCount(), 5);
    EXPECT_EQ(Model.RowObject(0), Patienten.GetItem(0));
    EXPECT_EQ(Model.RowObject(4), Patienten.GetItem(4));
}

// Every reconnect reloads the table under a list that shows it: the rows the
// list showed are freed. The view repaints before the list is refreshed.
TEST_F(TableListModelTest, AReloadedTableUnderAShownListTouchesNoFreedRow)
{
    Model.Refresh();
    QTableView view;
    view.setModel(&Model);
    view.resize(400, 300);
    view.show();
    (void)view.grab();
    const QByteArray kept = Patienten.GetItem(1)->ID();
    const QByteArray removed = Patienten.GetItem(0)->ID();

    TPatienten service;
    service.Assign(&Patienten);
    service.Delete(0);
    service.GetItem(0)->SetNachname("Mueller-Lang");
    ASSERT_TRUE(Patienten.LoadFromString(service.SaveToString()));

    // Still the old list: the gone row shows nothing, the others their new text.
    (void)view.grab();
    EXPECT_EQ(Model.RowObject(Model.RowOfID(removed)), nullptr);
    EXPECT_TRUE(Model.index(Model.RowOfID(removed), 1).data().isNull());
    EXPECT_EQ(Model.index(Model.RowOfID(kept), 1).data().toString(), QStringLiteral("Mueller-Lang"));

    Model.Refresh();
    (void)view.grab();
    EXPECT_EQ(Model.rowCount(), 4);
    EXPECT_EQ(Model.RowOfID(removed), -1);
    EXPECT_EQ(Model.RowObject(Model.RowOfID(kept)), Patienten.ItemOfID(kept));
}

// A view restoring a large selection asks where each of its rows is shown;
// the answers stay right however many it asks, and after every refresh.
TEST_F(TableListModelTest, EveryShownRowIsFoundByItsIdentifier)
{
    for (const QString& search : {QString(), QStringLiteral("m"), QString()}) {
        Model.SetSearchText(search);
        Model.SetSort(1, SortDirectionDescending);
        Model.Refresh();
        SCOPED_TRACE(search.toStdString());
        for (int round = 0; round < 3; ++round) {
            for (int r = 0; r < Model.rowCount(); ++r)
                EXPECT_EQ(Model.RowOfID(Model.IDOfRow(r)), r);
            for (int i = 0; i < Patienten.Count(); ++i) {
                const QByteArray id = Patienten.GetItem(i)->ID();
                EXPECT_EQ(Model.IDOfRow(Model.RowOfID(id)), Model.RowOfID(id) < 0 ? QByteArray() : id);
            }
            EXPECT_EQ(Model.RowOfID("unknown"), -1);
            EXPECT_EQ(Model.RowOfID({}), -1);
        }
    }
}

QString U(const char* Text)
{
    return QString::fromUtf8(Text);
}

// A model that keeps its rows' texts between refreshes must list the same
// rows in the same order as one that makes them anew every time.
class KeptTextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every letter of the code page, next to names with umlauts, ß, mixed
        // case and the wildcards' own letters.
        const QList<QByteArray> names = {"M\xFCller",
                                         "MUELLER",
                                         "Mueller",
                                         "Stra\xDF"
                                         "e",
                                         "STRASSE",
                                         "\xC4rger",
                                         "\x8Cuvre",
                                         "\x9C"
                                         "uvre",
                                         "\xFF",
                                         "\x9F",
                                         "\xB5",
                                         "\x83",
                                         "*Stern*",
                                         "Frage?",
                                         "",
                                         "\xD1"
                                         "and\xFA",
                                         "Ma\xDF",
                                         "\xE9t\xE9",
                                         "\xC9T\xC9",
                                         "\x80"
                                         "uro",
                                         "Meier",
                                         "M\xF6"
                                         "bius",
                                         "Zander",
                                         "x\\y"};
        for (int b = 1; b < 256 + int(names.size()); ++b) {
            TPatient* p = Patienten.Add();
            p->SetVorname(b < 256 ? QByteArray(1, char(b)) : QByteArray("Anna"));
            p->SetNachname(names[b % names.size()]);
        }
        for (int i = 0; i < Patienten.Count(); ++i)
            Patienten.GetItem(i)->SetGeburtsdatum(double(i % 7));
        for (TTableListModel* model : {&Fresh, &Kept})
            SetUpModel(*model);
        Kept.KeepTexts({});
    }

    static void SetUpModel(TTableListModel& Model)
    {
        Model.SetColumns({{QStringLiteral("Vorname"), {}, "Vorname"},
                          {QStringLiteral("Nachname"), {}, "Nachname"},
                          {QStringLiteral("Geburtsdatum"), {}, "Geburtsdatum"}});
        Model.SetSearchFields([](const TVisibleCollectionItem& Row) {
            const auto& p = static_cast<const TPatient&>(Row);
            QStringList fields{CodePage::AnsiToUnicode(p.Vorname()), CodePage::AnsiToUnicode(p.Nachname())};
            // Letters the rows' code page does not have: such rows are
            // matched by their fields as they are.
            if (p.Vorname() == "i")
                fields << QStringLiteral("\u0131nci");
            if (p.Vorname() == "l")
                fields << QStringLiteral("\u0141\u00F3d\u017A");
            return fields;
        });
    }

    // Rows changed as a day at the laboratory changes them, picked by Below(N)
    // (a number below N); with Reloads, a reload of the whole table among
    // them. True for a reload.
    bool ChangeRows(const std::function<int(int)>& Below, bool Reloads)
    {
        const QList<QByteArray> names = {"Zander", "Zimmer", "M\xFCller", "Meier", "Anna"};
        switch (Below(Reloads ? 7 : 6)) {
        case 0:
            Patienten.Add()->SetNachname(names[Below(int(names.size()))]);
            break;
        case 1:
            Patienten.Delete(Below(Patienten.Count()));
            break;
        case 2: {
            Patienten.BeginUpdate();
            for (int n = 0; n < 3; ++n)
                Patienten.GetItem(Below(Patienten.Count()))->SetVorname(names[Below(int(names.size()))]);
            Patienten.EndUpdate();
            break;
        }
        case 3:
            Patienten.GetItem(Below(Patienten.Count()))->SetGeburtsdatum(Below(5));
            break;
        case 6:
            EXPECT_TRUE(Patienten.LoadFromString(Patienten.SaveToString()));
            return true;
        default:
            Patienten.GetItem(Below(Patienten.Count()))->SetNachname(names[Below(int(names.size()))]);
            break;
        }
        return false;
    }

    // Every search of a few, each column in each direction: the kept model
    // lists what the fresh one lists.
    void ExpectEverySearchAndSortAsFresh()
    {
        for (const QString& search : {QString(), U("m*r"), U("ü"), U("ss"), U("z")})
            for (const int column : {-1, 0, 1, 2})
                for (const TSortDirection direction : {SortDirectionAscending, SortDirectionDescending}) {
                    Set(search, column, direction);
                    const auto [fresh, kept] = Listed();
                    EXPECT_EQ(kept, fresh) << search.toStdString() << " column " << column;
                }
    }

    // Both models refreshed; the identifiers they list.
    std::pair<QByteArrayList, QByteArrayList> Listed()
    {
        std::pair<QByteArrayList, QByteArrayList> listed;
        for (auto [model, ids] : {std::pair{&Fresh, &listed.first}, std::pair{&Kept, &listed.second}}) {
            model->Refresh();
            for (int r = 0; r < model->rowCount(); ++r)
                *ids << model->IDOfRow(r);
        }
        return listed;
    }

    void Set(const QString& Search, int SortColumn = -1, TSortDirection Direction = SortDirectionAscending)
    {
        for (TTableListModel* model : {&Fresh, &Kept}) {
            model->SetSearchText(Search);
            model->SetSort(SortColumn, Direction);
        }
    }

    TPatienten Patienten;
    TTableListModel Fresh{&Patienten};
    TTableListModel Kept{&Patienten};
};

TEST_F(KeptTextsTest, FindTheRowsAFreshSearchFinds)
{
    const QStringList searches = {
        U("ü"),   U("UE"), U("ss"),   U("ß"),    U("STRASSE"), U("straße"), U("muller"), U("m?ller"), U("*"),
        U("?"),   U("**"), U("m*r"),  U("ä"),    U("Œ"),       U("œuvre"),  U("ÿ"),      U("Ÿ"),      U("µ"),
        U("ƒ"),   U("i"),  U("ı"),    U("€"),    U("e?"),      U("*?*"),    U("x*y"),    U("\\"),     U("é"),
        U("É"),   U("ñ"),  U("Ł"),    U("ANNA"), U("a?n"),     U("?*"),     U("STERN"),  U("E?"),     U("mö"),
        U("MOE"), U("oe"), U("ss*e"), U(" "),    U("\u00A0"),  U("ø")};
    for (const QString& search : searches) {
        Set(search);
        const auto [fresh, kept] = Listed();
        EXPECT_EQ(kept, fresh) << search.toStdString();
    }
    // Every single letter of the code page as a search, each case of it.
    for (int b = 1; b < 256; ++b) {
        const QString letter = CodePage::AnsiToUnicode(QByteArray(1, char(b)));
        for (const QString& search : {letter, letter.toLower(), letter.toUpper()}) {
            Set(search);
            const auto [fresh, kept] = Listed();
            EXPECT_EQ(kept, fresh) << "letter " << b;
        }
    }
}

TEST_F(KeptTextsTest, SortTheRowsAsAFreshSort)
{
    for (const QString& search : {QString(), U("e")})
        for (const int column : {0, 1, 2})
            for (const TSortDirection direction : {SortDirectionAscending, SortDirectionDescending}) {
                Set(search, column, direction);
                const auto [fresh, kept] = Listed();
                EXPECT_EQ(kept, fresh) << search.toStdString() << " column " << column;
            }
}

struct TChangeCase
{
    const char* Name;
    // Changes the table after the first refresh; the row's index is given.
    std::function<void(TPatienten& Table, int Row)> Change;
};

void PrintTo(const TChangeCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class KeptTextsChangeTest : public KeptTextsTest, public ::testing::WithParamInterface<TChangeCase>
{
};

// A kept text that outlives a change of its row lists a row that no longer
// matches, or misses one that now does.
TEST_P(KeptTextsChangeTest, AreMadeAnewAfterTheirRowChanged)
{
    for (const int column : {-1, 1, 2}) {
        Set(U("zander"), column);
        (void)Listed();
    }
    GetParam().Change(Patienten, 40);
    for (const int column : {-1, 1, 2})
        for (const char* search : {"zander", "zimmer", "", "a"}) {
            Set(QString::fromLatin1(search), column, SortDirectionDescending);
            const auto [fresh, kept] = Listed();
            EXPECT_EQ(kept, fresh) << search << " column " << column;
        }
    // The change is there to be seen.
    Set(U("zimmer"));
    EXPECT_EQ(Listed().second.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptTextsChangeTest,
    ::testing::Values(TChangeCase{"Field",
                                  [](TPatienten& T, int Row) { T.GetItem(Row)->SetNachname("Zimmermann"); }},
                      // Inside an update bracket of the table, as a reload changes rows.
                      TChangeCase{"InBracket",
                                  [](TPatienten& T, int Row) {
                                      T.BeginUpdate();
                                      T.GetItem(Row)->SetNachname("Zimmer");
                                      T.EndUpdate();
                                  }},
                      // A row added at the end, the table's rows as before otherwise.
                      TChangeCase{"Added", [](TPatienten& T, int) { T.Add()->SetNachname("Zimmer"); }},
                      // Another row in place of the one with that position.
                      // One row fewer and one more: as many rows, at other positions.
                      TChangeCase{"Replaced",
                                  [](TPatienten& T, int Row) {
                                      T.Delete(Row);
                                      T.Add()->SetNachname("Zimmer");
                                  }},
                      // Rows in another order: those that stay are sorted anew.
                      TChangeCase{"Reordered",
                                  [](TPatienten& T, int Row) {
                                      T.Sort("Nachname");
                                      T.GetItem(Row)->SetNachname("Zimmer");
                                  }},
                      // A row's number key and its name, and a row gone before it.
                      TChangeCase{"RemovedBefore",
                                  [](TPatienten& T, int Row) {
                                      T.Delete(Row / 2);
                                      T.GetItem(Row)->SetGeburtsdatum(-1);
                                      T.GetItem(Row)->SetNachname("Zimmer");
                                  }},
                      // Rows in the middle and in front: every row after them moves.
                      TChangeCase{"Inserted",
                                  [](TPatienten& T, int Row) {
                                      T.Insert(Row)->SetNachname("Zimmer");
                                      T.Insert(0)->SetNachname("Anna");
                                  }},
                      // Changes of every kind, each told at the positions of its time.
                      TChangeCase{"Mixed",
                                  [](TPatienten& T, int Row) {
                                      T.Insert(0)->SetNachname("Anna");
                                      T.GetItem(Row)->SetNachname("Zimmer");
                                      T.Delete(Row + 5);
                                      T.GetItem(Row + 5)->SetVorname("Meier");
                                      T.Delete(1);
                                      T.Add()->SetNachname("Zander");
                                      T.Delete(T.Count() - 1);
                                  }},
                      // More rows changed than are followed one by one, and
                      // more changes than the table's log keeps: every row is
                      // compared.
                      TChangeCase{"ManyRows",
                                  [](TPatienten& T, int Row) {
                                      for (int i = 0; i < 300; ++i)
                                          T.GetItem(i * 7 % T.Count())->SetGeburtsdatum(i % 3);
                                      T.GetItem(Row)->SetNachname("Zimmer");
                                  }},
                      TChangeCase{"MoreThanTheLogKeeps",
                                  [](TPatienten& T, int Row) {
                                      for (size_t i = 0; i < 3 * TSortableCollection::RowLogSize; ++i)
                                          T.GetItem(int(i % 2))->SetVorname(i % 3 ? "Zora" : "Anna");
                                      T.GetItem(Row)->SetNachname("Zimmer");
                                  }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Changes as a day at the laboratory brings them, one refresh after each,
// with the search and sort the operator left: the kept model lists what a
// fresh one lists, ties in table order included.
TEST_F(KeptTextsTest, FollowEveryChangeAsAFreshModel)
{
    std::mt19937 random(2024);
    const auto below = [&random](int N) { return int(random() % unsigned(N)); };
    const QStringList searches = {QString(), U("z"), U("m*r"), U("ü")};
    for (int round = 0; round < 300; ++round) {
        ChangeRows(below, false);
        if (round % 10 == 0)
            Set(searches[below(int(searches.size()))], below(4) - 1,
                below(2) ? SortDirectionAscending : SortDirectionDescending);
        const auto [fresh, kept] = Listed();
        ASSERT_EQ(kept, fresh) << "round " << round;
    }
}

// The kept texts made a slice at a time, with changes of every kind between
// the slices (a reload among them: it changes more rows than are made anew at
// once, so only the front rows keep their texts), and refreshes with searches
// and sorts before the slices are done, which make the rest at once.
TEST_F(KeptTextsTest, FollowChangesWhileTheTextsAreMadeInSlices)
{
    std::mt19937 random(47);
    const auto below = [&random](int N) { return int(random() % unsigned(N)); };
    const QStringList searches = {QString(), U("z"), U("m*r"), U("ü")};
    Kept.Refresh();
    int reloads = 0;
    for (int round = 0; round < 200; ++round) {
        reloads += ChangeRows(below, true);
        for (int n = below(4); n > 0; --n)
            (void)Kept.MakeKeptTexts(1 + below(64));
        if (below(3) == 0) {
            Set(searches[below(int(searches.size()))], below(4) - 1,
                below(2) ? SortDirectionAscending : SortDirectionDescending);
            const auto [fresh, kept] = Listed();
            ASSERT_EQ(kept, fresh) << "round " << round;
        }
    }
    EXPECT_GT(reloads, 10);
    while (Kept.MakeKeptTexts(64)) {
    }
    EXPECT_TRUE(Kept.KeptTextsMade());
    ExpectEverySearchAndSortAsFresh();
}

// A page filled a moment ago: the slices stopped before the search texts,
// inside them, inside a column's sort keys, or after. A search or sort click
// makes the rest at once and lists what a fresh model lists.
TEST_F(KeptTextsTest, ASearchOrSortBeforeTheSlicesAreDoneListsAsAFreshModel)
{
    const std::vector<std::vector<int>> slicesDone = {{}, {1}, {100}, {1000, 50}, {1000, 1000, 20}};
    for (const std::vector<int>& slices : slicesDone)
        for (const auto& [search, column] : std::initializer_list<std::pair<QString, int>>{
                 {U("m*r"), -1}, {U("ü"), 1}, {QString(), 2}, {QString(), 0}, {U("ss"), 2}}) {
            SCOPED_TRACE(testing::Message()
                         << slices.size() << " slices, " << search.toStdString() << " column " << column);
            TTableListModel kept(&Patienten);
            SetUpModel(kept);
            kept.KeepTexts({});
            kept.Refresh();
            for (const int rows : slices)
                ASSERT_TRUE(kept.MakeKeptTexts(rows));
            EXPECT_FALSE(kept.KeptTextsMade());
            for (TTableListModel* model : {&Fresh, &kept}) {
                model->SetSearchText(search);
                model->SetSort(column, SortDirectionDescending);
                model->Refresh();
            }
            ASSERT_EQ(kept.rowCount(), Fresh.rowCount());
            for (int r = 0; r < Fresh.rowCount(); ++r)
                ASSERT_EQ(kept.IDOfRow(r), Fresh.IDOfRow(r)) << "row " << r;
        }
}

// After a refresh the event loop makes the texts, a slice at a time, for every
// page that has some left; a page closed meanwhile leaves the others to finish.
TEST_F(KeptTextsTest, AreMadeFromTheEventLoopForEveryPage)
{
    auto closed = std::make_unique<TTableListModel>(&Patienten);
    SetUpModel(*closed);
    closed->KeepTexts({});
    closed->Refresh();
    Kept.Refresh();
    EXPECT_FALSE(Kept.KeptTextsMade());
    closed.reset();
    ASSERT_TRUE(TestSupport::WaitUntil([this] { return Kept.KeptTextsMade(); }));
    // A reload changes every row: the texts are made anew from the loop.
    ASSERT_TRUE(Patienten.LoadFromString(Patienten.SaveToString()));
    Kept.Refresh();
    EXPECT_FALSE(Kept.KeptTextsMade());
    ASSERT_TRUE(TestSupport::WaitUntil([this] { return Kept.KeptTextsMade(); }));
    ExpectEverySearchAndSortAsFresh();
}

// The event loop also makes room for rows to come: a row added after the
// page was made fits what is kept without a larger buffer (the first new row
// after a login would otherwise move every row's texts at once), and once
// most of the room is taken the loop makes more.
TEST_F(KeptTextsTest, LeaveRoomForRowsToCome)
{
    Kept.SetSort(3, SortDirectionAscending);
    Kept.Refresh();
    ASSERT_TRUE(TestSupport::WaitUntil([this] { return Kept.KeptTextsMade(); }));
    const qsizetype bytes = Kept.KeptTextsBytes();
    Patienten.Add()->SetNachname("Neumann");
    Kept.Refresh();
    EXPECT_EQ(Kept.KeptTextsBytes(), bytes);
    EXPECT_TRUE(Kept.KeptTextsMade());
    for (int i = 0; i < Patienten.Count() / 4; ++i)
        Patienten.Add()->SetNachname("Neu" + QByteArray::number(i));
    Kept.Refresh();
    EXPECT_FALSE(Kept.KeptTextsMade());
    ASSERT_TRUE(TestSupport::WaitUntil([this] { return Kept.KeptTextsMade(); }));
    const qsizetype more = Kept.KeptTextsBytes();
    Patienten.Add()->SetNachname("Neumann");
    Kept.Refresh();
    EXPECT_EQ(Kept.KeptTextsBytes(), more);
    ExpectEverySearchAndSortAsFresh();
}

// Texts made of another table's rows are made anew when that table changes:
// every row's, or (told which rows show which source rows) only those that
// show a source row that changed, was added or went. The event loop makes
// the index of what rows show a few rows at a time: after every refresh it
// has made that many rows of what is left (none, part of the index, all).
class KeptTextsSourcesTest : public ::testing::TestWithParam<std::tuple<bool, int>>
{
};

TEST_P(KeptTextsSourcesTest, AreMadeAnewAfterARowOfTheirSourceChanged)
{
    TPatienten jobs;
    TPatienten names;
    for (const char* name : {"Meier", "Zander", "Schmidt"}) {
        names.Add()->SetNachname(name);
        jobs.Add()->SetVorname(names.GetItem(names.Count() - 1)->ID());
    }
    jobs.Add()->SetVorname(names.GetItem(0)->ID());
    const auto nameOf = [&names](const TVisibleCollectionItem& Row) {
        const TPatient* p =
            static_cast<TPatient*>(names.ItemOfID(static_cast<const TPatient&>(Row).Vorname()));
        return p ? p->Nachname() : QByteArray();
    };
    TTableListModel model(&jobs);
    model.SetColumns({{QStringLiteral("Name"), {}, "Vorname"}});
    model.SetSearchFields(
        [&](const TVisibleCollectionItem& Row) { return QStringList{CodePage::AnsiToUnicode(nameOf(Row))}; });
    model.KeepTexts({&names});
    const bool toldWhichRows = std::get<0>(GetParam());
    const int slicedRows = std::get<1>(GetParam());
    if (toldWhichRows)
        model.SetShownSourceIDs([](const TVisibleCollectionItem& Row, TTableListModel::TShownIDs& IDs) {
            IDs.append(static_cast<const TPatient&>(Row).Vorname());
        });
    const auto found = [&](const char* Search) {
        model.SetSearchText(QString::fromLatin1(Search));
        model.Refresh();
        for (int i = 0; i < slicedRows && model.MakeKeptTexts(1); ++i) {
        }
        QByteArrayList listed;
        for (int r = 0; r < model.rowCount(); ++r)
            listed << nameOf(*model.RowObject(r));
        return listed;
    };
    EXPECT_EQ(found("zander"), QByteArrayList{"Zander"});
    EXPECT_EQ(found("meier"), (QByteArrayList{"Meier", "Meier"}));
    names.GetItem(1)->SetNachname("Zimmer");
    EXPECT_EQ(found("zander"), QByteArrayList{});
    EXPECT_EQ(found("zimmer"), QByteArrayList{"Zimmer"});
    names.GetItem(0)->SetNachname("Meyer");
    EXPECT_EQ(found("meier"), QByteArrayList{});
    EXPECT_EQ(found("meyer"), (QByteArrayList{"Meyer", "Meyer"}));
    // A source row gone: its jobs show no name; one added under a job's
    // identifier: the job shows it.
    const QByteArray schmidt = names.GetItem(2)->ID();
    names.Delete(2);
    EXPECT_EQ(found("schmidt"), QByteArrayList{});
    TPatient* again = names.Add();
    again->SetID(schmidt);
    again->SetNachname("Schmitt");
    EXPECT_EQ(found("schmitt"), QByteArrayList{"Schmitt"});
    // A source row put in front moves every other one; then more renames
    // than the source's log keeps, and the source sorted: every row of the
    // source is compared.
    names.Insert(0)->SetNachname("Vorne");
    names.GetItem(1)->SetNachname("Maier");
    EXPECT_EQ(found("maier"), (QByteArrayList{"Maier", "Maier"}));
    for (size_t i = 0; i < 3 * TSortableCollection::RowLogSize; ++i)
        names.GetItem(int(i % 3) + 1)->SetNachname("N" + QByteArray::number(qulonglong(i)));
    names.GetItem(2)->SetNachname("Zeller");
    EXPECT_EQ(found("zeller"), QByteArrayList{"Zeller"});
    names.GetItem(2)->SetNachname("Aal");
    names.Sort("Nachname");
    names.GetItem(0)->SetNachname("Aalen");
    EXPECT_EQ(found("aal"), QByteArrayList{"Aalen"});
    EXPECT_EQ(found("zeller"), QByteArrayList{});
    // Jobs that come to show another source row, and jobs put in front, taken
    // from between or added, several at once between two refreshes: renames
    // reach the jobs that show the row now, and no others.
    const auto asTheTable = [&](const char* Search) {
        QByteArrayList shown;
        for (int r = 0; r < jobs.Count(); ++r)
            if (const QByteArray name = nameOf(*jobs.GetItem(r)); name.toLower().contains(Search))
                shown << name;
        return shown;
    };
    TPatient* first = names.GetItem(0);
    TPatient* second = names.GetItem(1);
    first->SetNachname("Erster");
    second->SetNachname("Zweiter");
    jobs.GetItem(0)->SetVorname(first->ID());
    jobs.GetItem(1)->SetVorname(second->ID());
    EXPECT_EQ(found("erster"), asTheTable("erster"));
    EXPECT_EQ(found("zweiter"), asTheTable("zweiter"));
    jobs.GetItem(1)->SetVorname(first->ID());
    first->SetNachname("Erste");
    second->SetNachname("Zweite");
    for (const char* search : {"erste", "zweite"})
        EXPECT_EQ(found(search), asTheTable(search)) << search;
    jobs.Insert(0)->SetVorname(second->ID());
    jobs.Delete(2);
    jobs.Add()->SetVorname(first->ID());
    second->SetNachname("Zwo");
    first->SetNachname("Eins");
    for (const char* search : {"eins", "zwo"})
        EXPECT_EQ(found(search), asTheTable(search)) << search;
    jobs.Delete(0);
    first->SetNachname("Uno");
    for (const char* search : {"uno", "zwo", "eins"})
        EXPECT_EQ(found(search), asTheTable(search)) << search;
    EXPECT_GE(asTheTable("uno").size(), 2);
}

INSTANTIATE_TEST_SUITE_P(EveryRowOrTheRowsThatShowIt, KeptTextsSourcesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 2, 4, 6, 1000)));

// Rows put in front, taken out, changed to show another source row or added
// while the index is made a few rows at a time keep their places in it: once
// made, renames of the source reach the rows that show the row, and no others.
TEST(KeptTextsShownIndexTest, FollowsTheRowsThatMoveWhileItIsMade)
{
    TPatienten names;
    TPatienten jobs;
    for (int i = 0; i < 6; ++i)
        names.Add()->SetNachname("Name" + QByteArray::number(i));
    for (int i = 0; i < 60; ++i)
        jobs.Add()->SetVorname(names.GetItem(i % 6)->ID());
    const auto nameOf = [&names](const TVisibleCollectionItem& Row) {
        const TPatient* p =
            static_cast<TPatient*>(names.ItemOfID(static_cast<const TPatient&>(Row).Vorname()));
        return p ? p->Nachname() : QByteArray();
    };
    TTableListModel model(&jobs);
    model.SetSearchFields(
        [&](const TVisibleCollectionItem& Row) { return QStringList{CodePage::AnsiToUnicode(nameOf(Row))}; });
    model.KeepTexts({&names});
    model.SetShownSourceIDs([](const TVisibleCollectionItem& Row, TTableListModel::TShownIDs& IDs) {
        IDs.append(static_cast<const TPatient&>(Row).Vorname());
    });
    model.Refresh();
    const std::function<void(int)> changes[] = {
        [&](int I) { jobs.Insert(0)->SetVorname(names.GetItem(I % 6)->ID()); },
        [&](int I) { jobs.Delete(I % jobs.Count()); },
        [&](int I) { jobs.GetItem((7 * I) % jobs.Count())->SetVorname(names.GetItem((I + 1) % 6)->ID()); },
        [&](int I) { jobs.Add()->SetVorname(names.GetItem(I % 6)->ID()); },
        [&](int I) { jobs.Delete(jobs.Count() - 1 - I % 3); },
    };
    // A few rows filed, then a change of the jobs, round after round.
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < round % 7 && model.MakeKeptTexts(3); ++i) {
        }
        changes[round % std::size(changes)](round);
        model.Refresh();
    }
    while (model.MakeKeptTexts(1)) {
    }
    for (int n = 0; n < names.Count(); ++n) {
        const QByteArray renamed = "Umbenannt" + QByteArray::number(n);
        names.GetItem(n)->SetNachname(renamed);
        model.SetSearchText(QString::fromLatin1(renamed));
        model.Refresh();
        int shown = 0;
        for (int r = 0; r < jobs.Count(); ++r)
            shown += nameOf(*jobs.GetItem(r)) == renamed ? 1 : 0;
        EXPECT_EQ(model.rowCount(), shown) << renamed.data();
    }
}

// The index of what rows show is made from the event loop with the texts: the
// first change of a source after that looks at the rows that show the changed
// row and at the new one, not at every row.
TEST(KeptTextsShownIndexTest, IsMadeBeforeTheFirstChangeOfASource)
{
    TPatienten names;
    TPatienten jobs;
    for (int i = 0; i < 10; ++i)
        names.Add()->SetNachname("N" + QByteArray::number(i));
    for (int i = 0; i < 1000; ++i)
        jobs.Add()->SetVorname(names.GetItem(i % 10)->ID());
    TTableListModel model(&jobs);
    model.SetColumns({{QStringLiteral("Name"), {}, "Vorname"}});
    model.SetSearchFields([&names](const TVisibleCollectionItem& Row) {
        const TPatient* p =
            static_cast<TPatient*>(names.ItemOfID(static_cast<const TPatient&>(Row).Vorname()));
        return QStringList{p ? CodePage::AnsiToUnicode(p->Nachname()) : QString()};
    });
    model.KeepTexts({&names});
    int looks = 0;
    model.SetShownSourceIDs([&looks](const TVisibleCollectionItem& Row, TTableListModel::TShownIDs& IDs) {
        ++looks;
        IDs.append(static_cast<const TPatient&>(Row).Vorname());
    });
    model.Refresh();
    ASSERT_TRUE(TestSupport::WaitUntil([&model] { return model.KeptTextsMade(); }));
    EXPECT_EQ(looks, 1000);
    looks = 0;
    names.GetItem(3)->SetNachname("Neu");
    jobs.Add()->SetVorname(names.GetItem(3)->ID());
    model.SetSearchText(QStringLiteral("neu"));
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 101);
    EXPECT_LE(looks, 101);
}

// 8-bit fields folded straight from their bytes are kept as the same fields
// made texts first: every byte value alone, next to others, in a field longer
// than the piece folded at once, in rows longer than the writer gathers before
// it hands them on, split into pieces, next to text fields, and with a letter
// the code page does not have (no row kept then, whatever was handed on).
TEST(KeptFieldWriterTest, KeepsEveryByteAsTheTextOfItsLetter)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    QList<QByteArrayList> rows = {{},
                                  {""},
                                  {"", "Stra\xDF"
                                       "e"},
                                  {all},
                                  {all.mid(1), all.right(100) + all},
                                  // A byte the code page leaves undefined far into a long field.
                                  {QByteArray(300, 'a') + "\x81" + QByteArray(10, 'b')},
                                  // Rows longer folded than the writer gathers at once.
                                  {QByteArray(700, '\xDF')},
                                  {all + all + all, "x", all}};
    for (int b = 0; b < 256; ++b) {
        rows.append({QByteArray(1, char(b))});
        rows.append({"a" + QByteArray(1, char(b)) + "Z", QByteArray(1, char(255 - b)) + "\xDF\xFC"});
    }
    const auto count = int(rows.size());
    const auto textsOf = [&](int Row) {
        QStringList fields;
        for (const QByteArray& field : rows[Row])
            fields << CodePage::AnsiToUnicode(field);
        return fields;
    };
    // Fields written as bytes; every third row its first field in two pieces,
    // its second as text; with Foreign a field the code page cannot hold.
    const auto written = [&](bool Foreign) {
        TFoldedSearchTexts texts;
        texts.Build(count, [&](int Row, TFoldedSearchTexts::TFieldWriter& Out) {
            for (qsizetype f = 0; f < rows[Row].size(); ++f) {
                const QByteArray& field = rows[Row][f];
                if (Row % 3 == 0 && f == 0) {
                    Out.AppendAnsi(QByteArrayView(field).first(field.size() / 2));
                    Out.AppendAnsi(QByteArrayView(field).sliced(field.size() / 2));
                    Out.EndField();
                } else if (Row % 3 == 0) {
                    Out.TextField(CodePage::AnsiToUnicode(field));
                } else {
                    Out.AnsiField(field);
                }
            }
            if (Foreign)
                Out.TextField(u"\u0141");
        });
        return texts;
    };
    TFoldedSearchTexts reference;
    reference.Build(count, textsOf);
    const TFoldedSearchTexts bytes = written(false);
    TFoldedSearchTexts foreignReference;
    foreignReference.Build(count, [&](int Row) { return textsOf(Row) << QStringLiteral("\u0141"); });
    const TFoldedSearchTexts foreign = written(true);
    ASSERT_EQ(bytes.Count(), count);
    for (int row = 0; row < count; ++row) {
        EXPECT_EQ(bytes.KeptBytes(row), reference.KeptBytes(row)) << "row " << row;
        EXPECT_EQ(bytes.IsKept(row), reference.IsKept(row)) << "row " << row;
        EXPECT_EQ(foreign.KeptBytes(row), foreignReference.KeptBytes(row)) << "row " << row;
        EXPECT_FALSE(foreign.IsKept(row)) << "row " << row;
    }
}

} // namespace
