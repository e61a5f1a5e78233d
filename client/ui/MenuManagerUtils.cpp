#include "client/ui/MenuManagerUtils.h"

#include "client/ui/ShortCutUtils.h"

#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

// Qt measures the key column with its own key texts; an entry whose German
// text is wider is made wider by the difference, so no key text is cut.
class TMenuStyle : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
                           const QWidget* Widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
        if (Type != CT_MenuItem || !item)
            return size;
        if (const auto* menu = qobject_cast<const TPopupMenuEx*>(Widget)) {
            const QFontMetrics metrics(item->font);
            size.rwidth() +=
                qMax(0, menu->KeyColumnWidth(metrics, true) - menu->KeyColumnWidth(metrics, false));
        }
        return size;
    }
};

} // namespace

TPopupMenuEx::TPopupMenuEx(QWidget* Parent) : TPopupMenuEx(QString(), Parent) {}

TPopupMenuEx::TPopupMenuEx(const QString& Title, QWidget* Parent) : QMenu(Title, Parent)
{
    auto* style = new TMenuStyle;
    style->setParent(this);
    setStyle(style);
}

QString TPopupMenuEx::ShortCutText(const QAction* Action)
{
    return Action ? ShortCutUtils::ShortCutToText(Action->shortcut()) : QString();
}

void TPopupMenuEx::initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const
{
    QMenu::initStyleOption(Option, Action);
    // Qt appends its own key text after a tab; ours replaces it.
    if (Option->menuItemType == QStyleOptionMenuItem::Separator || Action->shortcut().isEmpty())
        return;
    const qsizetype tab = Option->text.indexOf(QLatin1Char('\t'));
    const QString caption = tab < 0 ? Option->text : Option->text.left(tab);
    Option->text = caption + QLatin1Char('\t') + ShortCutText(Action);
    Option->reservedShortcutWidth =
        qMax(Option->reservedShortcutWidth, KeyColumnWidth(QFontMetrics(Option->font), true));
}

int TPopupMenuEx::KeyColumnWidth(const QFontMetrics& Metrics, bool German) const
{
    int width = 0;
    for (const QAction* action : actions()) {
        if (action->isSeparator() || action->shortcut().isEmpty())
            continue;
        const QString text =
            German ? ShortCutText(action) : action->shortcut().toString(QKeySequence::NativeText);
        width = qMax(width, Metrics.horizontalAdvance(text));
    }
    return width;
}

namespace MenuManagerUtils {

QAction* CreatePopupMenuItem(QMenu* Menu, QMenu* Parent, QAction* Action, const QString& Caption)
{
    QMenu* target = Parent ? Parent : Menu;
    if (!target)
        return nullptr;
    if (Action) {
        if (!Caption.isEmpty() && Action->text().isEmpty())
            Action->setText(Caption);
        target->addAction(Action);
        return Action;
    }
    if (Caption == QLatin1String("-"))
        return target->addSeparator();
    QAction* entry = target->addAction(Caption);
    entry->setEnabled(false);
    return entry;
}

QAction* CreateDefaultPopupMenuItem(QMenu* Menu, QMenu* Parent, const QString& Caption,
                                    std::function<void(QAction*)> OnClick, int Tag, bool Enabled,
                                    bool Checked, const QIcon& Icon)
{
    QMenu* target = Parent ? Parent : Menu;
    if (!target)
        return nullptr;
    if (Caption == QLatin1String("-"))
        return target->addSeparator();
    QAction* entry = target->addAction(Icon, Caption);
    entry->setData(Tag);
    entry->setEnabled(Enabled);
    if (Checked) {
        entry->setCheckable(true);
        entry->setChecked(true);
    }
    if (OnClick)
        QObject::connect(entry, &QAction::triggered, entry, [entry, OnClick] { OnClick(entry); });
    return entry;
}

TPopupMenuEx* CreateSubMenuItem(QMenu* Menu, QMenu* Parent, const QString& Caption)
{
    QMenu* target = Parent ? Parent : Menu;
    if (!target)
        return nullptr;
    auto* sub = new TPopupMenuEx(Caption, target);
    target->addMenu(sub);
    return sub;
}

void FillPopupMenu(QMenu* Menu, const QList<TMenuEntry>& Entries)
{
    if (!Menu)
        return;
    Menu->clear();
    for (const TMenuEntry& entry : Entries)
        CreatePopupMenuItem(Menu, nullptr, entry.Action, entry.Caption);
}

QString DeleteHotkey(const QString& Caption)
{
    QString result;
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        if (Caption.at(i) == QLatin1Char('&')) {
            // "&&" stands for one "&".
            if (i + 1 < Caption.size() && Caption.at(i + 1) == QLatin1Char('&'))
                result += Caption.at(++i);
            continue;
        }
        result += Caption.at(i);
    }
    return result;
}

QAction* FindMenuItem(const QMenu* Menu, const QString& Caption)
{
    if (!Menu)
        return nullptr;
    for (QAction* action : Menu->actions()) {
        if (!action->isSeparator() &&
            DeleteHotkey(action->text()).compare(DeleteHotkey(Caption), Qt::CaseInsensitive) == 0)
            return action;
        if (QAction* found = FindMenuItem(action->menu(), Caption))
            return found;
    }
    return nullptr;
}

} // namespace MenuManagerUtils
