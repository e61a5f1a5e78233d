#include "client/ui/TabKeyRouter.h"

#include "client/ui/ControlCheckerUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace TabKeyRouter {

namespace {

// One filter on the application sees every key before the focused widget does.
class TTabKeyFilter : public QObject
{
public:
    explicit TTabKeyFilter(QObject* Parent) : QObject(Parent) {}

    void Add(QWidget* Window)
    {
        if (!Contains(Window))
            FWindows.append(Window);
    }

    bool Contains(const QWidget* Window)
    {
        FWindows.removeAll(QPointer<QWidget>());
        for (const QPointer<QWidget>& served : FWindows)
            if (served == Window)
                return true;
        return false;
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return false;
        QWidget* window = static_cast<QWidget*>(Watched)->window();
        if (!Contains(window))
            return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        // Shift+Tab arrives as Backtab from the desktop, as Tab with Shift from elsewhere.
        const bool shift = key->key() == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
        ControlCheckerUtils::DoTabKey(window, modifiers.testFlag(Qt::ControlModifier), shift,
                                      modifiers.testFlag(Qt::AltModifier));
        // Taken also where the focus stays: Qt would wrap around.
        return true;
    }

private:
    QList<QPointer<QWidget>> FWindows;
};

QPointer<TTabKeyFilter> Filter;

} // namespace

void Serve(QWidget* Window)
{
    if (!Window || !qApp)
        return;
    if (!Filter) {
        Filter = new TTabKeyFilter(qApp);
        qApp->installEventFilter(Filter);
    }
    Filter->Add(Window);
}

bool Serves(const QWidget* Window)
{
    return Filter && Window && Filter->Contains(Window);
}

} // namespace TabKeyRouter
