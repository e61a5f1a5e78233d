/*
 * Keeps a list of one-shot timers and runs a callback when one of them expires. Execute adds an
 * item or restarts a pending one, OnItemTimer runs the callback and marks the item done, and Purge
 * later destroys it. Items outlive their expiry because their own timer is still emitting the
 * signal and the callback holds a pointer to them.
 */
#include "core/TimerUtils.h"

#include "core/ProtocolUtils.h"

#include <exception>

TTimerManager* TimerManager = nullptr;

TTimeItem* TTimeItems::TimeItemOfTimerID(int aTimerID) const
{
    for (const auto& item : FItems)
        if (!item->FReady && !item->FRunning && item->FTimerID == aTimerID)
            return item.get();
    return nullptr;
}

TTimerManager::TTimerManager(QObject* parent) : QObject(parent)
{
    FDeleteTimer.setInterval(PurgeInterval);
    connect(&FDeleteTimer, &QTimer::timeout, this, &TTimerManager::Purge);
    FDeleteTimer.start();
}

// Calls still waiting are dropped: their timers go with the items.
TTimerManager::~TTimerManager() = default;

void TTimerManager::Execute(int Milisec, QObject* Context, TTimeEvent OnExecute, QObject* aTagObject,
                            int aTimerID)
{
    if (aTimerID >= 1) {
        if (TTimeItem* pending = FTimeItems.TimeItemOfTimerID(aTimerID)) {
            // Runs again for the interval of the first request; the new Milisec is not used.
            pending->FTimer->start();
            return;
        }
    }
    auto item = std::make_unique<TTimeItem>();
    TTimeItem* raw = item.get();
    raw->FTagObject = aTagObject;
    raw->FTimerID = aTimerID;
    raw->FOnTimer = std::move(OnExecute);
    raw->FContext = Context;
    // An empty QPointer alone could not tell a context that is gone from one never given.
    raw->FHasContext = Context != nullptr;
    raw->FTimer = std::make_unique<QTimer>();
    raw->FTimer->setSingleShot(true);
    raw->FTimer->setInterval(qMax(0, Milisec));
    // The timer is the receiver of both connections, so they end with the item.
    connect(raw->FTimer.get(), &QTimer::timeout, raw->FTimer.get(), [this, raw] { OnItemTimer(raw); });
    // Marked done, the item is passed over by TimeItemOfTimerID, so the same identifier can serve
    // a new context.
    if (Context)
        connect(Context, &QObject::destroyed, raw->FTimer.get(), [raw] {
            raw->FTimer->stop();
            raw->FReady = true;
        });
    // The move and later growth of the list transfer only the pointer, so raw stays valid.
    FTimeItems.FItems.push_back(std::move(item));
    raw->FTimer->start();
}

void TTimerManager::OnItemTimer(TTimeItem* Item)
{
    Item->FTimer->stop();
    if (Item->FHasContext && !Item->FContext) {
        Item->FReady = true;
        return;
    }
    if (!Item->FOnTimer) {
        Item->FReady = true;
        return;
    }
    // A callback that fails leaves its item pending (and its timer stopped).
    // While it runs, a request with its identifier makes a new call: this one
    // is about to be done.
    Item->FRunning = true;
    try {
        Item->FOnTimer(Item);
        Item->FRunning = false;
        Item->FReady = true;
    } catch (const std::exception& e) {
        // Not marked done, so Purge keeps the item, and a later Execute with its identifier (1 or
        // more) starts the same callback again.
        Item->FRunning = false;
        ProtocolManager->SendToMainThread(ptException, QStringLiteral("TTimerManager.OnTimer... ") +
                                                           QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Item->FRunning = false;
        ProtocolManager->SendToMainThread(ptException, "TTimerManager.OnTimer... unknown error");
    }
}

void TTimerManager::KillAllTimer()
{
    for (const auto& item : FTimeItems.FItems)
        item->FTimer->stop();
}

void TTimerManager::Purge()
{
    FDeleteTimer.stop();
    auto& items = FTimeItems.FItems;
    // Backwards, so an erase does not shift the items still to be looked at.
    for (auto i = items.size(); i-- > 0;)
        if (items[i]->FReady)
            items.erase(items.begin() + std::ptrdiff_t(i));
    FDeleteTimer.start();
}
