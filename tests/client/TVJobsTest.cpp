// The keyboard commands and row colours of tree lists.
#include "client/ui/TVJobs.h"
#include "client/ui/ClipboardUtils.h"
#include "tests/client/ClientShots.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace TVJobs;

namespace {

// Rows "Labor Nord" (children "Auftrag 1", "Auftrag 2") and "Labor Süd" (child
// "Auftrag 3"), two columns, the current cell "Auftrag 1".
class TVJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status")});
        auto* nord = new QStandardItem(QStringLiteral("Labor Nord"));
        nord->appendRow(
            {new QStandardItem(QStringLiteral("Auftrag 1")), new QStandardItem(QStringLiteral("offen"))});
        nord->appendRow(
            {new QStandardItem(QStringLiteral("Auftrag 2")), new QStandardItem(QStringLiteral("fertig"))});
        auto* sued = new QStandardItem(QStringLiteral("Labor Süd"));
        sued->appendRow(
            {new QStandardItem(QStringLiteral("Auftrag 3")), new QStandardItem(QStringLiteral("offen"))});
        Model.appendRow({nord, new QStandardItem});
        Model.appendRow({sued, new QStandardItem});
        Tree.setModel(&Model);
        Tree.header()->setStretchLastSection(false);
        Tree.resize(320, 200);
        Tree.setColumnWidth(0, 150);
        Tree.setColumnWidth(1, 100);
        Tree.expandAll();
        Tree.setCurrentIndex(Model.index(0, 0, Model.index(0, 0)));
    }

    bool Press(int Key, Qt::KeyboardModifiers Mods)
    {
        QKeyEvent event(QEvent::KeyPress, Key, Mods);
        return HandleTreeKeyDown(&Tree, &event, [this](QTreeView*, const QModelIndex& Row, bool Up) {
            Dragged.append(Row.data().toString() +
                           (Up ? QStringLiteral(" hoch") : QStringLiteral(" runter")));
        });
    }
    QString Current() const { return Tree.currentIndex().data().toString(); }

    QStandardItemModel Model;
    QTreeView Tree;
    QStringList Dragged;
};

constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier, Shift = Qt::ShiftModifier,
                                Pad = Qt::KeypadModifier;

TEST_F(TVJobsTest, MovesAndFolds)
{
    EXPECT_TRUE(Press(Qt::Key_Right, Alt));
    EXPECT_EQ(Current(), QStringLiteral("Labor Süd"));
    Tree.setCurrentIndex(Model.index(0, 0, Model.index(1, 0)));
    EXPECT_TRUE(Press(Qt::Key_Left, Alt));
    EXPECT_EQ(Current(), QStringLiteral("Labor Süd"));
    // On the top level there is no parent: nothing moves, the key is used up.
    EXPECT_TRUE(Press(Qt::Key_Right, Alt));
    EXPECT_EQ(Current(), QStringLiteral("Labor Süd"));

    EXPECT_TRUE(Press(Qt::Key_7, Alt));
    EXPECT_FALSE(Tree.isExpanded(Model.index(0, 0)));
    EXPECT_TRUE(Press(Qt::Key_Asterisk, Alt | Pad));
    EXPECT_TRUE(Tree.isExpanded(Model.index(1, 0)));
    // The plain "+" is no command.
    EXPECT_FALSE(Press(Qt::Key_Plus, Alt));

    EXPECT_TRUE(Press(Qt::Key_Up, Ctrl | Alt));
    EXPECT_EQ(Dragged, QStringList{QStringLiteral("Labor Süd hoch")});
}

TEST_F(TVJobsTest, WidthsFontAndIndent)
{
    Tree.setCurrentIndex(Model.index(0, 1, Model.index(0, 0)));
    EXPECT_TRUE(Press(Qt::Key_Right, Ctrl));
    EXPECT_EQ(Tree.columnWidth(1), 102);
    EXPECT_EQ(Tree.columnWidth(0), 150);
    EXPECT_TRUE(Press(Qt::Key_Left, Ctrl | Shift));
    EXPECT_EQ(Tree.columnWidth(0), 148);
    EXPECT_EQ(Tree.columnWidth(1), 100);

    const int points = Tree.font().pointSize();
    EXPECT_TRUE(Press(Qt::Key_Plus, Shift | Ctrl | Alt | Pad));
    EXPECT_EQ(Tree.font().pointSize(), points + 1);
    EXPECT_EQ(Tree.header()->font().pointSize(), points + 1);
    EXPECT_TRUE(Press(Qt::Key_F, Shift | Ctrl | Alt));
    EXPECT_TRUE(Tree.font().bold());
    const int indent = Tree.indentation();
    EXPECT_TRUE(Press(Qt::Key_Right, Shift | Ctrl | Alt));
    EXPECT_EQ(Tree.indentation(), indent + 1);

    Tree.setCurrentIndex(QModelIndex());
    EXPECT_FALSE(Press(Qt::Key_Right, Ctrl));
}

TEST_F(TVJobsTest, CopyAndPasteACell)
{
    EXPECT_FALSE(Press(Qt::Key_C, Ctrl));
    EXPECT_EQ(ClipboardUtils::ClipboardText(), QStringLiteral("Auftrag 1"));
    ClipboardUtils::SetClipboardText(QStringLiteral("Auftrag 9"));
    EXPECT_FALSE(Press(Qt::Key_Insert, Shift));
    EXPECT_EQ(Current(), QStringLiteral("Auftrag 9"));
    Model.itemFromIndex(Tree.currentIndex())->setEditable(false);
    ClipboardUtils::SetClipboardText(QStringLiteral("nicht"));
    EXPECT_FALSE(Press(Qt::Key_V, Ctrl));
    EXPECT_EQ(Current(), QStringLiteral("Auftrag 9"));
}

TEST_F(TVJobsTest, InstalledKeysAndRowColours)
{
    InstallTreeKeys(&Tree);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_7, Alt);
    QCoreApplication::sendEvent(&Tree, &event);
    EXPECT_FALSE(Tree.isExpanded(Model.index(0, 0)));
    Tree.expandAll();

    EXPECT_EQ(AlternateRowColor(1), QColor(255, 255, 240));
    EXPECT_EQ(AlternateRowColor(2), QColor(235, 252, 251));
    SetAlternateRowColors(&Tree, true);
    EXPECT_TRUE(Tree.alternatingRowColors());
    ClientShots::Save(Tree, QStringLiteral("tree-alternate-rows"));
}

} // namespace
