#include "client/ui/ActionUtils.h"

#include "client/ui/ShortCutUtils.h"

#include <QStyle>
#include <QWidget>

#include <array>

TActionEx::TActionEx(QObject* Parent) : QAction(Parent) {}

TActionEx::~TActionEx()
{
    if (OnFreeAction)
        OnFreeAction(this);
}

void TActionEx::UpdateEnableState()
{
    setEnabled(TmpEnabled);
}

namespace ActionUtils {

namespace {

// Whether an action of Owner's window holds the key already.
bool KeyTaken(QWidget* Owner, const QKeySequence& Key)
{
    QWidget* window = Owner->window();
    QList<QAction*> actions = window->actions();
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->window() == window)
            actions += widget->actions();
    for (QAction* action : actions)
        if (action->shortcuts().contains(Key))
            return true;
    return false;
}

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
};

} // namespace

TActionEx* CreateAction(QWidget* Owner, const QString& Caption, const QString& Hint, const QString& ShortCut,
                        const QIcon& Icon, TExecute Execute, const QString& ActionName,
                        bool CanShowInBottomBar, bool DefaultShowInBottomBar)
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
    if (!key.isEmpty() && Owner && !KeyTaken(Owner, key))
        action->setShortcut(key);
    if (Owner)
        Owner->addAction(action);
    if (Execute)
        QObject::connect(action, &QAction::triggered, action, [action, Execute] { Execute(action); });
    return action;
}

const TReadyActionInfo& ReadyActionInfo(TReadyAction Kind)
{
    return ReadyActions[size_t(Kind)];
}

TActionEx* CreateReadyAction(TReadyAction Kind, QWidget* Owner, TExecute Execute, const QString& Caption,
                             const QString& Hint, bool DefaultShowInBottomBar, const QIcon& Icon)
{
    const TReadyActionInfo& info = ReadyActionInfo(Kind);
    const QString caption =
        Kind == TReadyAction::Ansicht && Caption.isEmpty() ? QStringLiteral("Ansicht") : Caption;
    const bool defaultShow = info.CallerDefault ? DefaultShowInBottomBar : info.CanShowInBottomBar;
    return CreateAction(Owner, caption, Hint.isEmpty() ? caption : Hint, QString::fromUtf8(info.ShortCut),
                        Icon, std::move(Execute), QString::fromUtf8(info.Name), info.CanShowInBottomBar,
                        defaultShow);
}

TActionEx* CreateCloseAction(QWidget* Owner, TExecute Execute)
{
    return CreateReadyAction(TReadyAction::Close, Owner, std::move(Execute));
}

TActionEx* CreateQuickHelpAction(QWidget* Owner, TExecute Execute)
{
    if (!Owner)
        return nullptr;
    // One per window: an action kept for the whole program would die with
    // the first window that asked for it.
    if (auto* existing =
            Owner->findChild<TActionEx*>(QStringLiteral("actQuickHelp"), Qt::FindDirectChildrenOnly))
        return existing;
    TActionEx* action = CreateAction(Owner, {}, QStringLiteral("Hilfe"), {},
                                     Owner->style()->standardIcon(QStyle::SP_DialogHelpButton),
                                     std::move(Execute), QStringLiteral("actQuickHelp"), false, false);
    return action;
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
    Action->setEnabled(Enabled);
    Action->setChecked(Checked);
}

} // namespace ActionUtils
