#pragma once

// "Run this in the main thread and wait" for worker threads (device threads, the scheduler thread).
// A worker blocked in runAndWait must never deadlock shutdown, so whoever waits for a worker from the
// main thread does it through serveUntil, which keeps running the queued calls while it waits.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

class IMainThreadDispatcher
{
public:
    virtual ~IMainThreadDispatcher() = default;

    virtual bool isMainThread() const = 0;
    // Runs Fn in the main thread and returns when it has run (directly when already there). An
    // exception thrown by Fn is rethrown in the calling thread.
    virtual void runAndWait(const std::function<void()> &Fn) = 0;
    // Queues Fn for the main thread and returns at once (from the main thread too). Calls run in the
    // order they were queued, waited-for ones included. Fn must not throw.
    virtual void post(std::function<void()> Fn) = 0;
    // Main thread only: runs queued calls until Done() is true. Done is re-checked after every call
    // and after every notify().
    virtual void serveUntil(const std::function<bool()> &Done) = 0;
    // Wakes a serveUntil so that it re-checks its condition (a worker finished, a lock was freed).
    virtual void notify() = 0;
};

// Shared queue machinery: calls from other threads wait in a queue until the main thread runs them.
class TQueuedMainThreadDispatcher : public IMainThreadDispatcher
{
public:
    // The constructing thread becomes the main thread.
    TQueuedMainThreadDispatcher();
    ~TQueuedMainThreadDispatcher() override;

    bool isMainThread() const override;
    void runAndWait(const std::function<void()> &Fn) override;
    void post(std::function<void()> Fn) override;
    void serveUntil(const std::function<bool()> &Done) override;
    void notify() override;

    // Main thread: runs every queued call, those queued meanwhile too; returns how many ran.
    int runQueued();
    std::size_t pendingCount() const;

protected:
    // Lets the main thread's own loop know that a call is waiting (called without the lock held).
    virtual void signalMain() {}
    // Waits (main thread) until a call is queued, notify() is called or the time-out passes (ms, -1 none).
    void waitForWork(int TimeoutMs);

private:
    struct TCall
    {
        const std::function<void()> *Fn = nullptr;
        std::function<void()> Posted; // a posted call owns its function and itself
        bool Done = false;
        std::exception_ptr Error;
        std::condition_variable DoneCond; // one per call: many workers may wait at once
    };

    std::thread::id FMainId;
    mutable std::mutex FLock;
    std::condition_variable FMainCond; // main thread waits for calls / notifications
    std::deque<TCall *> FCalls;
    bool FNotified = false;
};

// The program's dispatcher: the main thread is the QCoreApplication thread; queued calls run from its
// event loop, and also from serveUntil when the main thread is waiting for a worker.
class TQtMainThreadDispatcher : public TQueuedMainThreadDispatcher
{
public:
    TQtMainThreadDispatcher();
    ~TQtMainThreadDispatcher() override;

protected:
    void signalMain() override;

private:
    std::unique_ptr<QObject> FContext; // queued drains die with it
};

// For tests: the "main thread" is the test's own thread, which pumps the queue itself.
class TTestMainThreadDispatcher : public TQueuedMainThreadDispatcher
{
public:
    // Waits up to TimeoutMs for at least one call, runs every queued call; returns how many ran.
    int processPending(int TimeoutMs = 0);
};
