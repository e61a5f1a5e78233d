// Shortcut texts in German, the action factory with one key per window, and
// popup menus built from tables.
#include "client/ui/ActionUtils.h"
#include "client/ui/ButtonsEx.h"
#include "client/ui/FormManagerUtils.h"
#include "client/ui/KeyboardUtils.h"
#include "client/ui/MenuManagerUtils.h"
#include "client/ui/ShortCutUtils.h"
#include "core/FileRegistryUtils.h"
#include "core/FolderDefs.h"
#include "core/LanguageUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/client/OwnIniStore.h"

#include <QCursor>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ShortCutUtils;
using ActionUtils::TReadyAction;

// Each row is parsed and then written back, so reader and writer are checked against each other.
// The text written back is one fixed form and need not equal the text that was read.
TEST(ShortCutTextTest, GermanTextsAreKeysAndBack)
{
    struct TCase
    {
        const char* Text;
        QKeyCombination Key;
        // The text expected from ShortCutToText. It differs from Text where the input used another
        // order or case: "Strg+Umsch+E" comes back as "Umsch+Strg+E" and "strg+x" as "Strg+X".
        const char* Back;
    };
    // Both orders of Umsch and Strg must give the same key, and "Enter" stands for Qt::Key_Return,
    // not for the keypad's Qt::Key_Enter. "Bild ab" shows that a key name may contain a blank.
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
    // The texts fail for different reasons: no text at all, a modifier without a key, an English
    // or unknown modifier, an unknown key name, function keys outside the accepted range or with a
    // leading zero, and an empty part before or between plus signs. A half-readable text must give
    // an empty sequence, not the part that could be read.
    for (const char* text :
         {"", "Strg+", "Ctrl+N", "Hyper+N", "Strg+Foo", "F0", "F25", "F05", "+N", "Strg++N"})
        EXPECT_TRUE(TextToShortCut(QString::fromUtf8(text)).isEmpty()) << text;
    // The way back from no key is an empty text, which lets the action tests below compare actions
    // without a key through the same call.
    EXPECT_EQ(ShortCutToText(QKeySequence()), QString());
}

TEST(ShortCutTextTest, EveryDefaultTextIsAKeyThatReadsBackTheSame)
{
    const QStringList& texts = DefaultShortCuts();
    // The count is fixed, so a default text added or dropped fails here until the number is
    // adapted.
    ASSERT_EQ(texts.size(), 31);
    for (const QString& text : texts) {
        const QKeySequence key = TextToShortCut(text);
        EXPECT_FALSE(key.isEmpty()) << text.toStdString();
        // The comparison is exact, so a default has to be written in the form ShortCutToText
        // gives. "Strg+Umsch+E" would be readable but fail here, because it comes back as
        // "Umsch+Strg+E".
        EXPECT_EQ(ShortCutToText(key), text);
    }
}

// Gives each test a window that is shown and active, because Qt runs an action's shortcut only
// when its window is active. Without that the simulated key clicks below would reach no action.
class ActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window.resize(300, 200);
        Window.show();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Window.activateWindow();
    }

    // Destroyed after the test body has returned, together with the children still in it. A
    // handler that runs on destruction must therefore not refer to locals of the test.
    QWidget Window;
};

// Checks what a kind of ready action brings along by itself. Caption and hint are the same in
// every row, so the differences come from the kind alone.
TEST_F(ActionsTest, ReadyActionsHaveTheirNamesKeysAndBarFlags)
{
    struct TCase
    {
        TReadyAction Kind;
        const char* Name;
        const char* Key;
        // Expected CanShowInBottomBar. The kinds here with an empty object name all have false,
        // and the ini store below keeps its entries under names.
        bool Can;
        // Expected DefaultShowInBottomBar, the state used as long as nothing has been stored.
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
        {TReadyAction::Background, "", "", false, false},
        {TReadyAction::FontTv, "", "", false, false},
        {TReadyAction::SwitchRowColor, "", "", false, false},
        {TReadyAction::FixedColumn, "", "", false, false},
        {TReadyAction::UserFields, "", "Strg+Alt+U", false, false},
        {TReadyAction::ShowIcons, "", "", false, false},
        {TReadyAction::ShowDocuments, "", "", false, false},
        {TReadyAction::ToggleWindowFormStyle, "", "Umsch+Strg+P", false, false},
        {TReadyAction::TVBackground, "", "", false, false},
    };
    for (const TCase& c : cases) {
        QWidget window;
        // The last argument is false in every row, and yet Refresh is expected to have
        // DefaultShowInBottomBar set. The two flags thus follow from the kind and not from this
        // argument.
        TActionEx* action =
            ActionUtils::CreateReadyAction(c.Kind, &window, {}, QStringLiteral("Neu"), {}, false);
        EXPECT_EQ(action->objectName(), QString::fromUtf8(c.Name));
        EXPECT_EQ(ShortCutToText(action->shortcut()), QString::fromUtf8(c.Key)) << c.Name;
        EXPECT_EQ(action->CanShowInBottomBar, c.Can) << c.Name;
        EXPECT_EQ(action->DefaultShowInBottomBar, c.Default) << c.Name;
        EXPECT_EQ(action->toolTip(), QStringLiteral("Neu")) << "an empty hint takes the caption";
        // Creating the action must also add it to the widget, since Qt listens for the shortcut of
        // an action only through the widgets it was added to.
        EXPECT_TRUE(window.actions().contains(action));
    }
    QWidget window;
    // Ansicht has a text of its own even when the caller gives no caption.
    EXPECT_EQ(ActionUtils::CreateReadyAction(TReadyAction::Ansicht, &window, {})->text(),
              QStringLiteral("Ansicht"));
}

// A word library whose active language reads "<Prefix><number>" for every word.
struct TWordLibrary
{
    // The words used by the tests do not come from this path but from the constructor, which adds
    // a language by hand.
    TLanguages Library{QStringLiteral("/nonexistent")};

    explicit TWordLibrary(const QString& Prefix)
    {
        TLanguage* language = Library.Add();
        // Words are appended in order, so the text shows its own index: word 289 with prefix "w"
        // reads "w289". The loop has to run past the highest index the tests use, which is 1103.
        for (int i = 0; i < 1200; ++i)
            language->WordItems().Add()->SetText(Prefix + QString::number(i));
        // Lookups go to the active language, so the new one has to be made active after it has
        // been filled.
        Library.SetActiveLanguageGUID(language->GUID());
    }
};

// Separates two moments at which a word can be read: when LocalisizeCaptions takes the words for
// later use, and when an action is created. Swapping the libraries between the calls shows which
// of the two applies to a kind.
TEST_F(ActionsTest, ReadyActionsTakeTheirWordsFromTheWordLibrary)
{
    // WordLibraries is shared by the whole program and will point at locals of this test, so it
    // must be put back before they go. Only EXPECT checks stand in between, since a failing ASSERT
    // would return early and leave dangling pointers behind.
    const std::array<TLanguages*, 4> saved = WordLibraries;
    // One prefix per library, so that a result tells its source: "w" is put in slot 1, "p" in slot
    // 2 and "r" in slot 3.
    TWordLibrary ui(QStringLiteral("w")), print(QStringLiteral("p")), report(QStringLiteral("r"));
    // A window each: the quick help is one per window.
    std::vector<std::unique_ptr<QWidget>> windows;
    // Returns the text and hint of a new action. The windows are collected in the vector and live
    // to the end of the test, so no action disappears while others are made.
    auto make = [&windows](TReadyAction Kind, const QString& Caption = {}) {
        windows.push_back(std::make_unique<QWidget>());
        TActionEx* action = ActionUtils::CreateReadyAction(Kind, windows.back().get(), {}, Caption);
        return std::pair<QString, QString>(action->text(), action->toolTip());
    };

    WordLibraries = {nullptr, &ui.Library, &print.Library, &report.Library};
    // The libraries are already in place here, but New reads only words that have been taken, so
    // its text is still empty.
    EXPECT_EQ(make(TReadyAction::New).first, QString()) << "no words before they are taken";
    ActionUtils::LocalisizeCaptions();
    // Slot 1 is emptied after the words were taken. What still reads "w…" below must come from the
    // taken words.
    WordLibraries[1] = nullptr;
    EXPECT_EQ(ActionUtils::CaptionWord(1017), QStringLiteral("w1017"))
        << "a standard action of other windows";
    struct TCase
    {
        TReadyAction Kind;
        const char* Caption; // given by the caller
        const char* Text;
        const char* Hint;
    };
    // The prefixes show that one action can mix sources: Print has its text from slot 1 and its
    // hint from slot 2, PrintReport has both from slot 3. In the second row the caller's caption
    // replaces the text only, and the hint stays "w289".
    const TCase taken[] = {
        {TReadyAction::New, "", "w289", "w289"},
        {TReadyAction::New, "Neu", "Neu", "w289"},
        {TReadyAction::Copy, "", "w512", "w1065"},
        {TReadyAction::Duplizieren, "", "w1102", "w1103"},
        {TReadyAction::Print, "", "w658", "p275"},
        {TReadyAction::PrintReport, "", "r105", "r106"},
        {TReadyAction::Ansicht, "", "Ansicht", "Ansicht"},
        // Read when the action is made: the library is gone now.
        {TReadyAction::FixedColumn, "", "", ""},
    };
    // The hint falls back to the caption only where no word was taken for it, as in the test
    // before. Here "Neu" keeps a hint different from its text.
    for (const TCase& c : taken) {
        const auto [text, hint] = make(c.Kind, QString::fromUtf8(c.Caption));
        EXPECT_EQ(text, QString::fromUtf8(c.Text)) << c.Text;
        EXPECT_EQ(hint, QString::fromUtf8(c.Hint)) << c.Text;
    }

    TWordLibrary later(QStringLiteral("x"));
    // A new library alone changes only the kinds that read when they are made: FixedColumn now
    // gives "x190" while New still gives "w289".
    WordLibraries = {nullptr, &later.Library, nullptr, nullptr};
    EXPECT_EQ(make(TReadyAction::New).first, QStringLiteral("w289")) << "taken words stay";
    EXPECT_EQ(make(TReadyAction::FixedColumn), std::pair(QStringLiteral("x190"), QStringLiteral("x191")));
    EXPECT_EQ(make(TReadyAction::QuickHelp).second, QStringLiteral("x760"));
    // Taking the words again replaces the earlier set as a whole. Slot 2 is empty this time, so
    // Print loses its hint "p275" and does not keep the old one.
    ActionUtils::LocalisizeCaptions();
    EXPECT_EQ(make(TReadyAction::Print), std::pair(QStringLiteral("x658"), QStringLiteral("x658")))
        << "without the print library the hint is the caption";

    // The taken words outlive the libraries, so restoring the array is not enough. Without this
    // call later tests would see captions such as "x289".
    ActionUtils::ClearCaptions();
    WordLibraries = saved;
    EXPECT_EQ(make(TReadyAction::New).first, QString());
    EXPECT_EQ(make(TReadyAction::QuickHelp).second, QStringLiteral("Hilfe"))
        << "the house text without library";
}

// The ini store reaches the flags by name: on an action without them it
// once read and wrote nothing.
TEST_F(ActionsTest, TheIniStoreKeepsWhichActionsShowInTheBottomBar)
{
    // Declared before the registry object, so it is destroyed after it and is there for the
    // registry's whole life.
    const TOwnIniStore ownStore;
    // The same text serves as caption and as object name. The two flags are passed on as whether
    // the action can show in the bar and whether it does by default.
    auto make = [&](const char* name, bool canShow, bool defaultShow) {
        auto* action = ActionUtils::CreateAction(&Window, QString::fromLatin1(name), {}, {}, {}, nullptr,
                                                 QString::fromLatin1(name), canShow, defaultShow);
        return action;
    };
    TActionEx* send = make("actSenden", true, true);
    TActionEx* print = make("actDrucken", true, false);
    // A contradictory pair on purpose: shown by default but not able to show. The first flag has
    // to win when the actions are read.
    TActionEx* internal = make("actIntern", false, true);

    TFileRegistry store(nullptr, true, false);
    // Nothing has been written yet, so this read has to fill ShowInBottomBar from the defaults.
    store.ReadBottomBarActions(&Window);
    EXPECT_TRUE(send->ShowInBottomBar) << "the default";
    EXPECT_FALSE(print->ShowInBottomBar);
    EXPECT_FALSE(internal->ShowInBottomBar) << "cannot show there";

    // Both values are turned against their defaults before writing. Otherwise the later read could
    // not be told from one that found nothing and used the defaults.
    send->ShowInBottomBar = false;
    print->ShowInBottomBar = true;
    store.WriteBottomBarActions(&Window);
    // An action that cannot show in the bar gets no key, so actIntern is missing from the list.
    EXPECT_EQ(store.IniFile()->Keys(QStringLiteral("Default")),
              QStringList({QStringLiteral("actSenden"), QStringLiteral("actDrucken")}));
    // The flags are changed again after writing, so that the second read has to overwrite them
    // with the stored values.
    send->ShowInBottomBar = true;
    print->ShowInBottomBar = false;
    store.ReadBottomBarActions(&Window);
    EXPECT_FALSE(send->ShowInBottomBar);
    EXPECT_TRUE(print->ShowInBottomBar);
}

TEST_F(ActionsTest, TheViewActionsKeepWhatTheyAreGiven)
{
    // Serves only as the object the background action refers to. The test compares its address and
    // nothing else.
    QWidget tree;
    TActionEx* style = nullptr;
    TActionEx* background = nullptr;
    int runs = 0;
    // The action is handed out twice, through the reference parameter and as the result, and both
    // have to be the same object.
    EXPECT_EQ(ActionUtils::CreateToggleWindowFormStyleActions(
                  &Window, style, Window.style()->standardIcon(QStyle::SP_TitleBarMaxButton),
                  [&](TActionEx*) { ++runs; }),
              style);
    ASSERT_NE(style, nullptr);
    EXPECT_FALSE(style->icon().isNull());
    // The key comes from the kind, as the caller gave none. The click proves that it is active in
    // the window and leads to the given handler.
    QTest::keyClick(&Window, Qt::Key_P, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    for (bool enabled : {false, true}) {
        QWidget window;
        EXPECT_EQ(ActionUtils::CreateTVBackgroundAction(&window, {}, background, &tree, enabled, {}),
                  background);
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->Reference, &tree);
        EXPECT_EQ(background->isEnabled(), enabled);
        EXPECT_FALSE(background->CanShowInBottomBar);
    }
    // C++ does not fix which of the two calls runs first. The check holds in either order, because
    // the later call has to return the action of the earlier one.
    EXPECT_EQ(ActionUtils::CreateReadyAction(TReadyAction::QuickHelp, &Window, {}),
              ActionUtils::CreateQuickHelpAction(&Window, {}))
        << "one quick help per window, however asked";

    TActionEx* gone = ActionUtils::CreateReadyAction(TReadyAction::Marked, &Window, {});
    // Takes the pointer by reference, deletes the action and sets the pointer to null, so that the
    // caller is not left with a dangling one.
    ActionUtils::FreeAndNilAction(gone);
    EXPECT_EQ(gone, nullptr);
    // No event loop runs in between, so an action merely marked for later deletion would still be
    // found here.
    EXPECT_EQ(Window.findChild<TActionEx*>(QStringLiteral("actMarked")), nullptr);
    // Freeing twice is allowed, because the first call has left the pointer null.
    ActionUtils::FreeAndNilAction(gone);

    // Checking an action that was not checkable keeps the mark.
    QAction plain;
    ActionUtils::SetActionChecked(&plain, true);
    EXPECT_TRUE(plain.isChecked());
    ActionUtils::SetActionChecked(&plain, false);
    EXPECT_FALSE(plain.isChecked());
    ActionUtils::SetActionChecked(nullptr, true);
}

// A window's menu bar: an action made for an entry's caption takes its place.
TEST_F(ActionsTest, AnActionTakesTheMenuEntryOfItsCaption)
{
    // A child of Window that lives on the stack. It is destroyed at the end of the test, before
    // Window, and leaves its parent then, so Window does not delete it a second time.
    QMenuBar bar(&Window);
    QMenu* file = MenuManagerUtils::CreateMainMenuItem(&bar, QStringLiteral("&Datei"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(MenuManagerUtils::CreateMainMenuItem(nullptr, QStringLiteral("Datei")), nullptr);
    QAction* open = file->addAction(QStringLiteral("Ö&ffnen"));
    QAction* save = file->addAction(QStringLiteral("&Speichern"));
    QAction* quit = file->addAction(QStringLiteral("Beenden"));
    int saved = 0;
    // The bar as last argument makes CreateAction look for an entry with the action's caption.
    // "speichern" matches "&Speichern", so neither case nor the mnemonic sign counts.
    TActionEx* action = ActionUtils::CreateAction(
        &Window, QStringLiteral("speichern"), {}, QStringLiteral("Strg+S"), {}, [&](TActionEx*) { ++saved; },
        QStringLiteral("actSave"), true, true, &bar);
    const QList<QAction*> entries = file->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], open);
    EXPECT_EQ(entries[1], action) << "in the place of the entry";
    EXPECT_EQ(entries[2], quit);
    // The replaced entry is compared by address only, so the check holds whether or not the object
    // still exists.
    EXPECT_FALSE(entries.contains(save));
    // Triggering through the menu's list shows that the entry is the action itself with its
    // handler, not a copy of its text.
    entries[1]->trigger();
    EXPECT_EQ(saved, 1);

    // No entry of that caption, no menu or no action: nothing changes.
    ActionUtils::SetMenuAction(&bar, QStringLiteral("Drucken"), action);
    ActionUtils::SetMenuAction(&bar, QStringLiteral("Datei"), action); // a menu, not an entry
    ActionUtils::SetMenuAction(nullptr, QStringLiteral("Beenden"), action);
    ActionUtils::SetMenuAction(&bar, QStringLiteral("Beenden"), nullptr);
    // The list was taken before the four calls, so this compares both the entries and their order.
    EXPECT_EQ(file->actions(), entries);
}

// The bottom bar's buttons are found by their action or its caption.
TEST_F(ActionsTest, BarButtonsAreFoundByTheirActions)
{
    QWidget form;
    form.resize(500, 300);
    // The last argument puts the action into the bar for now. Neu and Speichern get true and
    // Löschen false, which decides who has a button below.
    TActionEx* neu =
        ActionUtils::CreateReadyAction(TReadyAction::New, &form, {}, QStringLiteral("&Neu"), {}, true);
    TActionEx* save =
        ActionUtils::CreateReadyAction(TReadyAction::Save, &form, {}, QStringLiteral("Speichern"), {}, true);
    TActionEx* hidden =
        ActionUtils::CreateReadyAction(TReadyAction::Delete, &form, {}, QStringLiteral("Löschen"), {}, false);
    // All three actions are handed over, but a button is made only for those that are to show.
    FormManagerUtils::CreateFormControlCenterGroupBox(&form, {neu, save, hidden}, nullptr, nullptr, {}, true);
    // The same button has to be found by three functions. They differ in the type they return and
    // in which kinds of button they accept, as the tool button below shows.
    TBitBtnEx* neuButton = ActionUtils::GetActionBitBtnOverAction(&form, neu);
    ASSERT_NE(neuButton, nullptr);
    EXPECT_EQ(ActionUtils::ButtonAction(neuButton), neu);
    EXPECT_EQ(ActionUtils::ActionButtonOverAction(&form, neu), neuButton);
    EXPECT_EQ(ActionUtils::GetActionButtonOverAction(&form, neu), neuButton);
    // The search ignores case and drops the mnemonic sign on both sides: "NEU" finds "&Neu", and
    // "speicher&n" finds "Speichern".
    EXPECT_EQ(ActionUtils::ActionButtonOverCaption(&form, QStringLiteral("NEU")), neuButton);
    EXPECT_EQ(ActionUtils::ActionButtonOverCaption(&form, QStringLiteral("speicher&n")),
              ActionUtils::GetActionBitBtnOverAction(&form, save));
    EXPECT_EQ(ActionUtils::GetActionBitBtnOverAction(&form, hidden), nullptr) << "no button in the bar";
    EXPECT_EQ(ActionUtils::GetActionButtonOverAction(nullptr, neu), nullptr);
    EXPECT_EQ(ActionUtils::GetActionButtonOverAction(&form, nullptr), nullptr);

    // A tool button runs its default action; a plain button none.
    auto* tool = new QToolButton(&Window);
    // The action's caption is "Löschen", the same text as on the plain button made next. The
    // search goes by the action behind a button, so only the tool button may be found.
    tool->setDefaultAction(hidden);
    new QPushButton(QStringLiteral("Löschen"), &Window);
    // The lower-case "ö" in the middle shows that the comparison ignores case for the whole word,
    // umlauts included.
    EXPECT_EQ(ActionUtils::ActionButtonOverCaption(&Window, QStringLiteral("löschen")), tool);
    EXPECT_EQ(ActionUtils::GetActionBitBtnOverAction(&Window, hidden), nullptr)
        << "a tool button is no bar button";

    // A button outlives its action without pointing at it.
    delete save;
    // The button is still in the form but no longer has an action, so its caption finds nothing.
    // The next line shows that such a leftover does not disturb the search for others.
    EXPECT_EQ(ActionUtils::ActionButtonOverCaption(&form, QStringLiteral("Speichern")), nullptr);
    EXPECT_EQ(ActionUtils::ActionButtonOverCaption(&form, QStringLiteral("Neu")), neuButton);
}

TEST_F(ActionsTest, AWindowHasOneQuickHelpAction)
{
    int asked = 0;
    // The handler of the first call is the one that counts. The later call gets an empty handler
    // and returns the same action, which still reaches this one when triggered.
    TActionEx* help = ActionUtils::CreateQuickHelpAction(&Window, [&](TActionEx*) { ++asked; });
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->objectName(), QStringLiteral("actQuickHelp"));
    // Without a text the action shows just its icon, so the hint has to say what it does.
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
    // No key is passed here: Esc belongs to the close action itself.
    ActionUtils::CreateCloseAction(&Window, [&](TActionEx*) { ++closed; });
    QTest::keyClick(&Window, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

TEST_F(ActionsTest, AKeyIsRegisteredOncePerWindowAndTheFirstActionKeepsIt)
{
    int closed = 0;
    int cancelled = 0;
    // The child lies in the same window, and keys are counted per window and not per parent
    // widget. Its cancel action therefore competes with the close action for Esc.
    auto* child = new QWidget(&Window);
    // The order of the two creations decides the result, since the key goes to whoever asks first.
    TActionEx* close = ActionUtils::CreateCloseAction(&Window, [&](TActionEx*) { ++closed; });
    TActionEx* cancel =
        ActionUtils::CreateReadyAction(TReadyAction::Cancel, child, [&](TActionEx*) { ++cancelled; });
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::Key_Escape));
    // The later action is still created and usable by mouse or code, only without a key.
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
    // The handler reads the object name, so it has to run while the action is still intact and not
    // after its parts are gone.
    action->OnFreeAction = [&](TActionEx* Action) { freed = Action->objectName(); };
    action->TmpEnabled = false;
    // Carries the value of TmpEnabled over to the action's real enabled state.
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
    // initStyleOption is protected in QMenu, which is why a derived class is needed. It fills in
    // the text the style will paint, so the German key names can be checked without looking at
    // pixels.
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
    // Each row is an action and a caption. With an action the caption may stay empty; without one,
    // "-" makes a separator and any other text a disabled entry.
    MenuManagerUtils::FillPopupMenu(&menu, {{show, {}},
                                            {export_, {}},
                                            {nullptr, QStringLiteral("-")},
                                            {nullptr, QStringLiteral("Nur Text")},
                                            {quit, {}}});
    const QList<QAction*> entries = menu.actions();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_FALSE(entries[3]->isEnabled()) << "a caption without action does nothing";
    // The tab parts the caption from the key, and the style draws what follows it in a column of
    // its own.
    EXPECT_EQ(menu.DrawnText(show), QStringLiteral("Anzeigen\tStrg+Enter"));
    EXPECT_EQ(menu.DrawnText(export_), QStringLiteral("Exportieren\tUmsch+Strg+E"));
    // Without a key there is no tab either, and the mnemonic sign stays in for the style to
    // handle.
    EXPECT_EQ(menu.DrawnText(quit), QStringLiteral("&Beenden"));

    TPopupMenuEx* more = MenuManagerUtils::CreateSubMenuItem(&menu, nullptr, QStringLiteral("Mehr"));
    // The entry goes into the submenu. The 7 is kept as its data, where a handler can read it
    // back.
    QAction* deep =
        MenuManagerUtils::CreateDefaultPopupMenuItem(&menu, more, QStringLiteral("Farbe"), {}, 7, true, true);
    EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, QStringLiteral("beenden")), quit);
    // The search starts at the outer menu and goes down into the submenu. It ignores case, while
    // separators are not found by their "-".
    EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, QStringLiteral("FARBE")), deep);
    EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, QStringLiteral("-")), nullptr);
    EXPECT_EQ(deep->data().toInt(), 7);
    EXPECT_TRUE(deep->isChecked());

    // Refilling replaces the entries; the menu's key still works in the window.
    MenuManagerUtils::FillPopupMenu(&menu, {{show, {}}});
    // The entry of the submenu is taken out as well, but the submenu itself survives, as it is
    // added again further down.
    EXPECT_EQ(menu.actions().size(), 1);
    // The click goes to the window and not to the menu, which is not open. It works because the
    // action was added to the window when it was created, and Return is the key behind "Enter".
    QTest::keyClick(&Window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);

    MenuManagerUtils::FillPopupMenu(&menu,
                                    {{show, {}}, {export_, {}}, {nullptr, QStringLiteral("-")}, {quit, {}}});
    menu.addMenu(more);
    // popup returns at once, unlike exec, so the open menu can be captured before it is closed.
    menu.popup(Window.mapToGlobal(QPoint(10, 10)));
    ClientShots::Save(menu, QStringLiteral("tray-menu"));
    menu.close();
}

TEST_F(ActionsTest, TheExtraAndSymbolMenusHoldTheGivenActionsInTheirOrder)
{
    const auto captions = [](const QMenu* Menu) {
        QStringList texts;
        for (const QAction* action : Menu->actions())
            texts << action->text();
        return texts;
    };
    // Each call adds another action to Window, even for a caption used before. That is harmless
    // here because the actions are passed by pointer and never looked up.
    const auto make = [this](const char* Caption) {
        return ActionUtils::CreateAction(&Window, QString::fromUtf8(Caption), {}, {}, {}, {}, {}, false,
                                         false);
    };
    TActionEx* help = make("Hilfe");
    TActionEx* background = make("Hintergrund");
    TActionEx* font = make("Schrift");
    TActionEx* fixed = make("Feste Spalte");
    TPopupMenuEx menu;
    EXPECT_EQ(MenuManagerUtils::CreateExtraPopupMenuItems(nullptr, {}, help, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr),
              nullptr);
    // Null stands for an action the caller does not have. It is skipped without leaving a gap or
    // separator, so six places give four entries.
    TPopupMenuEx* extras =
        MenuManagerUtils::CreateExtraPopupMenuItems(&menu, Window.style()->standardIcon(QStyle::SP_FileIcon),
                                                    help, background, nullptr, font, nullptr, fixed);
    ASSERT_NE(extras, nullptr);
    EXPECT_EQ(menu.actions(), QList<QAction*>{extras->menuAction()});
    EXPECT_EQ(extras->title(), QStringLiteral("Extras"));
    EXPECT_FALSE(extras->icon().isNull());
    EXPECT_EQ(captions(extras), (QStringList{"Hilfe", "Hintergrund", "Schrift", "Feste Spalte"}));

    struct TCase
    {
        const char* Name;
        bool WithShowIcons;
        bool IconsShown;
        QStringList Entries;
        // Expected state of both the change and the remove action. It follows the check mark of
        // the show action, and without a show action both stay enabled.
        bool ChangeEnabled;
    };
    const TCase cases[] = {
        {"icons shown", true, true, {"Ändern", "Entfernen", "Exportieren", "Symbole zeigen"}, true},
        {"icons hidden", true, false, {"Ändern", "Entfernen", "Exportieren", "Symbole zeigen"}, false},
        {"without show action", false, false, {"Ändern", "Entfernen", "Exportieren"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TActionEx* change = make("Ändern");
        TActionEx* remove = make("Entfernen");
        TActionEx* show = c.WithShowIcons ? make("Symbole zeigen") : nullptr;
        if (show) {
            // The mark is set before the menu is built, because building it is what enables or
            // disables the two other actions.
            show->setCheckable(true);
            show->setChecked(c.IconsShown);
        }
        TPopupMenuEx popup;
        QMenu* parent = popup.addMenu(QStringLiteral("Ansicht"));
        // The export action is passed last but stands before the show action in the menu, as the
        // expected entries tell. The order of the arguments is not the order of the entries.
        TPopupMenuEx* symbols = MenuManagerUtils::CreateSymbolePopupMenuItems(&popup, parent, change, remove,
                                                                              show, make("Exportieren"));
        ASSERT_NE(symbols, nullptr);
        EXPECT_EQ(parent->actions(), QList<QAction*>{symbols->menuAction()}) << "under the parent entry";
        EXPECT_EQ(captions(symbols), c.Entries);
        EXPECT_EQ(change->isEnabled(), c.ChangeEnabled);
        EXPECT_EQ(remove->isEnabled(), c.ChangeEnabled);
    }
    EXPECT_EQ(MenuManagerUtils::CreateSymbolePopupMenuItems(nullptr, nullptr, help, help, help, help),
              nullptr);
}

TEST_F(ActionsTest, EntriesAreFoundEnabledAndCheckedByCaption)
{
    TPopupMenuEx menu;
    TActionEx* action =
        ActionUtils::CreateAction(&Window, QStringLiteral("Anzeigen"), {}, {}, {}, {}, {}, false, false);
    // Given an action, the function inserts that very action and ignores the caption.
    EXPECT_EQ(MenuManagerUtils::CreateMenuItem(&menu, action, QStringLiteral("egal")), action);
    QAction* none = MenuManagerUtils::CreateMenuItem(&menu, nullptr, QStringLiteral("&Ohne Aktion"));
    EXPECT_FALSE(none->isEnabled()) << "an entry without action does nothing";
    EXPECT_EQ(MenuManagerUtils::CreateMenuItem(nullptr, action, QStringLiteral("x")), nullptr);
    TPopupMenuEx* sub = MenuManagerUtils::CreateSubMenuItem(&menu, nullptr, QStringLiteral("&Mehr"));
    QAction* deep =
        MenuManagerUtils::CreateDefaultPopupMenuItem(&menu, sub, QStringLiteral("Tief"), {}, 0, true, false);
    // An empty entry for the caller to fill in. Unlike an entry made without action above, it has
    // no caption to be found by.
    QAction* manual = MenuManagerUtils::CreateManualMenuItem(&menu, nullptr);
    EXPECT_EQ(manual->parent(), &menu);
    EXPECT_TRUE(manual->text().isEmpty());
    // Here the parent is passed separately, so an entry can be made with no menu at all and still
    // have an owner.
    QAction* loose = MenuManagerUtils::CreateManualMenuItemEx(nullptr, &Window);
    EXPECT_EQ(loose->parent(), &Window);
    // The four are the action, the entry without action, the submenu and the manual entry. The
    // entry "Tief" counts for the submenu and the loose one for no menu.
    EXPECT_EQ(menu.actions().size(), 4);

    // One column per search function: Deep for the search through submenus, Top and Main for the
    // two that look at the top entries only.
    struct TCase
    {
        const char* Caption;
        QAction* Deep;
        QAction* Top;
        QAction* Main;
    };
    const TCase cases[] = {
        {"Anzeigen", action, action, action},
        {"anzeigen", action, action, nullptr}, // the main-menu search minds case
        {"Ohne Aktion", none, none, none},
        {"Tief", deep, nullptr, nullptr}, // top entries only
        {"Mehr", sub->menuAction(), sub->menuAction(), sub->menuAction()},
        {"Fehlt", nullptr, nullptr, nullptr},
    };
    for (const TCase& c : cases) {
        const QString caption = QString::fromUtf8(c.Caption);
        EXPECT_EQ(MenuManagerUtils::FindMenuItem(&menu, caption), c.Deep) << c.Caption;
        EXPECT_EQ(MenuManagerUtils::FindPopUpMenuItem(&menu, caption), c.Top) << c.Caption;
        EXPECT_EQ(MenuManagerUtils::FindMainMenuItem(&menu, caption), c.Main) << c.Caption;
    }

    // Finds entries in submenus too and ignores case, so "tief" reaches "Tief". A caption that is
    // not there, as two lines below, changes nothing.
    MenuManagerUtils::EnableMenu(&menu, QStringLiteral("tief"), false);
    EXPECT_FALSE(deep->isEnabled());
    MenuManagerUtils::EnableMenu(&menu, QStringLiteral("Fehlt"), false);
    MenuManagerUtils::SetPopupMenuChecked(&menu, QStringLiteral("Anzeigen"), true);
    EXPECT_TRUE(action->isChecked());
    MenuManagerUtils::SetPopupMenuChecked(&menu, QStringLiteral("Tief"), true);
    EXPECT_FALSE(deep->isChecked()) << "checks among the top entries only";

    QMenu* owned = new TPopupMenuEx;
    // QPointer turns null when its object is destroyed. It shows that the menu was really deleted
    // along with its entry, not just that the variable was cleared.
    QPointer<QAction> ownedEntry = owned->addAction(QStringLiteral("weg"));
    MenuManagerUtils::FreeAndNilPopupMenu(owned);
    EXPECT_EQ(owned, nullptr);
    EXPECT_TRUE(ownedEntry.isNull());
    MenuManagerUtils::FreeAndNilPopupMenu(owned);
}

TEST_F(ActionsTest, TheAddressMenuHasAnEntryAndASeparatorPerAddress)
{
    // Writes separators as "-", so that an entry with an empty text stays distinguishable from
    // one.
    const auto layout = [](const QMenu* Menu) {
        QStringList entries;
        for (const QAction* action : Menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return entries;
    };
    struct TCase
    {
        const char* Addresses;
        QStringList Entries;
    };
    // A separator follows each address, the last one included. The end of the list needs no
    // semicolon, and one standing there adds no entry. An empty part in the middle gives an empty
    // entry but no separator after it.
    const TCase cases[] = {
        {"127.0.0.1;192.168.1.20;", {"127.0.0.1", "-", "192.168.1.20", "-"}},
        {"127.0.0.1;", {"127.0.0.1", "-"}},
        {"127.0.0.1;;10.0.0.1", {"127.0.0.1", "-", "", "10.0.0.1", "-"}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        TPopupMenuEx menu;
        QStringList chosen;
        MenuManagerUtils::CreateIPAdressenPopupMenuItems(&menu, nullptr, QString::fromUtf8(c.Addresses),
                                                         [&](QAction* Entry) { chosen << Entry->text(); });
        EXPECT_EQ(layout(&menu), c.Entries) << c.Addresses;
        // The last row gives an empty menu, and constFirst must not be called on an empty list.
        if (!menu.actions().isEmpty()) {
            menu.actions().constFirst()->trigger();
            // Each row with entries starts with this address, so one expectation fits all of them.
            // The handler receives the chosen entry and reads the address from its text.
            EXPECT_EQ(chosen, QStringList{QStringLiteral("127.0.0.1")});
        }
    }

    MenuManagerUtils::CreateIPAdressenPopupMenuItems(nullptr, nullptr, QStringLiteral("127.0.0.1;"), {});
}

TEST_F(ActionsTest, TheKeyboardToldByItsModifiersAndThePointerMoved)
{
    // The native window exists because SetUp has shown the widget. Key events sent to it arrive as
    // they would from the window system.
    QWindow* window = Window.windowHandle();
    ASSERT_NE(window, nullptr);
    struct TCase
    {
        Qt::Key Key;
        Qt::KeyboardModifier Modifier;
    };
    const TCase cases[] = {{Qt::Key_Shift, Qt::ShiftModifier},
                           {Qt::Key_Control, Qt::ControlModifier},
                           {Qt::Key_Alt, Qt::AltModifier}};
    for (const TCase& c : cases) {
        // The modifier is passed along with the press and left out of the release, since the key
        // is told by the modifiers reported with the events.
        QTest::keyPress(window, c.Key, c.Modifier);
        EXPECT_TRUE(KeyboardUtils::IsKeyDown(c.Key)) << c.Key;
        // Checks one other modifier, so that an answer of true for whichever modifier is held
        // would fail: Control while Shift is down, otherwise Shift.
        EXPECT_FALSE(KeyboardUtils::IsKeyDown(c.Key == Qt::Key_Shift ? Qt::Key_Control : Qt::Key_Shift));
        QTest::keyRelease(window, c.Key, Qt::NoModifier);
        EXPECT_FALSE(KeyboardUtils::IsKeyDown(c.Key)) << c.Key;
    }
    // Other keys are told by an X display only, and offscreen there is none.
    EXPECT_FALSE(KeyboardUtils::IsKeyDown(Qt::Key_A));
    EXPECT_FALSE(KeyboardUtils::IsKeyDown(Qt::Key_F5));

    // Two different points, so the pointer has to move at least once and cannot pass by already
    // being there.
    for (const QPoint at : {QPoint(40, 30), QPoint(120, 80)}) {
        KeyboardUtils::MoveMouseTo(at.x(), at.y());
        EXPECT_EQ(QCursor::pos(), at);
    }
}

} // namespace
