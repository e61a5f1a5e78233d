// The model a list shows a table through: filtered by the search, sorted by a
// column's property, and safe while its table is reloaded under a view.
#include "client/model/TableListModel.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/CodePage.h"

#include <QAbstractItemModelTester>
#include <QTableView>

#include <gtest/gtest.h>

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
    Model.SetColumns({{QStringLiteral("G"), QStringLiteral("Geschlecht"), "Geschlecht", Qt::AlignHCenter, 30}});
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

} // namespace
