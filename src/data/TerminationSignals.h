#pragma once

// The Firebird client installs its own SIGINT/SIGTERM handlers, which can hang the process while it
// exits. The program's main therefore creates one TTerminationSignals before anything else: it
// blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so every thread started later inherits
// the mask, and a single waiter thread takes them with sigwait and hands them to AOnSignal, which
// asks the application to quit through its normal shutdown.

#include <functional>
#include <memory>

class TTerminationSignals
{
public:
    // AOnSignal runs in the waiter thread, once per signal received; it must only post the request
    // to quit (e.g. a queued call to QCoreApplication::quit) and return.
    explicit TTerminationSignals(std::function<void(int)> AOnSignal);
    // Stops the waiter; the signals stay blocked so none is lost to a default action during exit.
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

    // False when the signals could not be blocked or the waiter could not start.
    bool Active() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
