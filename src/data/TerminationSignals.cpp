#include "data/TerminationSignals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

struct TTerminationSignals::TImpl
{
    sigset_t Set;
    std::function<void(int)> OnSignal;
    std::atomic<bool> Stopping{false};
    std::thread Waiter;
    bool Blocked = false;
};

TTerminationSignals::TTerminationSignals(std::function<void(int)> AOnSignal) : FImpl(std::make_unique<TImpl>())
{
    FImpl->OnSignal = std::move(AOnSignal);
    sigemptyset(&FImpl->Set);
    sigaddset(&FImpl->Set, SIGINT);
    sigaddset(&FImpl->Set, SIGTERM);
    sigaddset(&FImpl->Set, SIGHUP);
    FImpl->Blocked = pthread_sigmask(SIG_BLOCK, &FImpl->Set, nullptr) == 0;
    if (!FImpl->Blocked)
        return;
    TImpl *impl = FImpl.get();
    FImpl->Waiter = std::thread([impl] {
        for (;;) {
            int sig = 0;
            if (sigwait(&impl->Set, &sig) != 0)
                continue;
            if (impl->Stopping.load())
                return;
            if (impl->OnSignal)
                impl->OnSignal(sig);
        }
    });
}

TTerminationSignals::~TTerminationSignals()
{
    if (FImpl->Waiter.joinable()) {
        // Wake the waiter with a signal aimed at its thread alone; it sees the flag and leaves.
        FImpl->Stopping.store(true);
        pthread_kill(FImpl->Waiter.native_handle(), SIGHUP);
        FImpl->Waiter.join();
    }
}

bool TTerminationSignals::Active() const
{
    return FImpl->Blocked && FImpl->Waiter.joinable();
}
