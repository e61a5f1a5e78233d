// The protocol page: entries with type, time and text, the newest selected,
// and at most MaxRows rows, the oldest dropped first.
#include "client/views/ProtocolView.h"

#include "core/ProtocolUtils.h"
#include "platform/DateFormat.h"
#include "tests/client/ClientShots.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class ProtocolViewTest : public ::testing::Test
{
protected:
    void SetUp() override { ProtocolManager->ProtocolItems().Clear(); }
    void TearDown() override { ProtocolManager->ProtocolItems().Clear(); }

    static TProtocolItem* Entry(TProtocolType Type, const QString& Text)
    {
        return ProtocolManager->ProtocolItems().AddItem(Type, Text);
    }

    static QString Cell(const TProtocolView& View, int Row, int Column)
    {
        return View.Grid()->item(Row, Column)->text();
    }

    TClientParts Parts;
};

TEST_F(ProtocolViewTest, ShowsTheManagersEntriesWithTypeTimeAndTextTheNewestSelected)
{
    TProtocolItem* first = Entry(ptInfo, QStringLiteral("Importiere Tabelle Mandanten"));
    first->TimeStamp = *DateFormat::TryEncodeDate(2024, 3, 5) + *DateFormat::TryEncodeTime(14, 7, 9);
    Entry(ptError, QStringLiteral("Das Service-Passwort ist falsch!"));
    TProtocolView view(Parts);
    view.resize(900, 400);
    ASSERT_EQ(view.Grid()->rowCount(), 2);
    ASSERT_EQ(view.Grid()->columnCount(), 3);
    EXPECT_EQ(view.Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Typ"));
    EXPECT_EQ(view.Grid()->horizontalHeaderItem(1)->text(), QStringLiteral("Datum"));
    EXPECT_EQ(view.Grid()->horizontalHeaderItem(2)->text(), QStringLiteral("Text"));
    EXPECT_EQ(Cell(view, 0, 0), ProtocolUtils::ProtocolTypToString(ptInfo));
    EXPECT_EQ(Cell(view, 0, 1), QStringLiteral("14:07:09"));
    EXPECT_EQ(Cell(view, 0, 2), QStringLiteral("Importiere Tabelle Mandanten"));
    EXPECT_EQ(Cell(view, 1, 0), ProtocolUtils::ProtocolTypToString(ptError));
    EXPECT_EQ(view.Grid()->currentRow(), 1);

    view.AddItem(*Entry(ptWarning, QStringLiteral("neu")));
    EXPECT_EQ(view.Grid()->rowCount(), 3);
    EXPECT_EQ(view.Grid()->currentRow(), 2);
    EXPECT_EQ(Cell(view, 2, 2), QStringLiteral("neu"));
    ClientShots::Save(view, QStringLiteral("ProtocolView"));
}

// The 5001st entry used to clear the whole page; now the oldest row makes room,
// also when the operator sorted the grid so that the oldest is not on top.
TEST_F(ProtocolViewTest, BeyondTheCapTheOldestRowsGo)
{
    const int more = 3;
    for (int i = 0; i < TProtocolView::MaxRows + more; ++i)
        Entry(ptInfo, QStringLiteral("Eintrag %1").arg(i, 5, 10, QLatin1Char('0')));
    TProtocolView view(Parts);
    ASSERT_EQ(view.Grid()->rowCount(), TProtocolView::MaxRows);
    EXPECT_EQ(Cell(view, 0, 2), QStringLiteral("Eintrag %1").arg(more, 5, 10, QLatin1Char('0')));

    // Sorted by text, descending: the oldest shown row is now the last.
    view.Grid()->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    view.Grid()->sortItems(2, Qt::DescendingOrder);
    view.AddItem(*Entry(ptInfo, QStringLiteral("Eintrag neu")));
    ASSERT_EQ(view.Grid()->rowCount(), TProtocolView::MaxRows);
    QStringList texts;
    for (int row = 0; row < view.Grid()->rowCount(); ++row)
        texts << Cell(view, row, 2);
    EXPECT_FALSE(texts.contains(QStringLiteral("Eintrag %1").arg(more, 5, 10, QLatin1Char('0'))));
    EXPECT_TRUE(texts.contains(QStringLiteral("Eintrag %1").arg(more + 1, 5, 10, QLatin1Char('0'))));
    EXPECT_EQ(Cell(view, view.Grid()->currentRow(), 2), QStringLiteral("Eintrag neu"));
}

// A long entry (the note of a missing images folder, with its paths) used to
// be cut to one line of a fixed row at any width: its row grows to the
// wrapped text, also when the page gets narrower or the entry comes later.
TEST_F(ProtocolViewTest, ALongEntryIsShownWholeAtEveryWidth)
{
    const QString folder = QStringLiteral("/home/empfang/Programme/Quorvex/Images");
    const QString longText =
        QStringLiteral("TImageList... die Bilddatei ") + folder +
        QStringLiteral("/16x16/user_add.png fehlt: der Ordner \"Images\" gehört neben das "
                       "Programm (") +
        folder + QStringLiteral("); fehlende Symbole zeichnet das Programm selbst.");
    Entry(ptInfo, QStringLiteral("Importiere Tabelle Mandanten"));
    Entry(ptWarning, longText);
    TProtocolView view(Parts);
    view.resize(1300, 500);
    view.show();
    QTableWidget* grid = view.Grid();
    for (const int width : {1300, 900, 600}) {
        SCOPED_TRACE(width);
        view.resize(width, 500);
        QApplication::processEvents();
        if (width == 600)
            view.AddItem(*Entry(ptWarning, longText));
        for (int row = 0; row < grid->rowCount(); ++row) {
            // What the grid itself says the row's wrapped cells need.
            EXPECT_GE(grid->rowHeight(row), static_cast<QAbstractItemView*>(grid)->sizeHintForRow(row))
                << row;
            EXPECT_GE(grid->rowHeight(row), 28);
        }
        EXPECT_EQ(grid->rowHeight(0), 28) << "a short entry keeps its one line";
        EXPECT_GT(grid->rowHeight(1), 28);
    }
    ClientShots::Save(view, QStringLiteral("ProtocolView-long"));
}

} // namespace
