#pragma once

// How the scheduler follows one device's link through a batch. The link state is owned by the
// scheduler thread and keyed by the device record's ID; the main thread only hands over what the
// link reported (a connection status, an answered exchange), and the scheduler thread applies those
// reports in order. A device settles, fails or is retried only in a transition of this state.

#include "_conn/Conn.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class TEventEntry;

enum class TLinkState : quint8
{
    Idle,          // no link of ours: nothing is connected or connecting
    Connecting,    // Connect asked; the attempt has not yet ended
    Inspecting,    // connected, the encoder's inspection is running
    Ready,         // inspected and usable: the batch may be queued
    Sending,       // the batch is queued, its closing marker not yet confirmed
    Disconnecting, // Disconnect asked; the link's final disconnection not yet reported
};

// "Idle", "Connecting", ... for logs and tests.
const char *LinkStateName(TLinkState AState);

// The outcome of the batch the link served, kept while the link closes.
enum class TLinkOutcome : quint8
{
    None,
    Confirmed, // every command acknowledged, the closing marker reached
    Failed     // the link ended, refused a command or ran out of time before that
};

struct TDeviceLink
{
    using TClock = std::chrono::steady_clock;

    TLinkState State = TLinkState::Idle;
    TLinkOutcome Outcome = TLinkOutcome::None;
    // The connection reported the present attempt itself: a status still on its way from the
    // previous link comes before that report and is not taken for the attempt's outcome.
    bool AttemptSeen = false;
    // Given up when nothing moves the state on by then (the device's own time-outs come first).
    TClock::time_point Deadline{};
    // How long the link may go without an answer once connected (the device's own settings).
    int StallMs = 0;
    // What the batch carries: an event, or (null) the defaults.
    TEventEntry *Event = nullptr;
    // A batch failed (perhaps in part, perhaps on an encoder that lost its values), so what the
    // encoder shows is unknown: the schedule's present values (its running events, otherwise the
    // defaults) go out again.
    bool NeedDefaults = false;

    // Past the retry limit the device stays in the schedule and is tried again after a growing
    // pause, or at once when what the schedule wants of it changes.
    bool SlowRetry = false;
    int SlowStep = 0; // failed attempts since the slow retry began
    TClock::time_point NextAttempt{};
    std::vector<TEventEntry *> Want; // the valid events the last attempt was made for

    // What the monitoring shows of the link's last batch.
    TClock::time_point BatchStarted{};
    qint64 LastTaskTimeMs = 0;    // wall clock, ms since 1970
    qint64 LastSuccessTimeMs = 0;
    TLinkOutcome LastResult = TLinkOutcome::None;
    int LastTask = 0; // 1 defaults, 2 event values
};

// The pause before the next attempt of a device in slow retry: the first pause, doubled with each
// failed attempt, never longer than the cap.
inline constexpr int SlowRetryFirstPauseMs = 5000;
inline constexpr int SlowRetryMaxPauseMs = 60000;
int SlowRetryPauseMs(int AStep, int AFirstMs = SlowRetryFirstPauseMs, int ACapMs = SlowRetryMaxPauseMs);

// One thing a link reported, as the main thread hands it to the scheduler thread.
struct TLinkReport
{
    enum TKind : quint8
    {
        lrStatus,    // a connection status (Status)
        lrExchange,  // an exchange of the inspection was answered
        lrInspected, // the inspection finished; the device says whether it is usable
        lrRefused,   // a command of the batch got an answer that is no acknowledgement
        lrConfirmed  // the batch's closing marker was reached
    };
    quint32 DeviceID = 0;
    TKind Kind = lrStatus;
    TConnStatus Status = stUnknown;
    bool Ready = false; // lrStatus stConnected, lrInspected: the device takes commands now
};

// The hand-over point between the device listeners (main thread) and the scheduler thread. Shared
// by both through a shared_ptr: listeners left on devices hold it weakly, so a report arriving
// after the scheduler has gone finds nothing to call.
class TLinkReportSink
{
public:
    enum : unsigned
    {
        wkControl = 1, // start, stop, terminate, explicit wake
        wkDevice = 2   // a link report
    };

    // Reports are taken only while the schedule runs; an idle scheduler follows no link, so
    // what devices report meanwhile is dropped instead of piling up.
    void SetAccepting(bool AValue);
    // The most reports kept between two looks of the scheduler thread; a flood beyond is dropped.
    static constexpr std::size_t MaxPending = 65536;
    void Post(const TLinkReport &AReport);
    std::size_t Pending() const;
    void Signal(unsigned ABits);
    // Blocks until one of AMask's reasons or ADone holds, or ATimeoutMs passed (-1: no time-out).
    template <class TPred> void Wait(int ATimeoutMs, unsigned AMask, TPred ADone)
    {
        std::unique_lock<std::mutex> lock(FLock);
        auto ready = [&] { return (FWakeBits & AMask) != 0 || ADone(); };
        if (ATimeoutMs < 0)
            FCond.wait(lock, ready);
        else
            FCond.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), ready);
        FWakeBits &= ~AMask;
    }
    // Moves the reports out, oldest first.
    std::deque<TLinkReport> Take();

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    unsigned FWakeBits = 0;
    bool FAccepting = false;
    std::deque<TLinkReport> FReports;
};
