/*
 * Builds a popup menu whose entries carry their IDs as dynamic properties and reports clicks
 * through one signal. An entry with a sub-menu gets a child helper with its own menu, which is
 * emptied and refilled through SubMenuEntered before it shows. Clicks in it are passed up from
 * helper to helper, so a listener on the top one hears them from any depth.
 */
#include "client/ui/PopupHelperUtils.h"

#include "client/ui/FontsUtils.h"

namespace {

const char* const IDProperty = "quorvexID";
const char* const MenuIDProperty = "quorvexMenuID";
const char* const SubHelperProperty = "quorvexSubHelper";

} // namespace

TPopupHelper::TPopupHelper(QObject* Owner, int PopupWidth, TPopupHelper* ParentPopupHelper)
    : QObject(Owner), FParent(ParentPopupHelper), FPopupWidth(PopupWidth)
{
}

TPopupHelper::~TPopupHelper()
{
    delete FMenu;
}

// Starts an empty menu; actions returned for the previous one are invalid afterwards. Direct
// children are enough, since deleting a helper also destroys the helpers below it. The menu has no
// parent and must be deleted explicitly.
void TPopupHelper::CreatePopupForm()
{
    // The sub-menus of the old entries go with them.
    qDeleteAll(findChildren<TPopupHelper*>(Qt::FindDirectChildrenOnly));
    delete FMenu;
    FMenu = new TPopupMenuEx;
    FMenu->setFont(FontsUtils::MakeFont(QStringLiteral("Calibri"), 14));
    FMenu->setMinimumWidth(FPopupWidth);
}

// The text "-" adds a separator and returns nullptr, so the result needs a check before use.
QAction* TPopupHelper::CreateMenuItem(const QString& Text, const QByteArray& ID, const QByteArray& MenuID,
                                      const QIcon& Icon, bool HasSubMenu, bool Einruecken)
{
    if (!FMenu)
        CreatePopupForm();
    if (Text == QLatin1String("-")) {
        FMenu->addSeparator();
        return nullptr;
    }
    QAction* entry = FMenu->addAction(Icon, Text);
    entry->setProperty(IDProperty, ID);
    entry->setProperty(MenuIDProperty, MenuID);
    if (Einruecken)
        entry->setProperty(TPopupMenuEx::IndentProperty, IndentWidth);
    if (HasSubMenu) {
        auto* sub = new TPopupHelper(this, FPopupWidth, this);
        sub->FSubInfoItem = entry;
        sub->CreatePopupForm();
        entry->setMenu(sub->FMenu);
        entry->setProperty(SubHelperProperty, QVariant::fromValue<QObject*>(sub));
        // The sub-menu is filled each time it opens, as the user knows it then.
        connect(sub->FMenu, &QMenu::aboutToShow, this, [this, sub, entry] {
            // The receiver should add entries to sub and not call its CreatePopupForm(), which
            // would delete this menu while it is still emitting aboutToShow.
            sub->FMenu->clear();
            emit SubMenuEntered(this, sub, entry);
        });
        // Sender stays the helper in which the click happened while each level closes its own menu
        // and passes the signal on.
        connect(sub, &TPopupHelper::Clicked, this, [this](TPopupHelper* Sender, QAction* Entry) {
            if (FMenu)
                FMenu->close();
            emit Clicked(Sender, Entry);
        });
        // Returns before triggered is connected, so an entry that opens a sub-menu does not report
        // a click itself.
        return entry;
    }
    connect(entry, &QAction::triggered, this, [this, entry] { emit Clicked(this, entry); });
    return entry;
}

// popup() returns at once; the choice arrives later through Clicked.
void TPopupHelper::Show(const QPoint& GlobalPos)
{
    if (FMenu)
        FMenu->popup(GlobalPos);
}

TPopupHelper* TPopupHelper::SubPopupHelper(QAction* Entry) const
{
    return Entry ? qobject_cast<TPopupHelper*>(Entry->property(SubHelperProperty).value<QObject*>())
                 : nullptr;
}

QByteArray TPopupHelper::ID(const QAction* Entry)
{
    return Entry ? Entry->property(IDProperty).toByteArray() : QByteArray();
}

QByteArray TPopupHelper::MenuID(const QAction* Entry)
{
    return Entry ? Entry->property(MenuIDProperty).toByteArray() : QByteArray();
}

// An empty MenuID matches nothing, not even entries that have none. Case is ignored, so "Open"
// matches "OPEN". The parameter hides the function of the same name, hence the qualified call.
bool TPopupHelper::IsMenu(const QAction* Entry, const QByteArray& MenuID)
{
    return Entry && !MenuID.isEmpty() &&
           TPopupHelper::MenuID(Entry).compare(MenuID, Qt::CaseInsensitive) == 0;
}
