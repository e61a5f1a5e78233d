#include "client/ui/OpenQuestion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// Swallows the deferred deletes of widgets while a question is open and
// remembers them; they are posted again once the last question is answered.
class THeldDeletes : public QObject
{
public:
    QList<QPointer<QObject>> Held;
    // Posted again and not yet done: still on their way out.
    QList<QPointer<QObject>> Retired;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::DeferredDelete || !Watched->isWidgetType())
            return false;
        if (!Held.contains(Watched))
            Held << Watched;
        return true;
    }
};

int OpenCount = 0;

// Lives as long as the process: a question may still be answered while the
// application object goes.
THeldDeletes& Deletes()
{
    static THeldDeletes* deletes = new THeldDeletes;
    return *deletes;
}

bool Listed(const QList<QPointer<QObject>>& List, const QObject* Object)
{
    return std::any_of(List.begin(), List.end(),
                       [Object](const QPointer<QObject>& P) { return P.data() == Object; });
}

} // namespace

TOpenQuestion::TOpenQuestion()
{
    if (OpenCount++ == 0 && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(&Deletes());
}

TOpenQuestion::~TOpenQuestion()
{
    if (--OpenCount > 0)
        return;
    THeldDeletes& deletes = Deletes();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(&deletes);
    deletes.Retired.removeIf([](const QPointer<QObject>& P) { return P.isNull(); });
    const QList<QPointer<QObject>> held = std::exchange(deletes.Held, {});
    for (const QPointer<QObject>& object : held)
        if (object) {
            // Done by the loop the asker returns to, after it has returned.
            QCoreApplication::postEvent(object, new QDeferredDeleteEvent());
            deletes.Retired << object;
        }
}

int TOpenQuestion::Count()
{
    return OpenCount;
}

bool TOpenQuestion::Gone(const QObject* Asker)
{
    if (!Asker)
        return true;
    const THeldDeletes& deletes = Deletes();
    for (const QObject* object = Asker; object; object = object->parent())
        if (Listed(deletes.Held, object) || Listed(deletes.Retired, object))
            return true;
    return false;
}
