#include "_conn/MainThreadDispatcher.h"

#include "_conn/RaceCheck.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

#include <chrono>

TQueuedMainThreadDispatcher::TQueuedMainThreadDispatcher() : FMainId(std::this_thread::get_id()) {}

TQueuedMainThreadDispatcher::~TQueuedMainThreadDispatcher()
{
    // Posted calls nobody ran go with the dispatcher; waited-for ones cannot be left here.
    for (TCall *call : FCalls)
        if (call->Posted)
            delete call;
}

bool TQueuedMainThreadDispatcher::isMainThread() const
{
    return std::this_thread::get_id() == FMainId;
}

void TQueuedMainThreadDispatcher::runAndWait(const std::function<void()> &Fn)
{
    if (!Fn)
        return;
    if (isMainThread()) {
        Fn();
        return;
    }
    TCall call;
    call.Fn = &Fn;
    {
        std::lock_guard<std::mutex> guard(FLock);
        FCalls.push_back(&call);
    }
    FMainCond.notify_all();
    signalMain();
    {
        std::unique_lock<std::mutex> guard(FLock);
        call.DoneCond.wait(guard, [&call] { return call.Done; });
    }
    if (call.Error)
        std::rethrow_exception(call.Error);
}

void TQueuedMainThreadDispatcher::post(std::function<void()> Fn)
{
    if (!Fn)
        return;
    // Queued even from the main thread, so that order holds.
    auto *call = new TCall;
    call->Posted = std::move(Fn);
    {
        std::lock_guard<std::mutex> guard(FLock);
        FCalls.push_back(call);
    }
    FMainCond.notify_all();
    signalMain();
}

int TQueuedMainThreadDispatcher::runQueued()
{
    int ran = 0;
    for (;;) {
        TCall *call = nullptr;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FCalls.empty())
                break;
            call = FCalls.front();
            FCalls.pop_front();
        }
        if (call->Posted) {
            std::unique_ptr<TCall> owned(call);
            try {
                owned->Posted();
            } catch (const std::exception &e) {
                // Nobody waits for it: the error ends here rather than in the event loop.
                qWarning("posted call failed: %s", e.what());
            }
            ++ran;
            continue;
        }
        std::exception_ptr error;
        try {
            (*call->Fn)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Notified under the lock: the caller owns *call and may leave as soon as it sees Done.
            std::lock_guard<std::mutex> guard(FLock);
            call->Error = error;
            call->Done = true;
            call->DoneCond.notify_one();
        }
        ++ran;
    }
    return ran;
}

std::size_t TQueuedMainThreadDispatcher::pendingCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls.size();
}

void TQueuedMainThreadDispatcher::waitForWork(int TimeoutMs)
{
    std::unique_lock<std::mutex> guard(FLock);
    auto ready = [this] { return !FCalls.empty() || FNotified; };
    if (TimeoutMs < 0)
        FMainCond.wait(guard, ready);
    else
        FMainCond.wait_for(guard, std::chrono::milliseconds(TimeoutMs), ready);
    FNotified = false;
}

void TQueuedMainThreadDispatcher::serveUntil(const std::function<bool()> &Done)
{
    for (;;) {
        runQueued();
        if (Done())
            return;
        {
            std::unique_lock<std::mutex> guard(FLock);
            FMainCond.wait(guard, [this] { return !FCalls.empty() || FNotified; });
            FNotified = false;
        }
    }
}

void TQueuedMainThreadDispatcher::notify()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FNotified = true;
    }
    FMainCond.notify_all();
}

// --- Qt ---

namespace {

const QEvent::Type DrainEvent = QEvent::User;

// Runs the owner's queued calls when a drain event reaches it in the main thread. A plain posted
// event, not a queued functor: a functor object is freed by whichever thread drops the last
// reference, so the poster may free it while the main thread is still reading it, ordered only by
// Qt's internal reference count, which the race checker cannot see.
class TDrainContext : public QObject
{
public:
    explicit TDrainContext(TQueuedMainThreadDispatcher *AOwner) : FOwner(AOwner) {}

    bool event(QEvent *AEvent) override
    {
        RaceCheckAcquire(this); // the drain event was made in the posting thread
        if (AEvent->type() != DrainEvent)
            return QObject::event(AEvent);
        FOwner->runQueued();
        return true;
    }

private:
    TQueuedMainThreadDispatcher *FOwner;
};

} // namespace

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : FContext(std::make_unique<TDrainContext>(this)) {}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() = default;

void TQtMainThreadDispatcher::signalMain()
{
    // One queued drain per call; a drain that finds the queue already served does nothing.
    auto *drain = new QEvent(DrainEvent);
    RaceCheckRelease(FContext.get());
    QCoreApplication::postEvent(FContext.get(), drain);
}

// --- tests ---

int TTestMainThreadDispatcher::processPending(int TimeoutMs)
{
    int ran = runQueued();
    if (ran > 0 || TimeoutMs == 0)
        return ran;
    waitForWork(TimeoutMs);
    return runQueued();
}
