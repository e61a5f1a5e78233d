// Shortcut texts in German, the action factory with one key per window, and
// popup menus built from tables.
#include "client/ui/ActionUtils.h"
#include "client/ui/MenuManagerUtils.h"
#include "client/ui/ShortCutUtils.h"
#include "tests/client/ClientShots.h"

#include <QStyleOptionMenuItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShortCutUtils;
using ActionUtils::TReadyAction;

TEST(ShortCutTextTest, GermanTextsAreKeysAndBack)
{
    struct TCase
    {
        const char* Text;
        QKeyCombination Key;
        const char* Back;
    };
    const TCase cases[] = {
        {"Strg+N", Qt::CTRL | Qt::Key_N, "Strg+N"},
        {"Umsch+Strg+E", Qt::SHIFT | Qt::CTRL | Qt::Key_E, "Umsch+Strg+E"},
        {"Strg+Umsch+E", Qt::SHIFT | Qt::CTRL | Qt::Key_E, "Umsch+Strg+E"},
        {"Entf", QKeyCombination(Qt::Key_Delete), "Entf"},
        {"Strg+Entf", Qt::CTRL | Qt::Key_Delete, "Strg+Entf"},
        {"Esc", QKeyCombination(Qt::Key_Escape), "Esc"},
        {"Strg+Enter", Qt::CTRL | Qt::Key_Return, "Strg+Enter"},
        {"Strg+Alt+D", Qt::CTRL | Qt::ALT | Qt::Key_D, "Strg+Alt+D"},
        {"F5", QKeyCombination(Qt::Key_F5), "F5"},
        {"strg+x", Qt::CTRL | Qt::Key_X, "Strg+X"},
        {"Alt+Bild ab", Qt::ALT | Qt::Key_PageDown, "Alt+Bild ab"},
        {"Umsch+Strg+P", Qt::SHIFT | Qt::CTRL | Qt::Key_P, "Umsch+Strg+P"},
    };
    for (const TCase& c : cases) {
        const QKeySequence key = TextToShortCut(QString::fromUtf8(c.Text));
        EXPECT_EQ(key, QKeySequence(c.Key)) << c.Text;
        EXPECT_EQ(ShortCutToText(key), QString::fromUtf8(c.Back)) << c.Text;
    }
}

TEST(ShortCutTextTest, AnUnknownTextGivesNoShortcut)
{
    for (const char* text :
         {"", "Strg+", "Ctrl+N", "Hyper+N", "Strg+Foo", "F0", "F25", "F05", "+N", "Strg++N"})
        EXPECT_TRUE(TextToShortCut(QString::fromUtf8(text)).isEmpty()) << text;
    EXPECT_EQ(ShortCutToText(QKeySequence()), QString());
}

TEST(ShortCutTextTest, EveryDefaultTextIsAKeyThatReadsBackTheSame)
{
    const QStringList& texts = DefaultShortCuts();
    ASSERT_EQ(texts.size(), 31);
    for (const QString& text : texts) {
        const QKeySequence key = TextToShortCut(text);
        EXPECT_FALSE(key.isEmpty()) << text.toStdString();
        EXPECT_EQ(ShortCutToText(key), text);
    }
}

class ActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window.resize(300, 200);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Window.activateWindow();
    }

    QWidget Window;
};

TEST_F(ActionsTest, ReadyActionsHaveTheirNamesKeysAndBarFlags)
{
    struct TCase
    {
        TReadyAction Kind;
        const char* Name;
        const char* Key;
        bool Can;
        bool Default;
    };
    // Each in a window of its own: Esc is taken once per window.
    const TCase cases[] = {
        {TReadyAction::New, "actNew", "Strg+N", true, false},
        {TReadyAction::Delete, "actDelete", "Strg+Entf", true, false},
        {TReadyAction::Cancel, "actCancel", "Esc", true, false},
        {TReadyAction::Refresh, "actRefresh", "F5", true, true},
        {TReadyAction::Close, "actClose", "Esc", true, true},
        {TReadyAction::Copy, "actCopy", "", true, true},
        {TReadyAction::Open, "", "Strg+O", false, false},
        {TReadyAction::Export, "actExport", "Umsch+Strg+E", true, true},
        {TReadyAction::Color, "actColor", "Umsch+Strg+F", true, true},
    };
    for (const TCase& c : cases) {
        QWidget window;
        TActionEx* action =
            ActionUtils::CreateReadyAction(c.Kind, &window, {}, QStringLiteral("Neu"), {}, false);
        EXPECT_EQ(action->objectName(), QString::fromUtf8(c.Name));
        EXPECT_EQ(ShortCutToText(action->shortcut()), QString::fromUtf8(c.Key)) << c.Name;
        EXPECT_EQ(action->CanShowInBottomBar, c.Can) << c.Name;
        EXPECT_EQ(action->DefaultShowInBottomBar, c.Default) << c.Name;
        EXPECT_EQ(action->toolTip(), QStringLiteral("Neu")) << "an empty hint takes the caption";
        EXPECT_TRUE(window.actions().contains(action));
    }
    QWidget window;
    EXPECT_EQ(ActionUtils::CreateReadyAction(TReadyAction::Ansicht, &window, {})->text(),
              QStringLiteral("Ansicht"));
}

TEST_F(ActionsTest, AWindowHasOneQuickHelpAction)
{
    int asked = 0;
    TActionEx* help = ActionUtils::CreateQuickHelpAction(&Window, [&](TActionEx*) { ++asked; });
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->objectName(), QStringLiteral("actQuickHelp"));
    EXPECT_TRUE(help->text().isEmpty());
    EXPECT_EQ(help->toolTip(), QStringLiteral("Hilfe"));
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_FALSE(help->CanShowInBottomBar);
    EXPECT_EQ(ActionUtils::CreateQuickHelpAction(&Window, {}), help);
    help->trigger();
    EXPECT_EQ(asked, 1);

    // Another window gets its own, which goes with it.
    auto* other = new QWidget;
    TActionEx* second = ActionUtils::CreateQuickHelpAction(other, {});
    EXPECT_NE(second, help);
    delete other;
    EXPECT_EQ(ActionUtils::CreateQuickHelpAction(&Window, {}), help);
    EXPECT_EQ(ActionUtils::CreateQuickHelpAction(nullptr, {}), nullptr);
}

TEST_F(ActionsTest, EscClosesTheWindowThatOwnsTheCloseAction)
{
    int closed = 0;
    ActionUtils::CreateCloseAction(&Window, [&](TActionEx*) { ++closed; });
    QTest::keyClick(&Window, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

TEST_F(ActionsTest, AKeyIsRegisteredOncePerWindowAndTheFirstActionKeepsIt)
{
    int closed = 0;
    int cancelled = 0;
    auto* child = new QWidget(&Window);
    TActionEx* close = ActionUtils::CreateCloseAction(&Window, [&](TActionEx*) { ++closed; });
    TActionEx* cancel =
        ActionUtils::CreateReadyAction(TReadyAction::Cancel, child, [&](TActionEx*) { ++cancelled; });
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(cancel->shortcut().isEmpty());
    QTest::keyClick(&Window, Qt::Key_Escape);
    EXPECT_EQ(closed, 1) << "a shared key would run neither";
    EXPECT_EQ(cancelled, 0);

    // Another window has its own keys.
    QWidget other;
    EXPECT_EQ(ActionUtils::CreateReadyAction(TReadyAction::Cancel, &other, {})->shortcut(),
              QKeySequence(Qt::Key_Escape));
    // An unknown text leaves the action without key.
    EXPECT_TRUE(ActionUtils::CreateAction(&Window, QStringLiteral("X"), {}, QStringLiteral("Strg+Foo"), {},
                                          {}, {}, false, false)
                    ->shortcut()
                    .isEmpty());
}

TEST_F(ActionsTest, TheFreeHandlerRunsWhenTheActionGoes)
{
    QString freed;
    auto* action =
        ActionUtils::CreateAction(&Window, {}, {}, {}, {}, {}, QStringLiteral("actX"), false, false);
    action->OnFreeAction = [&](TActionEx* Action) { freed = Action->objectName(); };
    action->TmpEnabled = false;
    action->UpdateEnableState();
    EXPECT_FALSE(action->isEnabled());
    delete action;
    EXPECT_EQ(freed, QStringLiteral("actX"));
}

// Reads the text an entry is drawn with.
class TMenuProbe : public TPopupMenuEx
{
public:
    using TPopupMenuEx::TPopupMenuEx;
    QString DrawnText(const QAction* Action) const
    {
        QStyleOptionMenuItem option;
        initStyleOption(&option, Action);
        return option.text;
    }
};

TEST_F(ActionsTest, MenusFromTablesShowTheirKeysInGermanAndSeparatorsAsLines)
{
    int shown = 0;
    TActionEx* show = ActionUtils::CreateAction(
        &Window, QStringLiteral("Anzeigen"), {}, QStringLiteral("Strg+Enter"), {},
        [&](TActionEx*) { ++shown; }, QStringLiteral("actShow"), false, false);
    TActionEx* export_ =
        ActionUtils::CreateReadyAction(TReadyAction::Export, &Window, {}, QStringLiteral("Exportieren"));
    TActionEx* quit =
        ActionUtils::CreateAction(&Window, QStringLiteral("&Beenden"), {}, {}, {}, {}, {}, false, false);
    TMenuProbe menu;
    MenuManagerUtils::FillPopupMenu(&menu, {{show, {}},
                                            {export_, {}},
                                            {nullptr, QStringLiteral("-")},
                                            {nullptr, QStringLiteral("Nur Text")},
                                            {quit, {}}});
    const QList<QAction*> entries = menu.actions();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_FALSE(entries[3]->isEnabled()) << "a caption without action does nothing";
    EXPECT_EQ(menu.DrawnText(show), QStringLiteral("Anzeigen\tStrg+Enter"));
    EXPECT_EQ(menu.DrawnText(export_), QStringLiteral("Exportieren\tUmsch+Strg+E"));
    EXPECT_EQ(menu.DrawnText(quit), QStringLiteral("&Beenden"));

    TPopupMenuEx* more = MenuManagerUtils::CreateSubMenuItem(&menu, nullptr, QStringLiteral("Mehr"));
    QAction* deep =
        MenuManagerUtils::CreateDefaultPopupMenuItem(&menu, more, QStringLiteral("Farbe"), {}, 7, true, true);
    EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, QStringLiteral("beenden")), quit);
    EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, QStringLiteral("FARBE")), deep);
    EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, QStringLiteral("-")), nullptr);
    EXPECT_EQ(deep->data().toInt(), 7);
    EXPECT_TRUE(deep->isChecked());

    // Refilling replaces the entries; the menu's key still works in the window.
    MenuManagerUtils::FillPopupMenu(&menu, {{show, {}}});
    EXPECT_EQ(menu.actions().size(), 1);
    QTest::keyClick(&Window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);

    MenuManagerUtils::FillPopupMenu(&menu,
                                    {{show, {}}, {export_, {}}, {nullptr, QStringLiteral("-")}, {quit, {}}});
    menu.addMenu(more);
    menu.popup(Window.mapToGlobal(QPoint(10, 10)));
    ClientShots::Save(menu, QStringLiteral("tray-menu"));
    menu.close();
}

} // namespace
