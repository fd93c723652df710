#pragma once

// Worker-thread plumbing shared by connections and devices: per-thread message queues with a
// wake-up, an owned worker thread, and a lock the main thread can wait for without starving the
// workers that are waiting for the main thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class IMainThreadDispatcher;

struct TThreadMessage
{
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::uintptr_t LParam = 0;
};

// Anything that accepts posted messages: a thread's queue or a window-like receiver.
class IMessageSink
{
public:
    virtual ~IMessageSink() = default;
    // False when the message was not accepted; the sender retries.
    virtual bool PostMessage(std::uint32_t AMsg, std::uintptr_t AWParam, std::uintptr_t ALParam) = 0;
};

class TMessageQueue : public IMessageSink
{
public:
    bool PostMessage(std::uint32_t AMsg, std::uintptr_t AWParam, std::uintptr_t ALParam) override;
    // Takes the oldest message; false when none is waiting.
    bool PeekMessage(TThreadMessage &AMsg);
    // Blocks until a message waits, Wake() was called or TimeoutMs passed (-1: no time-out).
    void WaitForWork(int TimeoutMs);
    void Wake();
    std::size_t Count() const;

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    std::deque<TThreadMessage> FItems;
    bool FWoken = false;
};

// Names the calling thread for debuggers (the system truncates long names).
void QsSetCurrentThreadName(const std::string &AName);

// An owned worker: the owner calls Start, later Terminate and WaitFor, and only then deletes it.
class TCustomThread
{
public:
    TCustomThread() = default;
    virtual ~TCustomThread();
    TCustomThread(const TCustomThread &) = delete;
    TCustomThread &operator=(const TCustomThread &) = delete;

    void Start();
    // Asks the loop to end and wakes it.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Joins the thread. From the main thread with a dispatcher, the wait keeps serving the main-thread
    // calls this worker may be blocked in.
    void WaitFor(IMainThreadDispatcher *ADispatcher = nullptr);
    bool Started() const { return FThread.joinable() || FFinished.load(); }
    bool Finished() const { return FFinished.load(); }
    bool InThread() const { return std::this_thread::get_id() == FThreadId.load(); }
    const std::string &ThreadName() const { return FThreadName; }
    // Set before Start.
    void SetThreadName(std::string AName) { FThreadName = std::move(AName); }

protected:
    virtual void Execute() = 0;
    // Wakes the loop's blocking wait (called by Terminate).
    virtual void WakeThread() = 0;
    // Stops and joins; idempotent. Destructors of classes whose members the loop uses call it first.
    void StopThread(IMainThreadDispatcher *ADispatcher = nullptr);

private:
    void Run();

    std::thread FThread;
    std::atomic<std::thread::id> FThreadId{};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<IMainThreadDispatcher *> FExitWaiter{nullptr};
    std::string FThreadName;
};

// A recursive lock shared between a worker that may wait for the main thread while holding it and the
// main thread itself: the main thread's lock() keeps serving queued calls until it gets the lock.
class TServingMutex
{
public:
    explicit TServingMutex(IMainThreadDispatcher *ADispatcher = nullptr) : FDispatcher(ADispatcher) {}
    void SetDispatcher(IMainThreadDispatcher *ADispatcher) { FDispatcher = ADispatcher; }
    void lock();
    void unlock();
    bool try_lock();

private:
    bool TryAcquire();

    std::mutex FLock;
    std::atomic<std::thread::id> FOwner{};
    int FDepth = 0; // touched only by the owner
    IMainThreadDispatcher *FDispatcher;
    std::atomic<int> FMainWaiting{0};
};

// A callback set by one thread and read by others. Readers get a copy, so no lock is held while the
// callback runs (it may call back into its owner).
template <class F> class TGuardedHandler
{
public:
    F Get() const
    {
        std::lock_guard<std::mutex> guard(FCS);
        return FFn;
    }
    void Set(F AValue)
    {
        std::lock_guard<std::mutex> guard(FCS);
        FFn = std::move(AValue);
    }

private:
    mutable std::mutex FCS;
    F FFn;
};
