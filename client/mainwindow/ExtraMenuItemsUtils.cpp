/*
 * Builds two actions and a sub-menu that offers them, and passes their execution on to hooks of
 * the global event handler. CreateActions has to run before CreateExtraPopupMenuItems, which adds
 * only actions that exist. The object handed to the menu builder is remembered weakly and goes
 * along when the first action runs.
 */
#include "client/mainwindow/ExtraMenuItemsUtils.h"

#include "client/ui/ActionUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MenuManagerUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "core/LanguageUtils.h"
#include "messaging/EventHandlerUtils.h"

#include <QApplication>
#include <QTreeView>

TExtraMenuItemsManager::TExtraMenuItemsManager(QObject* Parent) : QObject(Parent) {}

TExtraMenuItemsManager::~TExtraMenuItemsManager() = default;

TActionEx* TExtraMenuItemsManager::actAnsicht() const
{
    return FactAnsicht;
}

TActionEx* TExtraMenuItemsManager::actExport() const
{
    return FactExport;
}

void TExtraMenuItemsManager::CreateActions(QWidget* Owner)
{
    if (!Owner)
        return;
    FactAnsicht = ActionUtils::CreateReadyAction(ActionUtils::TReadyAction::Ansicht, Owner,
                                                 [this](TActionEx*) { actAnsichtExecute(); });
    FactExport = ActionUtils::CreateReadyAction(ActionUtils::TReadyAction::Export, Owner,
                                                [this](TActionEx*) { actExportExecute(); });
}

void TExtraMenuItemsManager::actAnsichtExecute()
{
    // The focused widget may be null and is passed on as it is; FZeitsprung gives null once its
    // object has been destroyed.
    if (EventHandler)
        EventHandler->OnExecuteTvAnsicht(this, QApplication::focusWidget(), FZeitsprung.data());
}

void TExtraMenuItemsManager::actExportExecute()
{
    // The cast gives null for no focus as well as for another kind of widget, so either case ends
    // here.
    if (auto* tree = qobject_cast<QTreeView*>(QApplication::focusWidget()); tree && EventHandler)
        EventHandler->OnExecuteTvExport(this, tree);
}

QMenu* TExtraMenuItemsManager::CreateExtraPopupMenuItems(QMenu* Menu, QObject* Zeitsprung)
{
    if (!Menu)
        return nullptr;
    FZeitsprung = Zeitsprung;
    QString caption = LanguageUtils::Languages() ? LanguageUtils::Gw(203) : QString();
    // The library's error text counts as a missing word, so it never becomes the caption.
    if (caption.isEmpty() || caption == QLatin1String(LanguageErrorText))
        caption = QStringLiteral("Extras");
    Menu->addSeparator();
    TPopupMenuEx* extras = MenuManagerUtils::CreateSubMenuItem(Menu, nullptr, caption);
    if (const TImageList* images = MyControlsUtils::ImageList())
        extras->setIcon(images->Icon(QStringLiteral("bar")));
    // The weak pointers also skip an action that was destroyed since.
    for (TActionEx* action : {FactAnsicht.data(), FactExport.data()})
        if (action)
            MenuManagerUtils::CreatePopupMenuItem(Menu, extras, action, {});
    Menu->addSeparator();
    return extras;
}
