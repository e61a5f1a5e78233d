#pragma once
// Window messages as posted Qt events. A message number of the user range
// (1000..65535) is used as the Qt event type itself, so WM_Protocol (2024) is
// QEvent::User + 1024. An event may carry a payload object that it owns: the
// receiver takes it over with TakePayload(); a payload nobody takes is freed
// with the event, also when the receiver dies before delivery or the
// application ends with the event still queued.
#include <QEvent>
#include <QObject>
#include <memory>

namespace WindowMessages {

inline constexpr quint32 WM_USER = 1024;
// Protocol entries for the thread that owns the user interface.
inline constexpr quint32 WM_Protocol = WM_USER + 1000;

// Base of every payload that travels with a message.
class TMessagePayload
{
public:
    virtual ~TMessagePayload() = default;
};

class TWindowMessageEvent final : public QEvent
{
public:
    TWindowMessageEvent(quint32 message, qintptr wParam, qintptr lParam,
                        std::unique_ptr<TMessagePayload> payload = nullptr);

    quint32 Message() const { return quint32(type()); }
    qintptr WParam() const { return FWParam; }
    qintptr LParam() const { return FLParam; }
    TMessagePayload* Payload() const { return FPayload.get(); }
    std::unique_ptr<TMessagePayload> TakePayload() { return std::move(FPayload); }

    // The payload when it is a T (ownership passes to the caller); otherwise
    // nothing, and the payload stays with the event.
    template <class T> std::unique_ptr<T> TakePayloadAs()
    {
        if (!dynamic_cast<T*>(FPayload.get()))
            return nullptr;
        return std::unique_ptr<T>(static_cast<T*>(FPayload.release()));
    }

private:
    qintptr FWParam;
    qintptr FLParam;
    std::unique_ptr<TMessagePayload> FPayload;
};

// Whether the number can travel as an event (the user range of Qt events).
bool IsPostableMessage(quint32 message);

// The message event when the event is one, else nullptr.
TWindowMessageEvent* AsWindowMessage(QEvent* event);

// Queues the message for the receiver's thread. False (and the payload freed)
// when there is no receiver or the number is outside the user range.
bool PostWindowMessage(QObject* receiver, quint32 message, qintptr wParam, qintptr lParam,
                       std::unique_ptr<TMessagePayload> payload = nullptr);

// Delivers the message at once on the calling thread, which must be the
// receiver's. Returns whether the receiver handled it; the payload, unless
// taken, is freed before the call returns.
bool SendWindowMessage(QObject* receiver, quint32 message, qintptr wParam, qintptr lParam,
                       std::unique_ptr<TMessagePayload> payload = nullptr);

} // namespace WindowMessages
