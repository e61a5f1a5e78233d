/*
 * Makes a window's actions and keeps the links between actions, menu entries and buttons. A
 * ready-made kind picks its row in two tables, one for name, key and bottom-bar flags and one for
 * word numbers, and CreateAction then builds the action from them. The words sit in one store
 * shared by the whole program: LocalisizeCaptions fills it from the libraries and has to run
 * before the ready-made actions that read it are created, while rows marked AtCall ask the library
 * directly. Buttons carry their action in a dynamic property, which the button searches at the end
 * read back.
 */
#include "client/ui/ActionUtils.h"

#include "client/ui/ButtonsEx.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MenuManagerUtils.h"
#include "client/ui/ShortCutUtils.h"
#include "core/LanguageUtils.h"

#include <QAbstractButton>
#include <QHash>
#include <QPair>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include <array>

TActionEx::TActionEx(QObject* Parent) : QAction(Parent) {}

TActionEx::~TActionEx()
{
    // The callback runs before the members and the QAction base are torn down, so it can still
    // read the action's fields. QObject's destroyed signal comes later, when only the QObject part
    // is left.
    if (OnFreeAction)
        OnFreeAction(this);
}

void TActionEx::UpdateEnableState()
{
    // TmpEnabled starts as false, so a call before anyone has set it disables the action.
    setEnabled(TmpEnabled);
}

void TActionEx::SetImageIndex(int Index)
{
    // The index is kept even without an image list. Assigning Images later does not load the icon
    // by itself; SetImageIndex has to be called again for that.
    FImageIndex = Index;
    if (Images)
        setIcon(Images->IconAt(Index));
    // The buttons follow the index even when the icon stays the same.
    emit changed();
}

namespace ActionUtils {

namespace {

// Whether an action of Owner's window holds the key already.
bool KeyTaken(QWidget* Owner, const QKeySequence& Key)
{
    // A widget without a parent is its own window. Owner should therefore already sit in its final
    // window when the action is made, or the keys of that window are not seen here.
    QWidget* window = Owner->window();
    QList<QAction*> actions = window->actions();
    // findChildren does not return the window itself, so its own actions were collected first. It
    // also descends into child dialogs, which are windows of their own; the test in the loop
    // leaves their actions out.
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->window() == window)
            actions += widget->actions();
    // All shortcuts of an action count, not just its first one.
    for (QAction* action : actions)
        if (action->shortcuts().contains(Key))
            return true;
    return false;
}

// The rows stand in the order of TReadyAction, whose value is the index: Refresh is 6 and so takes
// the seventh row, with F5. A new kind needs a row at the same place here and in ReadyWords. An
// empty name leaves the object name unset, an empty key text gives no key.
constexpr std::array ReadyActions{
    TReadyActionInfo{"actNew", "Strg+N", true, true},
    TReadyActionInfo{"actEdit", "Strg+E", true, true},
    TReadyActionInfo{"actDelete", "Strg+Entf", true, true},
    TReadyActionInfo{"actSave", "Strg+S", true, true},
    TReadyActionInfo{"actCancel", "Esc", true, true},
    TReadyActionInfo{"actTake", "Strg+U", true, true},
    TReadyActionInfo{"actRefresh", "F5", true, false},
    TReadyActionInfo{"actClose", "Esc", true, false},
    TReadyActionInfo{"actCopy", "", true, false},
    TReadyActionInfo{"actPaste", "", true, false},
    TReadyActionInfo{"actDuplizieren", "Strg+Alt+D", true, false},
    TReadyActionInfo{"", "Strg+O", false, false},
    TReadyActionInfo{"", "Strg+X", false, false},
    TReadyActionInfo{"actAnsicht", "", true, false},
    TReadyActionInfo{"actImport", "Umsch+Strg+I", true, false},
    TReadyActionInfo{"actExport", "Umsch+Strg+E", true, false},
    TReadyActionInfo{"actPrint", "Strg+D", true, false},
    TReadyActionInfo{"actPrintReport", "Umsch+Strg+D", true, false},
    TReadyActionInfo{"actMarked", "F6", true, false},
    TReadyActionInfo{"actColor", "Umsch+Strg+F", true, false},
    TReadyActionInfo{"", "", false, false},
    TReadyActionInfo{"", "", false, false},
    TReadyActionInfo{"", "", false, false},
    TReadyActionInfo{"", "", false, false},
    TReadyActionInfo{"", "Strg+Alt+U", false, false},
    TReadyActionInfo{"", "", false, false},
    TReadyActionInfo{"", "", false, false},
    TReadyActionInfo{"actQuickHelp", "", false, false},
    TReadyActionInfo{"", "Umsch+Strg+P", false, false},
    TReadyActionInfo{"", "", false, false},
};
// Checks the number of rows, not their order. It relies on TVBackground being the last kind, so a
// kind appended after it must be named here instead.
static_assert(ReadyActions.size() == size_t(TReadyAction::TVBackground) + 1);

// Slot 1 is the interface library; the print hint and the report's texts
// live in the two after it.
constexpr int Ui = 1;
// Each row holds caption number, hint number, caption slot, hint slot and AtCall, in the order of
// TReadyAction. Print, index 16, takes its caption from word 658 of slot 1 and its hint from word
// 275 of slot 2. From FixedColumn, index 23, AtCall is true.
constexpr std::array ReadyWords{
    TReadyActionWords{289, 289, Ui, Ui, false},   TReadyActionWords{233, 233, Ui, Ui, false},
    TReadyActionWords{293, 293, Ui, Ui, false},   TReadyActionWords{480, 480, Ui, Ui, false},
    TReadyActionWords{1015, 1015, Ui, Ui, false}, TReadyActionWords{1016, 1016, Ui, Ui, false},
    TReadyActionWords{708, 708, Ui, Ui, false},   TReadyActionWords{45, 45, Ui, Ui, false},
    TReadyActionWords{512, 1065, Ui, Ui, false},  TReadyActionWords{482, 1025, Ui, Ui, false},
    TReadyActionWords{1102, 1103, Ui, Ui, false}, TReadyActionWords{366, 366, Ui, Ui, false},
    TReadyActionWords{302, 663, Ui, Ui, false},   TReadyActionWords{0, 0, Ui, Ui, false},
    TReadyActionWords{481, 481, Ui, Ui, false},   TReadyActionWords{421, 421, Ui, Ui, false},
    TReadyActionWords{658, 275, Ui, 2, false},    TReadyActionWords{105, 106, 3, 3, false},
    TReadyActionWords{95, 95, Ui, Ui, false},     TReadyActionWords{96, 97, Ui, Ui, false},
    TReadyActionWords{1033, 1034, Ui, Ui, false}, TReadyActionWords{243, 455, Ui, Ui, false},
    TReadyActionWords{762, 763, Ui, Ui, false},   TReadyActionWords{190, 191, Ui, Ui, true},
    TReadyActionWords{188, 189, Ui, Ui, true},    TReadyActionWords{68, 137, Ui, Ui, true},
    TReadyActionWords{74, 587, Ui, Ui, true},     TReadyActionWords{0, 760, Ui, Ui, true},
    TReadyActionWords{186, 187, Ui, Ui, true},    TReadyActionWords{1033, 1034, Ui, Ui, true},
};
static_assert(ReadyWords.size() == ReadyActions.size());

// The standard actions of other windows (their bottom bars look for them).
constexpr std::array MoreCaptionWords{1017, 1018, 765,  1019, 1044, 1045, 1042, 1043,
                                      1026, 1027, 1032, 1020, 1022, 766,  1028};

// The words LocalisizeCaptions took, by library slot and number.
QHash<QPair<int, int>, QString>& Words()
{
    // Created at first use. Slot and number form the key together because the same number can
    // stand for different words in two libraries.
    static QHash<QPair<int, int>, QString> words;
    return words;
}

// The word as the library of that slot holds it now; empty without library.
QString LibraryWord(int Slot, int Number)
{
    // The slot's range is tested before the slot is used as an index. Number 0 means that no word
    // is assigned.
    if (Number <= 0 || Slot < 0 || Slot >= int(WordLibraries.size()) || !WordLibraries[size_t(Slot)])
        return {};
    return WordLibraries[size_t(Slot)]->Gw(Number);
}

// A number that was never taken gives an empty text, just as a missing library does, so callers
// need one test for both.
QString Word(int Slot, int Number, bool AtCall)
{
    return AtCall ? LibraryWord(Slot, Number) : Words().value({Slot, Number});
}

// The property of a button that holds the action it runs.
constexpr const char* ButtonActionProperty = "ButtonAction";

// Searches all descendants of Owner, not just direct children. Buttons without an action are
// skipped before Match is called, so a Match function may use its argument without a null test.
template <typename TButton>
TButton* ButtonOf(const QWidget* Owner, const std::function<bool(const QAction*)>& Match)
{
    if (!Owner)
        return nullptr;
    for (TButton* button : Owner->findChildren<TButton*>())
        if (const QAction* action = ButtonAction(button); action && Match(action))
            return button;
    return nullptr;
}

} // namespace

// Without Owner the action has no parent and gets no key, and the caller has to delete it. An
// empty Execute is allowed and leaves the action without a handler.
TActionEx* CreateAction(QWidget* Owner, const QString& Caption, const QString& Hint, const QString& ShortCut,
                        const QIcon& Icon, TExecute Execute, const QString& ActionName,
                        bool CanShowInBottomBar, bool DefaultShowInBottomBar, QWidget* MainMenu)
{
    auto* action = new TActionEx(Owner);
    if (!ActionName.isEmpty())
        action->setObjectName(ActionName);
    action->setText(Caption);
    action->setToolTip(Hint);
    action->setStatusTip(Hint);
    action->setIcon(Icon);
    action->setEnabled(true);
    action->CanShowInBottomBar = CanShowInBottomBar;
    action->DefaultShowInBottomBar = DefaultShowInBottomBar;
    const QKeySequence key = ShortCutUtils::TextToShortCut(ShortCut);
    // The key is tested before the action joins the window. The test happens once, at creation: a
    // key that becomes free later is not handed to an action that went without.
    if (!key.isEmpty() && Owner && !KeyTaken(Owner, key))
        action->setShortcut(key);
    if (Owner)
        Owner->addAction(action);
    // The action is the connection's context as well as its sender, so the handler and its
    // captured copy of Execute go when the action does.
    if (Execute)
        QObject::connect(action, &QAction::triggered, action, [action, Execute] { Execute(action); });
    SetMenuAction(MainMenu, Caption, action);
    return action;
}

const TReadyActionInfo& ReadyActionInfo(TReadyAction Kind)
{
    // There is no range test, so Kind must be one of the enumerators.
    return ReadyActions[size_t(Kind)];
}

const TReadyActionWords& ReadyActionWords(TReadyAction Kind)
{
    return ReadyWords[size_t(Kind)];
}

void LocalisizeCaptions()
{
    // Emptied first so that no word of an earlier library survives. Actions that already exist
    // keep their texts, since these were copied into them at creation.
    ClearCaptions();
    auto take = [](int Slot, int Number) {
        // A caption and hint with the same number, such as 289 for New, share one entry. A missing
        // library stores an empty word, which reads the same as no entry.
        if (Number > 0)
            Words().insert({Slot, Number}, LibraryWord(Slot, Number));
    };
    for (const TReadyActionWords& words : ReadyWords) {
        if (words.AtCall)
            continue;
        take(words.Library, words.Caption);
        take(words.HintLibrary, words.Hint);
    }
    for (int number : MoreCaptionWords)
        take(Ui, number);
}

void ClearCaptions()
{
    Words().clear();
}

QString CaptionWord(int Number)
{
    // Reads the store and not the library, so a number that LocalisizeCaptions does not take comes
    // back empty even if the library has it.
    return Words().value({Ui, Number});
}

TActionEx* CreateReadyAction(TReadyAction Kind, QWidget* Owner, TExecute Execute, const QString& Caption,
                             const QString& Hint, bool DefaultShowInBottomBar, const QIcon& Icon)
{
    const TReadyActionInfo& info = ReadyActionInfo(Kind);
    // Goes its own way because an existing action may be returned. A given caption or hint is then
    // written onto that existing action, while Icon and DefaultShowInBottomBar have no effect
    // here.
    if (Kind == TReadyAction::QuickHelp) {
        TActionEx* help = CreateQuickHelpAction(Owner, std::move(Execute));
        if (help && !Caption.isEmpty())
            help->setText(Caption);
        if (help && !Hint.isEmpty())
            help->setToolTip(Hint);
        return help;
    }
    const TReadyActionWords& words = ReadyActionWords(Kind);
    QString caption = Caption;
    if (caption.isEmpty())
        caption = Kind == TReadyAction::Ansicht ? QStringLiteral("Ansicht")
                                                : Word(words.Library, words.Caption, words.AtCall);
    QString hint = Hint;
    if (hint.isEmpty())
        hint = Kind == TReadyAction::Ansicht ? caption : Word(words.HintLibrary, words.Hint, words.AtCall);
    if (hint.isEmpty())
        hint = caption;
    // With DefaultShowInBottomBar false, Save gets false because its row leaves the choice to the
    // caller. Refresh still gets true and Open false, both copied from CanShowInBottomBar.
    const bool defaultShow = info.CallerDefault ? DefaultShowInBottomBar : info.CanShowInBottomBar;
    return CreateAction(Owner, caption, hint, QString::fromUtf8(info.ShortCut), Icon, std::move(Execute),
                        QString::fromUtf8(info.Name), info.CanShowInBottomBar, defaultShow);
}

TActionEx* CreateCloseAction(QWidget* Owner, TExecute Execute)
{
    return CreateReadyAction(TReadyAction::Close, Owner, std::move(Execute));
}

TActionEx* CreateQuickHelpAction(QWidget* Owner, TExecute Execute)
{
    // Owner is needed for the search and for its style. When an action is found, its handler stays
    // and the Execute passed in is dropped; the search covers Owner's direct children, so asking
    // with a nested widget does not find it.
    if (!Owner)
        return nullptr;
    // One per window: an action kept for the whole program would die with
    // the first window that asked for it.
    if (auto* existing =
            Owner->findChild<TActionEx*>(QStringLiteral("actQuickHelp"), Qt::FindDirectChildrenOnly))
        return existing;
    // The help word of the library when one is loaded, else the house text.
    const QString word = LibraryWord(Ui, ReadyActionWords(TReadyAction::QuickHelp).Hint);
    TActionEx* action = CreateAction(Owner, {}, word.isEmpty() ? QStringLiteral("Hilfe") : word, {},
                                     Owner->style()->standardIcon(QStyle::SP_DialogHelpButton),
                                     std::move(Execute), QStringLiteral("actQuickHelp"), false, false);
    return action;
}

TActionEx* CreateToggleWindowFormStyleActions(QWidget* Owner, TActionEx*& Action, const QIcon& Icon,
                                              TExecute Execute)
{
    // Owner owns the action; the caller's variable is a plain pointer that is not reset when Owner
    // deletes it.
    Action = CreateReadyAction(TReadyAction::ToggleWindowFormStyle, Owner, std::move(Execute), {}, {}, false,
                               Icon);
    return Action;
}

TActionEx* CreateTVBackgroundAction(QWidget* Owner, TExecute Execute, TActionEx*& Action, QObject* Tree,
                                    bool Enabled, const QIcon& Icon)
{
    Action = CreateReadyAction(TReadyAction::TVBackground, Owner, std::move(Execute), {}, {}, false, Icon);
    // Reference is a plain pointer as well: the action neither owns the tree nor notices its end.
    Action->Reference = Tree;
    Action->setEnabled(Enabled);
    return Action;
}

void RefreshAction(QAction* Action, bool Enabled)
{
    if (Action)
        Action->setEnabled(Enabled);
}

void RefreshActionEx(QAction* Action, bool Enabled, bool Checked)
{
    if (!Action)
        return;
    // Unlike SetActionChecked, this does not make the action checkable, so Checked shows only on
    // one that already is.
    Action->setEnabled(Enabled);
    Action->setChecked(Checked);
}

void SetActionChecked(QAction* Action, bool Value)
{
    if (!Action)
        return;
    // Qt keeps the checked state of checkable actions only.
    if (Value)
        Action->setCheckable(true);
    Action->setChecked(Value);
}

void FreeAndNilAction(TActionEx*& Action)
{
    // Deleting runs OnFreeAction while the caller's variable still points to the action; it is
    // cleared afterwards. A null pointer is accepted.
    delete Action;
    Action = nullptr;
}

void SetMenuAction(QWidget* MainMenu, const QString& Caption, QAction* Action)
{
    if (!MainMenu || !Action)
        return;
    QWidget* container = nullptr;
    QAction* entry = MenuManagerUtils::FindMenuItem(MainMenu, Caption, &container);
    // An entry that already is the action is left alone, so a repeated call changes nothing.
    if (!entry || entry == Action)
        return;
    // The entry stays with its menu (callers may hold it) but leaves its
    // place to the action.
    container->insertAction(entry, Action);
    // Removed last, because insertAction needs the entry in the container to find the place.
    // Removing does not delete it.
    container->removeAction(entry);
}

QAction* ButtonAction(const QAbstractButton* Button)
{
    if (!Button)
        return nullptr;
    // A tool button's default action wins over one given with SetButtonAction.
    if (const auto* tool = qobject_cast<const QToolButton*>(Button); tool && tool->defaultAction())
        return tool->defaultAction();
    return qobject_cast<QAction*>(Button->property(ButtonActionProperty).value<QObject*>());
}

void SetButtonAction(QAbstractButton* Button, QAction* Action)
{
    if (!Button)
        return;
    // Stored as QObject*, the type both readers ask for; another pointer type would not come back
    // from the property in the same way.
    Button->setProperty(ButtonActionProperty, QVariant::fromValue<QObject*>(Action));
    // The button is the context, so the connection ends if the button goes first. Inside the
    // handler the action is only compared, never used, as it is already being destroyed.
    if (Action)
        QObject::connect(Action, &QObject::destroyed, Button, [Button, Action] {
            // If the button was given action A and later B, the end of A must not clear B.
            if (Button->property(ButtonActionProperty).value<QObject*>() == Action)
                Button->setProperty(ButtonActionProperty, QVariant());
        });
}

QAbstractButton* ActionButtonOverCaption(const QWidget* Owner, const QString& Caption)
{
    // Hotkey markers are removed on both sides. The action's present text is compared, so a
    // renamed action is found under its new caption.
    const QString caption = MenuManagerUtils::DeleteHotkey(Caption);
    return ButtonOf<QAbstractButton>(Owner, [&](const QAction* Action) {
        return MenuManagerUtils::DeleteHotkey(Action->text()).compare(caption, Qt::CaseInsensitive) == 0;
    });
}

QAbstractButton* ActionButtonOverAction(const QWidget* Owner, const QAction* Action)
{
    if (!Action)
        return nullptr;
    return ButtonOf<QAbstractButton>(Owner, [Action](const QAction* Other) { return Other == Action; });
}

QAbstractButton* GetActionButtonOverAction(const QWidget* Owner, const QAction* Action)
{
    return ActionButtonOverAction(Owner, Action);
}

TBitBtnEx* GetActionBitBtnOverAction(const QWidget* Owner, const QAction* Action)
{
    if (!Action)
        return nullptr;
    // Looks at TBitBtnEx buttons alone and passes over other button types that run the same
    // action.
    return ButtonOf<TBitBtnEx>(Owner, [Action](const QAction* Other) { return Other == Action; });
}

} // namespace ActionUtils
