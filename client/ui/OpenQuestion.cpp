#include "client/ui/OpenQuestion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

int OpenCount = 0;

// Swallows the deferred deletes of widgets while a question is open and
// remembers them. Once the last question is answered they are deleted by an
// event of this object's own: the swallowed delete cannot be posted again.
class THeldDeletes : public QObject
{
public:
    static QEvent::Type ReleaseType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    // Deletes held while the questions were open.
    QList<QPointer<QObject>> Held;
    // Answered: deleted once the event loop takes the release event.
    QList<QPointer<QObject>> Released;

    void Release()
    {
        Released.removeIf([](const QPointer<QObject>& P) { return P.isNull(); });
        for (const QPointer<QObject>& object : std::as_const(Held))
            if (object && !Released.contains(object))
                Released << object;
        Held.clear();
        if (!Released.isEmpty())
            QCoreApplication::postEvent(this, new QEvent(ReleaseType()));
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::DeferredDelete || !Watched->isWidgetType())
            return false;
        if (!Held.contains(Watched))
            Held << Watched;
        return true;
    }

    bool event(QEvent* Event) override
    {
        if (Event->type() != ReleaseType())
            return QObject::event(Event);
        // A question opened meanwhile: its answer releases them again.
        if (OpenCount > 0)
            return true;
        const QList<QPointer<QObject>> released = std::exchange(Released, {});
        for (const QPointer<QObject>& object : released)
            delete object.data();
        return true;
    }
};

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
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(&Deletes());
    // Done by the loop the asker returns to, after it has returned.
    Deletes().Release();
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
        if (Listed(deletes.Held, object) || Listed(deletes.Released, object))
            return true;
    return false;
}
