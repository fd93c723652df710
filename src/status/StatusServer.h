#pragma once

// The read-only HTTP status endpoint: GET /metrics, /status and /healthz, served on a thread of
// its own from the pictures the scheduler publishes. A scrape only copies a shared pointer out of
// the hub, so it never waits for the scheduler, and a busy window does not hold it up.

#include "common/ListenAddress.h"
#include "scheduler/SchedulerSnapshot.h"

#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class QThread;

// What one client may cost. Every bound answers or closes; none of them waits for the client.
struct TStatusLimits
{
    // Connections open at once; one more is answered 429 and closed.
    int MaxConnections = 32;
    // Refused connections still being closed; beyond this a new one is reset without an answer.
    int MaxClosing = 64;
    // One request, from its first byte to the end of its headers (and any body): beyond this it is
    // answered 414 (no line end seen yet) or 431 and the connection is closed.
    int MaxRequestBytes = 8192;
    // A request must be complete this long after the connection opened or the previous answer
    // went out: a started one is answered 408, an idle connection is closed.
    int RequestTimeoutMs = 10000;
    // Answers not yet taken by the client: beyond this the connection is dropped instead of
    // queueing another answer.
    int MaxPendingWriteBytes = 1 << 20;
    // After a refusal, input still arriving is read and dropped this long before the close.
    int LingerMs = 2000;
};

struct TStatusCounters
{
    std::atomic<int> Open{0};         // connections being served now
    std::atomic<int> Closing{0};      // refused connections not closed yet
    std::atomic<quint64> Answered{0}; // answers written (any status)
    std::atomic<quint64> Refused{0};  // connections refused or cut by a limit
};

class TStatusHttpServer;

class TStatusServer
{
public:
    // ANow: milliseconds since 1970 UTC for /healthz (null: the system clock). AHub must outlive
    // this object.
    TStatusServer(const TSchedulerSnapshotHub &AHub, QString AVersion, std::function<TEpochMs()> ANow = {},
                  TStatusLimits ALimits = {});
    ~TStatusServer();
    TStatusServer(const TStatusServer &) = delete;
    TStatusServer &operator=(const TStatusServer &) = delete;

    // Starts the thread and binds AAddress (port 0: any free port). False with the system's reason
    // in AError when the address cannot be bound; nothing is left running then.
    bool Start(const TListenAddress &AAddress, QString *AError = nullptr);
    // Closes every connection and ends the thread; returns when it has ended.
    void Stop();

    bool Listening() const { return FServer != nullptr; }
    // The address bound, with the port the system chose for port 0.
    TListenAddress Bound() const { return FBound; }
    const TStatusCounters &Counters() const { return *FCounters; }

private:
    const TSchedulerSnapshotHub &FHub;
    QString FVersion;
    std::function<TEpochMs()> FNow;
    TStatusLimits FLimits;
    std::shared_ptr<TStatusCounters> FCounters;
    // Owner stops, waits, deletes: the thread makes the server, serves it in its own event loop and
    // deletes it when the loop ends; FEnded is kept after that.
    std::unique_ptr<QThread> FThread;
    std::future<void> FEnded;
    TStatusHttpServer *FServer = nullptr; // lives in FThread, deleted there
    TListenAddress FBound;
};
