#include "client/ui/ControlCheckerUtils.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace ControlCheckerUtils {

namespace {

bool IsInput(const QWidget* W)
{
    return qobject_cast<const QLineEdit*>(W) || qobject_cast<const QTextEdit*>(W) ||
           qobject_cast<const QPlainTextEdit*>(W) || qobject_cast<const QCheckBox*>(W);
}

bool CanTake(const QWidget* W, const QWidget* Form)
{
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

} // namespace ControlCheckerUtils
