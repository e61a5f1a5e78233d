#pragma once
// Delayed calls: a view or form asks for one call of its own method a little
// later (to let the current event finish before it refreshes), each on a
// one-shot timer of the main thread's event loop. A timer identifier of 1 or
// more makes a repeated request restart the pending timer instead of adding a
// second call. Each call is tied to a context object, the view or form whose
// method it calls: when that object is destroyed first, the call is dropped.
#include "core/GlobalDefines.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TTimeItem;
class TTimerManager;

// The caller's callback; it receives the item as Sender.
using TTimeEvent = std::function<void(TTimeItem* Sender)>;

// One delayed call.
class TTimeItem : private TAllocCounted
{
public:
    TTimeItem() = default;
    TTimeItem(const TTimeItem&) = delete;
    TTimeItem& operator=(const TTimeItem&) = delete;

    // The item's one-shot timer, owned by the item.
    QTimer* Timer() const { return FTimer.get(); }
    const TTimeEvent& OnTimer() const { return FOnTimer; }
    // The caller's tag, not owned; empty once the tagged object is gone.
    QObject* TagObject() const { return FTagObject; }
    // The object the call belongs to; empty once it is gone.
    QObject* Context() const { return FContext; }
    // Done: the callback has run, or its context went before it could. The
    // purge removes done items.
    bool Ready() const { return FReady; }
    int TimerID() const { return FTimerID; }

    QString TagString;

private:
    friend class TTimerManager;
    friend class TTimeItems;
    std::unique_ptr<QTimer> FTimer;
    TTimeEvent FOnTimer;
    QPointer<QObject> FTagObject;
    QPointer<QObject> FContext;
    bool FHasContext = false;
    bool FReady = false;
    bool FRunning = false;
    int FTimerID = 0;
};

// The delayed calls in the order they were asked for.
class TTimeItems : private TAllocCounted
{
public:
    int Count() const { return int(FItems.size()); }
    TTimeItem* Item(int Index) const { return FItems.at(std::size_t(Index)).get(); }
    // The first pending item with the identifier (not done, its callback not
    // running at the moment); nullptr if none.
    TTimeItem* TimeItemOfTimerID(int aTimerID) const;

private:
    friend class TTimerManager;
    std::vector<std::unique_ptr<TTimeItem>> FItems;
};

class TTimerManager : public QObject, private TAllocCounted
{
    Q_OBJECT

public:
    // Milliseconds between two purges of done items.
    static constexpr int PurgeInterval = 100000;

    explicit TTimerManager(QObject* parent = nullptr);
    ~TTimerManager() override;

    // Calls OnExecute once, Milisec milliseconds from now, on the main thread,
    // unless Context (when given) is destroyed first. With aTimerID of 1 or
    // more and a pending call of that identifier, only that call's timer starts
    // anew; its callback, context and tag stay those of the first request.
    void Execute(int Milisec, QObject* Context, TTimeEvent OnExecute, QObject* aTagObject = nullptr,
                 int aTimerID = 0);
    // Stops every pending timer; the items stay, not done, so a later Execute
    // with the same identifier starts them again.
    void KillAllTimer();
    // Removes the done items (the purge timer does this on its own).
    void Purge();

    const TTimeItems& TimeItems() const { return FTimeItems; }
    QTimer& DeleteTimer() { return FDeleteTimer; }

    QString TagString;

private:
    void OnItemTimer(TTimeItem* Item);

    TTimeItems FTimeItems;
    QTimer FDeleteTimer;
};

// The client's one instance; created by its start-up, nullptr until then.
extern TTimerManager* TimerManager;
