#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace WindowMessages {

TWindowMessageEvent::TWindowMessageEvent(quint32 message, qintptr wParam, qintptr lParam,
                                         std::unique_ptr<TMessagePayload> payload)
    : QEvent(QEvent::Type(message)), FWParam(wParam), FLParam(lParam), FPayload(std::move(payload))
{
}

bool IsPostableMessage(quint32 message)
{
    return message >= quint32(QEvent::User) && message <= quint32(QEvent::MaxUser);
}

TWindowMessageEvent* AsWindowMessage(QEvent* event)
{
    if (!event || !IsPostableMessage(quint32(event->type())))
        return nullptr;
    return dynamic_cast<TWindowMessageEvent*>(event);
}

namespace {
// Claims the number in Qt's registry so that no other part of the process is
// handed the same event type for something else.
void Reserve(quint32 message)
{
    static std::mutex lock;
    static QList<quint32> reserved;
    const std::lock_guard<std::mutex> guard(lock);
    if (!reserved.contains(message)) {
        QEvent::registerEventType(int(message));
        reserved.append(message);
    }
}
} // namespace

bool PostWindowMessage(QObject* receiver, quint32 message, qintptr wParam, qintptr lParam,
                       std::unique_ptr<TMessagePayload> payload)
{
    if (!receiver || !IsPostableMessage(message))
        return false;
    Reserve(message);
    // Qt owns the event from here: it is deleted after delivery, or with the
    // receiver's pending events, or when the application object goes.
    QCoreApplication::postEvent(receiver, new TWindowMessageEvent(message, wParam, lParam, std::move(payload)));
    return true;
}

bool SendWindowMessage(QObject* receiver, quint32 message, qintptr wParam, qintptr lParam,
                       std::unique_ptr<TMessagePayload> payload)
{
    if (!receiver || !IsPostableMessage(message) || receiver->thread() != QThread::currentThread())
        return false;
    Reserve(message);
    TWindowMessageEvent event(message, wParam, lParam, std::move(payload));
    return QCoreApplication::sendEvent(receiver, &event);
}

} // namespace WindowMessages
