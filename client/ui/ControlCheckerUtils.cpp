/*
 * Moves the keyboard focus among a form's inputs and, apart from that, writes a widget tree to a
 * text file at intervals. TabInScreenOrder sets Qt's focus chain and DoTabKey walks that same
 * chain, so the Tab order is whatever was last put into it; IsInput decides for both what an input
 * is. In TControlChecker the timer calls SaveList, which describes the tree anew through
 * GetControlsCount and Walk and then writes FList out.
 */
#include "client/ui/ControlCheckerUtils.h"

#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "core/ApplicationUtils.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QTimer>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace ControlCheckerUtils {

bool IsInput(const QWidget* W)
{
    // A switch is a check box in another look: the keyboard reaches it too.
    return qobject_cast<const QLineEdit*>(W) || qobject_cast<const QTextEdit*>(W) ||
           qobject_cast<const QPlainTextEdit*>(W) || qobject_cast<const QCheckBox*>(W) ||
           qobject_cast<const TSwitch*>(W);
}

namespace {

bool CanTake(const QWidget* W, const QWidget* Form)
{
    // isVisibleTo leaves the form's own visibility aside, so inputs also qualify while the form
    // itself is not on the screen.
    return IsInput(W) && Form->isAncestorOf(W) && W->isVisibleTo(Form) && W->isEnabled() &&
           W->focusPolicy() != Qt::NoFocus;
}

} // namespace

bool DoTabKey(QWidget* Form, bool Control, bool Shift, bool /*Alt*/)
{
    if (!Form || (Control && Shift))
        return false;
    const bool backwards = Control || Shift;
    QWidget* active = Form->focusWidget();
    if (!active || !Form->isAncestorOf(active))
        return false;
    // The inputs in focus-chain order; the chain is a ring, walked once.
    QList<QWidget*> inputs;
    int at = -1;
    for (QWidget* w = Form->nextInFocusChain(); w && w != Form; w = w->nextInFocusChain()) {
        if (w == active)
            at = int(inputs.size());
        // The focused widget joins the list even when CanTake refuses it, so that it has a
        // position to step from. With A focused, B hidden and C usable the list is A, C; at is 0
        // and Tab goes to index 1, which is C.
        if (w == active || CanTake(w, Form))
            inputs.append(w);
    }
    if (at < 0)
        return false;
    const int target = backwards ? at - 1 : at + 1;
    if (target < 0 || target >= inputs.size())
        return false;
    inputs[target]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

void TabInScreenOrder(QWidget* Root)
{
    if (!Root)
        return;
    struct TPlaced
    {
        QWidget* Widget;
        QRect Place;
    };
    QList<TPlaced> inputs;
    // Hidden and disabled inputs are ordered too, so they already have their place when they are
    // shown or enabled later; DoTabKey skips them until then.
    for (QWidget* w : Root->findChildren<QWidget*>())
        if (IsInput(w) && w->focusPolicy() != Qt::NoFocus)
            inputs.append({w, QRect(w->mapTo(Root, QPoint(0, 0)), w->size())});
    // The row search below needs ascending tops, because it stops at the first input that is not
    // beside the row's head.
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const TPlaced& A, const TPlaced& B) { return A.Place.top() < B.Place.top(); });
    QList<QWidget*> order;
    for (qsizetype first = 0; first < inputs.size();) {
        // The row of the topmost input left: those beside it.
        const QRect& head = inputs[first].Place;
        // Starting one past the head gives every row at least one input, so the outer loop always
        // advances. A head with top 10 and height 20 has its bottom at 29: an input of the same
        // height at top 18 has its centre at 27 and joins the row, one at top 22 has it at 31 and
        // begins the next.
        qsizetype end = first + 1;
        while (end < inputs.size() && inputs[end].Place.center().y() <= head.bottom())
            ++end;
        QList<TPlaced> row = inputs.mid(first, end - first);
        std::stable_sort(row.begin(), row.end(),
                         [](const TPlaced& A, const TPlaced& B) { return A.Place.left() < B.Place.left(); });
        for (const TPlaced& p : row)
            order.append(p.Widget);
        first = end;
    }
    // Each call puts the second widget behind the first, so the pairs have to be linked from front
    // to back.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

} // namespace ControlCheckerUtils

TControlChecker::TControlChecker(QObject* Parent)
    : QObject(Parent), SaveFolder(ApplicationUtils::GetApplicationFolder() + QStringLiteral("/Temp"))
{
}

void TControlChecker::SetActive(bool Value)
{
    // Switching on twice would otherwise create a second timer and lose the pointer to the first.
    if (Value == FActive)
        return;
    FActive = Value;
    if (Value) {
        QDir().mkpath(SaveFolder);
        // The checker is the timer's parent, so the timer also goes when the checker is destroyed
        // while active. The first list is written one interval after switching on, not at once.
        FTimer = new QTimer(this);
        FTimer->setInterval(IntervalMs);
        connect(FTimer, &QTimer::timeout, this, [this] { SaveList(); });
        FTimer->start();
    } else {
        delete FTimer;
        FTimer = nullptr;
    }
}

namespace {

QList<QWidget*> ChildWidgets(QWidget* Parent)
{
    return Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

QString DescribedText(QWidget* Control)
{
    if (auto* label = qobject_cast<QLabel*>(Control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(Control))
        return edit->text();
    // The decimal point becomes a comma: a width of 120 reads "Width = 120,0".
    if (auto* line = qobject_cast<MyControlsUtils::TLine*>(Control))
        return QStringLiteral("Width = ") + QString::number(double(line->width()), 'f', 1).replace('.', ',');
    return {};
}

} // namespace

// Depth first, parent before children. Count grows by a control's direct children before its line
// is written, so the line already includes them. If the root holds A with two leaves and then B
// without any, all four lines show 2; the root's own direct children are not counted.
void TControlChecker::Walk(QWidget* Parent, int Level, int& Count)
{
    for (QWidget* child : ChildWidgets(Parent)) {
        const int children = int(ChildWidgets(child).size());
        Count += children;
        FList << QString(Level, QLatin1Char(' ')) + QString::fromLatin1(child->metaObject()->className()) +
                     QStringLiteral(" / ") + QString::number(Count) + QStringLiteral(" / ") +
                     QString::number(children) + QStringLiteral(" / ") + DescribedText(child);
        Walk(child, Level + 1, Count);
    }
}

int TControlChecker::GetControlsCount()
{
    FList.clear();
    int count = 0;
    // The QPointer turns null when the widget is destroyed, so a timer still running then gets an
    // empty list and a count of 0.
    if (ParentFMX)
        Walk(ParentFMX, 0, count);
    return count;
}

bool TControlChecker::SaveList()
{
    GetControlsCount();
    return FileSystem::WriteWholeFile(
        SaveFolder + QStringLiteral("/Controls.txt"),
        CodePage::UnicodeToAnsi(FList.join(QLatin1Char('\n')) + QLatin1Char('\n')));
}
