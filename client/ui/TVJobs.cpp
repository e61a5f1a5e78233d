#include "client/ui/TVJobs.h"

#include "client/ui/ClipboardUtils.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

namespace TVJobs {

namespace {

void WidenColumn(QTreeView* Tree, int Column, int By)
{
    Tree->setColumnWidth(Column, qMax(0, Tree->columnWidth(Column) + By));
}

void ChangeFont(QTreeView* Tree, int PointsBy, bool ToggleBold)
{
    QFont font = Tree->font();
    if (PointsBy != 0 && font.pointSize() + PointsBy > 0)
        font.setPointSize(font.pointSize() + PointsBy);
    if (ToggleBold)
        font.setBold(!font.bold());
    Tree->setFont(font);
    Tree->header()->setFont(font);
}

class TTreeKeys : public QObject
{
public:
    TTreeKeys(QTreeView* Tree, TDragUpDownNode DragUpDownNode)
        : QObject(Tree), FTree(Tree), FDragUpDownNode(std::move(DragUpDownNode))
    {
        Tree->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        return Watched == FTree && Event->type() == QEvent::KeyPress &&
               HandleTreeKeyDown(FTree, static_cast<QKeyEvent*>(Event), FDragUpDownNode);
    }

private:
    QTreeView* FTree;
    TDragUpDownNode FDragUpDownNode;
};

} // namespace

bool HandleTreeKeyDown(QTreeView* Tree, QKeyEvent* Event, const TDragUpDownNode& DragUpDownNode)
{
    if (!Tree || !Event)
        return false;
    const Qt::KeyboardModifiers mods =
        Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool keypad = Event->modifiers() & Qt::KeypadModifier;
    const int key = Event->key();
    const QModelIndex current = Tree->currentIndex();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;

    if (mods == alt) {
        if (keypad && (key == Qt::Key_Asterisk || key == Qt::Key_Plus)) {
            Tree->expandAll();
            return true;
        }
        if (key == Qt::Key_7 || (keypad && key == Qt::Key_Slash)) {
            Tree->collapseAll();
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            const QModelIndex parent = current.parent();
            if (parent.isValid()) {
                const QModelIndex target =
                    key == Qt::Key_Left ? parent : parent.siblingAtRow(parent.row() + 1);
                if (target.isValid())
                    Tree->setCurrentIndex(target);
            }
            return true;
        }
    }
    if (mods == (ctrl | alt) && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (current.isValid() && DragUpDownNode)
            DragUpDownNode(Tree, current, key == Qt::Key_Up);
        return true;
    }
    if ((mods == ctrl || mods == (ctrl | shift)) && (key == Qt::Key_Right || key == Qt::Key_Left)) {
        if (!current.isValid())
            return false;
        const int by = key == Qt::Key_Right ? 2 : -2;
        if (mods == ctrl)
            WidenColumn(Tree, current.column(), by);
        else
            for (int column = 0; column < Tree->header()->count(); ++column)
                WidenColumn(Tree, column, by);
        return true;
    }
    if ((mods == ctrl && (key == Qt::Key_C || key == Qt::Key_Insert))) {
        if (current.isValid())
            ClipboardUtils::SetClipboardText(current.data().toString());
        return false;
    }
    if ((mods == ctrl && key == Qt::Key_V) || (mods == shift && key == Qt::Key_Insert)) {
        if (current.isValid() && (current.flags() & Qt::ItemIsEditable))
            Tree->model()->setData(current, ClipboardUtils::ClipboardText());
        return false;
    }
    if (mods == (shift | ctrl | alt)) {
        if (keypad && (key == Qt::Key_Plus || key == Qt::Key_Minus)) {
            ChangeFont(Tree, key == Qt::Key_Plus ? 1 : -1, false);
            return true;
        }
        if (key == Qt::Key_F) {
            ChangeFont(Tree, 0, true);
            return true;
        }
        if (key == Qt::Key_Right || key == Qt::Key_Left) {
            Tree->setIndentation(qMax(0, Tree->indentation() + (key == Qt::Key_Right ? 1 : -1)));
            return true;
        }
    }
    return false;
}

void InstallTreeKeys(QTreeView* Tree, TDragUpDownNode DragUpDownNode)
{
    if (Tree)
        new TTreeKeys(Tree, std::move(DragUpDownNode));
}

QColor AlternateRowColor(int Row)
{
    return Row % 2 ? QColor(255, 255, 240) : QColor(235, 252, 251);
}

void SetAlternateRowColors(QTreeView* Tree, bool On)
{
    if (!Tree)
        return;
    Tree->setAlternatingRowColors(On);
    if (On) {
        QPalette palette = Tree->palette();
        palette.setColor(QPalette::Base, AlternateRowColor(0));
        palette.setColor(QPalette::AlternateBase, AlternateRowColor(1));
        Tree->setPalette(palette);
    } else {
        Tree->setPalette(QPalette());
    }
}

} // namespace TVJobs
