#pragma once
// The client's actions: one factory for every action of a window and the
// ready-made actions with their fixed names and shortcuts (close on Esc,
// refresh on F5 ...). Shortcuts are German texts (ShortCutUtils).
//
// A key belongs to one action per window: Qt makes a key that two actions of
// one window share ambiguous, and then neither runs. The catalogue gives Esc
// to both closing and cancelling and "Strg+X" to the options, which Cut also
// uses; so the action created first in a window keeps its key and a later
// one with the same key gets none.
#include <QAction>
#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;
class TBitBtnEx;
class TImageList;

class TActionEx : public QAction
{
    Q_OBJECT
    // The ini store finds the bottom-bar flags by their property names.
    Q_PROPERTY(bool ShowInBottomBar MEMBER ShowInBottomBar)
    Q_PROPERTY(bool CanShowInBottomBar MEMBER CanShowInBottomBar)
    Q_PROPERTY(bool DefaultShowInBottomBar MEMBER DefaultShowInBottomBar)

public:
    explicit TActionEx(QObject* Parent);
    ~TActionEx() override;

    // Enabled := TmpEnabled.
    void UpdateEnableState();

    // The action's image in an image list: the index gives the action its
    // icon (none outside the list), and the buttons of the action follow.
    TImageList* Images = nullptr;
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Index);

    bool ShowInBottomBar = false;
    bool CanShowInBottomBar = false;
    bool DefaultShowInBottomBar = false;
    int Position = 0;
    int ExtraWidth = 0;
    QObject* Reference = nullptr;
    int Flag = 0;
    // 99 puts the action's button on the right of a dialog's bottom bar.
    int Tag = 0;
    bool TmpEnabled = false;
    // Called while the action is destroyed.
    std::function<void(TActionEx*)> OnFreeAction;

private:
    int FImageIndex = -1;
};

namespace ActionUtils {

using TExecute = std::function<void(TActionEx*)>;

// A new action owned by and added to Owner's window scope (Owner gets it with
// addAction, so its key works anywhere in Owner's window). An empty or
// unknown shortcut text gives no key; so does a key another action of the
// window holds already.
// With MainMenu (a menu bar or menu), its entry of that caption becomes the
// action (SetMenuAction).
TActionEx* CreateAction(QWidget* Owner, const QString& Caption, const QString& Hint, const QString& ShortCut,
                        const QIcon& Icon, TExecute Execute, const QString& ActionName,
                        bool CanShowInBottomBar, bool DefaultShowInBottomBar, QWidget* MainMenu = nullptr);

// The ready-made actions, by their fixed names and keys.
enum class TReadyAction {
    New,         // "actNew", "Strg+N"
    Edit,        // "actEdit", "Strg+E"
    Delete,      // "actDelete", "Strg+Entf"
    Save,        // "actSave", "Strg+S"
    Cancel,      // "actCancel", "Esc"
    Take,        // "actTake", "Strg+U"
    Refresh,     // "actRefresh", "F5"
    Close,       // "actClose", "Esc"
    Copy,        // "actCopy"
    Paste,       // "actPaste"
    Duplizieren, // "actDuplizieren", "Strg+Alt+D"
    Open,        // unnamed, "Strg+O"
    Options,     // unnamed, "Strg+X"
    Ansicht,     // "actAnsicht", caption "Ansicht"
    Import,      // "actImport", "Umsch+Strg+I"
    Export,      // "actExport", "Umsch+Strg+E"
    Print,       // "actPrint", "Strg+D"
    PrintReport, // "actPrintReport", "Umsch+Strg+D"
    Marked,      // "actMarked", "F6"
    Color,       // "actColor", "Umsch+Strg+F"
    // The view actions below are unnamed and never in a bottom bar.
    Background,
    FontTv,
    SwitchRowColor,
    FixedColumn,
    UserFields, // "Strg+Alt+U"
    ShowIcons,
    ShowDocuments,
    QuickHelp,             // "actQuickHelp", as CreateQuickHelpAction
    ToggleWindowFormStyle, // "Umsch+Strg+P"
    TVBackground,
};

struct TReadyActionInfo
{
    const char* Name;
    const char* ShortCut;
    bool CanShowInBottomBar;
    // The first six take the default flag from the caller.
    bool CallerDefault;
};
const TReadyActionInfo& ReadyActionInfo(TReadyAction Kind);

// A ready-made action. A caption or hint the caller leaves empty is the
// action's word from the word library: the words LocalisizeCaptions took, or,
// for the view actions from FixedColumn on, the word as the library holds it
// now. Without a word the hint is the caption.
TActionEx* CreateReadyAction(TReadyAction Kind, QWidget* Owner, TExecute Execute, const QString& Caption = {},
                             const QString& Hint = {}, bool DefaultShowInBottomBar = true,
                             const QIcon& Icon = {});

// Takes the caption and hint words of the ready-made actions (and of the
// standard actions of other windows, CaptionWord) from the word libraries:
// the interface library, and for the print hint and the report's texts the
// slots after it. A missing library gives empty words, so the callers' own
// texts stay in use.
void LocalisizeCaptions();
// Forgets the words again (at the end of the program).
void ClearCaptions();
// A word LocalisizeCaptions took from the interface library; empty before.
QString CaptionWord(int Number);
// The word numbers of a ready-made action's caption and hint (0 for none).
struct TReadyActionWords
{
    int Caption;
    int Hint;
    // The word-library slot the hint and caption come from.
    int Library;
    int HintLibrary;
    // Read from the library when the action is made, not by LocalisizeCaptions.
    bool AtCall;
};
const TReadyActionWords& ReadyActionWords(TReadyAction Kind);

// "actClose" on Esc: an editor's window closes on Esc.
TActionEx* CreateCloseAction(QWidget* Owner, TExecute Execute);

// The quick help of a window: "actQuickHelp", the hint "Hilfe", the style's
// help icon and no caption (its bottom-bar button is 20 wide). A window has
// one: asked again, the window's existing action is returned.
TActionEx* CreateQuickHelpAction(QWidget* Owner, TExecute Execute);

// Umsch+Strg+P with the given icon, also stored in Action.
TActionEx* CreateToggleWindowFormStyleActions(QWidget* Owner, TActionEx*& Action, const QIcon& Icon,
                                              TExecute Execute);
// The background action of a tree: the tree in Reference, enabled as given,
// also stored in Action.
TActionEx* CreateTVBackgroundAction(QWidget* Owner, TExecute Execute, TActionEx*& Action, QObject* Tree,
                                    bool Enabled, const QIcon& Icon);

// Enabled (and Checked) of an action that may be absent.
void RefreshAction(QAction* Action, bool Enabled);
void RefreshActionEx(QAction* Action, bool Enabled, bool Checked);
// Checked of an action that may be absent; checking makes it checkable.
void SetActionChecked(QAction* Action, bool Value);
// Deletes the action and clears the variable.
void FreeAndNilAction(TActionEx*& Action);

// The entry of MainMenu (a menu bar or menu, searched as FindMenuItem does)
// with that caption becomes the action, which then gives it caption, icon,
// key and state. Nothing without menu, entry or action.
void SetMenuAction(QWidget* MainMenu, const QString& Caption, QAction* Action);

// The action a button runs: a tool button's default action, or the one
// given with SetButtonAction; nullptr for none.
QAction* ButtonAction(const QAbstractButton* Button);
// Remembers the action a button runs (the bottom bar's buttons), until the
// action goes.
void SetButtonAction(QAbstractButton* Button, QAction* Action);
// The first button of Owner whose action has that caption (hotkey markers
// and case aside); nullptr for none.
QAbstractButton* ActionButtonOverCaption(const QWidget* Owner, const QString& Caption);
// The first button (push button of the bottom bar) of Owner that runs the
// action; nullptr for none and for a missing owner or action.
QAbstractButton* ActionButtonOverAction(const QWidget* Owner, const QAction* Action);
QAbstractButton* GetActionButtonOverAction(const QWidget* Owner, const QAction* Action);
TBitBtnEx* GetActionBitBtnOverAction(const QWidget* Owner, const QAction* Action);

} // namespace ActionUtils
