#include "_conn/ThreadSupport.h"

#include "_conn/MainThreadDispatcher.h"

#include <chrono>
#if defined(__linux__)
#include <pthread.h>
#endif

bool TMessageQueue::PostMessage(std::uint32_t AMsg, std::uintptr_t AWParam, std::uintptr_t ALParam)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FItems.push_back({AMsg, AWParam, ALParam});
    }
    FCond.notify_one();
    return true;
}

bool TMessageQueue::PeekMessage(TThreadMessage &AMsg)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FItems.empty())
        return false;
    AMsg = FItems.front();
    FItems.pop_front();
    return true;
}

void TMessageQueue::WaitForWork(int TimeoutMs)
{
    std::unique_lock<std::mutex> guard(FLock);
    auto ready = [this] { return !FItems.empty() || FWoken; };
    if (TimeoutMs < 0)
        FCond.wait(guard, ready);
    else if (TimeoutMs > 0)
        FCond.wait_for(guard, std::chrono::milliseconds(TimeoutMs), ready);
    FWoken = false;
}

void TMessageQueue::Wake()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FWoken = true;
    }
    FCond.notify_one();
}

std::size_t TMessageQueue::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FItems.size();
}

void QsSetCurrentThreadName(const std::string &AName)
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), AName.substr(0, 15).c_str());
#else
    (void)AName;
#endif
}

TCustomThread::~TCustomThread()
{
    // Descendants stop the thread in their own destructors; this is the last line of defence.
    if (FThread.joinable()) {
        FTerminated = true;
        FThread.join();
    }
}

void TCustomThread::Start()
{
    if (FThread.joinable() || FFinished.load())
        return;
    FThread = std::thread([this] { Run(); });
}

void TCustomThread::Run()
{
    FThreadId = std::this_thread::get_id();
    QsSetCurrentThreadName(FThreadName);
    Execute();
    FFinished = true;
    if (IMainThreadDispatcher *waiter = FExitWaiter.load())
        waiter->notify();
}

void TCustomThread::Terminate()
{
    FTerminated = true;
    WakeThread();
}

void TCustomThread::WaitFor(IMainThreadDispatcher *ADispatcher)
{
    if (!FThread.joinable())
        return;
    if (std::this_thread::get_id() == FThread.get_id())
        return;
    if (ADispatcher && ADispatcher->isMainThread()) {
        // Published before checking FFinished, so either Run sees the waiter or we see the flag.
        FExitWaiter = ADispatcher;
        ADispatcher->serveUntil([this] { return FFinished.load(); });
        FExitWaiter = nullptr;
    }
    FThread.join();
}

void TCustomThread::StopThread(IMainThreadDispatcher *ADispatcher)
{
    Terminate();
    WaitFor(ADispatcher);
}

bool TServingMutex::TryAcquire()
{
    if (!FLock.try_lock())
        return false;
    FOwner = std::this_thread::get_id();
    FDepth = 1;
    return true;
}

bool TServingMutex::try_lock()
{
    if (FOwner.load() == std::this_thread::get_id()) {
        ++FDepth;
        return true;
    }
    return TryAcquire();
}

void TServingMutex::lock()
{
    if (try_lock())
        return;
    if (FDispatcher && FDispatcher->isMainThread()) {
        // The holder may be waiting for the main thread; keep serving it until the lock is free.
        ++FMainWaiting;
        FDispatcher->serveUntil([this] { return TryAcquire(); });
        --FMainWaiting;
        return;
    }
    FLock.lock();
    FOwner = std::this_thread::get_id();
    FDepth = 1;
}

void TServingMutex::unlock()
{
    if (--FDepth > 0)
        return;
    FOwner = std::thread::id();
    FLock.unlock();
    if (FMainWaiting.load() > 0 && FDispatcher)
        FDispatcher->notify();
}
