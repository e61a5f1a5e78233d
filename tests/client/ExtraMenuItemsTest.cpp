// The main window's "Ansicht" and "Export" actions: their keys, what they
// hand to the tree-view hooks, and the extra sub-menu that offers them.
#include "client/mainwindow/ExtraMenuItemsUtils.h"
#include "client/ui/ActionUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "tests/support/WaitSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Triggers the two actions in a real, active window and records what arrives at the tree-view
// hooks. Both hooks append to one call list, which a test reads to see which hook ran and with
// which sender, control and third argument. The menu tests have the manager build its sub-menu
// inside a menu of their own. Setup creates the handlers before it assigns the hooks, and teardown
// empties the hooks again.
class ExtraMenuItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EventHandlerUtils::CreateEventHandlers();
        EventHandler->OnExecuteTvAnsicht = [this](void* Sender, void* Tv, void* Zeitsprung) {
            Calls << Call{"Ansicht", Sender, Tv, Zeitsprung};
        };
        EventHandler->OnExecuteTvExport = [this](void* Sender, void* Tv) {
            Calls << Call{"Export", Sender, Tv, nullptr};
        };
        auto* layout = new QVBoxLayout(&Window);
        Edit = new QLineEdit(&Window);
        Tree = new QTreeView(&Window);
        layout->addWidget(Edit);
        layout->addWidget(Tree);
        Manager.CreateActions(&Window);
        Window.show();
        Window.activateWindow();
        // Keyboard focus needs an active window; a fatal failure here also keeps the test body
        // from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window, TestSupport::PatientMs));
    }

    // The lambdas capture this fixture, so the hooks are emptied before it is destroyed; decltype
    // gives an empty value without naming the hook's type.
    void TearDown() override
    {
        EventHandler->OnExecuteTvAnsicht = decltype(EventHandler->OnExecuteTvAnsicht){};
        EventHandler->OnExecuteTvExport = decltype(EventHandler->OnExecuteTvExport){};
    }

    struct Call
    {
        const char* Name;
        void* Sender;
        void* Tv;
        // Stays null for "Export", whose hook has no such argument.
        void* Zeitsprung;
    };

    QWidget Window;
    QLineEdit* Edit = nullptr;
    QTreeView* Tree = nullptr;
    TExtraMenuItemsManager Manager;
    QList<Call> Calls;
};

TEST_F(ExtraMenuItemsTest, TheActionsCarryTheirNamesAndExportItsKeys)
{
    ASSERT_NE(Manager.actAnsicht(), nullptr);
    ASSERT_NE(Manager.actExport(), nullptr);
    EXPECT_EQ(Manager.actAnsicht()->objectName(), QStringLiteral("actAnsicht"));
    EXPECT_EQ(Manager.actAnsicht()->text(), QStringLiteral("Ansicht"));
    EXPECT_EQ(Manager.actExport()->objectName(), QStringLiteral("actExport"));
    EXPECT_EQ(Manager.actExport()->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_E));
    EXPECT_TRUE(Window.actions().contains(Manager.actExport()));
}

TEST_F(ExtraMenuItemsTest, AnsichtHandsTheFocusedControlExportOnlyATree)
{
    QObject zeitsprung;
    QMenu menu;
    // The object given here comes back as the last argument of the "Ansicht" hook when the action
    // is triggered.
    Manager.CreateExtraPopupMenuItems(&menu, &zeitsprung);

    Edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Edit);
    Manager.actAnsicht()->trigger();
    Manager.actExport()->trigger();
    // Two triggers leave one call: with the line edit focused, "Export" finds no tree and reports
    // nothing.
    ASSERT_EQ(Calls.size(), 1);
    EXPECT_STREQ(Calls[0].Name, "Ansicht");
    EXPECT_EQ(Calls[0].Sender, &Manager);
    EXPECT_EQ(Calls[0].Tv, Edit);
    EXPECT_EQ(Calls[0].Zeitsprung, &zeitsprung);

    Tree->setFocus();
    // Without clearing, index 0 would still be the "Ansicht" call.
    Calls.clear();
    // The key of "Export" reaches it from anywhere in the window.
    QTest::keyClick(Tree, Qt::Key_E, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_EQ(Calls.size(), 1);
    EXPECT_STREQ(Calls[0].Name, "Export");
    EXPECT_EQ(Calls[0].Tv, Tree);
}

TEST_F(ExtraMenuItemsTest, TheSubMenuHoldsBothActionsBetweenSeparators)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Vorher"));
    QMenu* extras = Manager.CreateExtraPopupMenuItems(&menu, nullptr);
    ASSERT_NE(extras, nullptr);
    const QList<QAction*> entries = menu.actions();
    // One earlier entry, a separator, the sub-menu and a closing separator make 4.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->menu(), extras);
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Extras"));
    EXPECT_TRUE(entries[3]->isSeparator());
    ASSERT_EQ(extras->actions().size(), 2);
    EXPECT_EQ(extras->actions()[0]->text(), QStringLiteral("Ansicht"));
    EXPECT_EQ(extras->actions()[1]->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_E));

    // Without a menu to extend there is no sub-menu to return.
    EXPECT_EQ(Manager.CreateExtraPopupMenuItems(nullptr, nullptr), nullptr);
}

} // namespace
