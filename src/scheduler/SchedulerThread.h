#pragma once

// The thread that runs the weekly schedule. A state machine walks through start, the per-second
// cycle (check-in, events, check-out, wait) and stop; each batch of commands goes to its devices
// over a short-lived connection (disconnect, prepare, check, ready, wait for the closing marker).
// Inside those states each device is followed through one link state (DeviceLink.h).
// It takes its records from a record source without waiting for anybody; where none is set, it asks
// the main thread through the dispatcher and waits for the answer.

#include "_UECP/devUECP.h"
#include "_conn/MainThreadDispatcher.h"
#include "_conn/ThreadSupport.h"
#include "config/DeviceRecord.h"
#include "scheduler/Clock.h"
#include "scheduler/DeviceLink.h"
#include "scheduler/SchedulerSnapshot.h"
#include "scheduler/StateMachine.h"

#include <QList>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TEventEntry;
class TEventScheduler;
class TCustomDevice;

enum TEventSchedulerState : int
{
    essIdle = 0,
    essStart = 1,
    essDefaultBeforeStart = 2,
    essGetGroups = 3,
    essGetDevices = 4,
    essStop = 5,
    essStopped = 6,
    essCheckInTime = 7,
    essWaitTime = 8,
    essCheckOutTime = 9,
    essEventBegin = 10,
    essEventCheck = 11,
    essEventNext = 12,
    essEventEnd = 13,
    essDevicesDisconnect = 14,
    essDevicesPrepare = 15,
    essDevicesCheck = 16,
    essDevicesReady = 17,
    essDevicesWaitSet = 18
};
constexpr int EventSchedulerStateCount = 19;

// "essIdle", ... for logs and tests.
const char *EventSchedulerStateName(int AState);

using TDeviceRecordList = QList<TDevicePhysicalDescriptor *>;
using TGroupRecordList = QList<TGroupDescriptor *>;

// The scheduler's working set, shared by all states.
class TEventSchedulerContext : public TCustomContext
{
public:
    TDeviceRecordList devL;         // all device records
    TGroupRecordList grpL;          // all group records
    QList<TEventEntry *> inEvents;  // valid now, still to be handled in this cycle
    QList<TEventEntry *> outEvents; // enabled, not valid now
    TDeviceRecordList grpDevs;      // devices of the next batch
    TDeviceRecordList devReady;     // connected and ready
    TDeviceRecordList devError;     // failed to connect
    TEventEntry *curEv = nullptr;
    TEventSchedulerState exitState = essIdle; // where the device sequence returns to

    void Clear();
};

// The list a request fills: Groups for request 1, Devices for request 2 (the other one is null).
struct TSchedulerRequestList
{
    TGroupRecordList *Groups = nullptr;
    TDeviceRecordList *Devices = nullptr;
};

class TEventSchedulerThread;

enum : int
{
    schedRequestGroups = 1,
    schedRequestDevices = 2
};

// The request runs in the main thread while the scheduler thread waits (at start and at stop only,
// when the schedule takes its records). Status, log and notice run in the scheduler thread, in order,
// in the middle of its step: they read what they need of the records and hand it on (post it to the
// main thread); they never wait for the main thread, so a busy window cannot hold events back.
using TOnSchedulerRequest =
    std::function<void(TEventSchedulerThread *Sender, int RequestID, TSchedulerRequestList &Request)>;
// Both record lists in repository order, for the start and the stop. Called in the scheduler thread:
// it copies what the main thread keeps current and never waits for the main thread.
using TSchedulerRecordSource = std::function<void(TGroupRecordList &AGroups, TDeviceRecordList &ADevices)>;
using TOnSchedulerStatus = std::function<void(TEventSchedulerThread *Sender, TCustomStateMachine *Context)>;
// CState is the state object (its context's data holds the state's device list); dpd and ev may be null.
using TOnSchedulerLog = std::function<void(TEventSchedulerThread *Sender, TCustomState *CState,
                                           TDevicePhysicalDescriptor *dpd, TEventEntry *ev)>;

// News about one device that the log states do not carry: it went into slow retry (past the
// retry limit, tried again after a pause) or came back from it with a confirmed batch.
enum TSchedulerNoticeKind : int
{
    snSlowRetry,
    snBack
};
struct TSchedulerNotice
{
    TSchedulerNoticeKind Kind = snSlowRetry;
    int PauseMs = 0;          // snSlowRetry: the pause before the next attempt
    int NextAttemptSecond = 0; // snSlowRetry: its time of day by the schedule's clock (wraps at midnight)
};
using TOnSchedulerNotice =
    std::function<void(TEventSchedulerThread *Sender, TDevicePhysicalDescriptor *dpd, const TSchedulerNotice &ANotice)>;

// What the scheduler needs of an encoder device beyond the device framework. The default reads the
// encoder device's inspection status (duaReady) and uses its OnMessageNext slot; a plain UECP device
// counts as ready once connected and answers through OnMessage.
struct TSchedulerDeviceAccess
{
    // The inspection has finished and the device takes commands (duaReady).
    std::function<bool(TCustomDevice *)> IsReady;
    // Installs the scheduler's answer handler in the device's owner slot.
    std::function<void(TCustomDevice *, const TOnUECPMessage &)> SetOnMessageNext;

    static TSchedulerDeviceAccess Default();
};

class TEventSchedulerThread
{
public:
    // The thread starts at once and idles. AEvents is read, never changed; AClock null: system clock;
    // ADispatcher null: the request, too, runs in the scheduler thread itself.
    TEventSchedulerThread(TEventScheduler &AEvents, IMainThreadDispatcher *ADispatcher, IClock *AClock = nullptr,
                          TSchedulerDeviceAccess AAccess = TSchedulerDeviceAccess::Default());
    ~TEventSchedulerThread();
    TEventSchedulerThread(const TEventSchedulerThread &) = delete;
    TEventSchedulerThread &operator=(const TEventSchedulerThread &) = delete;

    void Start();
    void Stop();
    TEventSchedulerState State() const { return FState.load(); }
    qint32 MaxRetries() const { return FMaxRetries.load(); }
    void SetMaxRetries(qint32 AValue) { FMaxRetries = AValue; }

    // Set while the thread is idle (normally before the first Start).
    void SetOnRequest(TOnSchedulerRequest AValue);
    // Wins over the request when set.
    void SetRecordSource(TSchedulerRecordSource AValue);
    void SetOnStatus(TOnSchedulerStatus AValue);
    void SetOnLog(TOnSchedulerLog AValue);
    void SetOnNotice(TOnSchedulerNotice AValue);
    // The slow retry's first pause and its cap (tests shorten them).
    void SetSlowRetryPause(int AFirstMs, int ACapMs);

    // Ends the loop after the current step; WaitFor joins, serving the dispatcher meanwhile when
    // called in its main thread.
    void Terminate();
    void WaitFor();
    bool Finished() const { return FFinished.load(); }

    // Device reports handed over and not yet taken by the thread.
    std::size_t PendingReports() const { return FSink->Pending(); }

    // Makes a sleeping step look again now (e.g. after a test clock moved).
    void Wake();

    // The picture the scheduler publishes of itself (any thread). AOnPublished, when set, runs in the
    // scheduler thread after each new picture; it must only hand the news on (a queued signal).
    const TSchedulerSnapshotHub &Snapshots() const { return FSnapshots; }
    void SetOnSnapshot(std::function<void()> AOnPublished);
    // The error and warning texts of a device, as the Schedule page lists them; called in the
    // scheduler thread (or the caller's, below), so it must only read the device's reported state.
    using TFindingsTexts = std::function<void(const TDevicePhysicalDescriptor &, QStringList &AErrors,
                                              QStringList &AWarnings)>;
    void SetFindingsTexts(TFindingsTexts AValue);
    // Main thread, while idle: a picture of the given records (the running schedule takes its own).
    void PublishIdleSnapshot(const TGroupRecordList &AGroups, const TDeviceRecordList &ADevices);

    TCustomStateMachine *StateMachine() const { return FSM.get(); }
    TEventSchedulerContext *Context() const { return FContext; }
    // The longest a link may go without moving on, derived from the device's own settings: the
    // connection's attempts, one answer (inspection exchanges, acknowledgements, a disconnection),
    // and a batch of ACommands commands. The device's own time-outs normally end a stall first.
    static int CheckTimeoutMs(const TDevicePhysicalDescriptor *ADevice);
    static int StallTimeoutMs(const TDevicePhysicalDescriptor *ADevice);
    static int WaitSetTimeoutMs(const TDevicePhysicalDescriptor *ADevice, int ACommands);

    // Queue one apply list on the record's device (scheduler thread; public for the tests). False
    // when nothing was queued.
    bool DoSetDeviceEvent(TCustomState *AState, TDevicePhysicalDescriptor *ADevice, TEventEntry *AEvent);
    bool DoSetDeviceDefault(TCustomState *AState, TDevicePhysicalDescriptor *ADevice);

    // Main thread: takes AEvent out of the event list and out of everything the schedule refers to
    // (the devices' LastEvents included); the caller may free it once this returns. Not from inside
    // the request: the thread waits for it in the middle of a step.
    void RemoveEvent(TEventEntry *AEvent);

private:
    using TClock = std::chrono::steady_clock;

    void Execute();
    void DoStatus();
    void DoLog(TCustomState *AState, TDevicePhysicalDescriptor *ADevice = nullptr, TEventEntry *AEvent = nullptr);
    void DoNotice(TDevicePhysicalDescriptor *ADevice, const TSchedulerNotice &ANotice);
    void Request(int ARequestID, TGroupRecordList *AGroups, TDeviceRecordList *ADevices);
    void RunInMain(const std::function<void()> &AFn);
    // Waits for one of AMask's reasons (termination always ends it) until ADeadline; the step lock
    // is let go meanwhile.
    void Sleep(unsigned AMask, TClock::time_point ADeadline = TClock::time_point::max());

    void OnState(TCustomState *Sender);
    void PassDeviceList(TCustomState *Current, TCustomState *Next);
    static TDeviceRecordList *StateList(TCustomState *AState);

    TGroupDescriptor *FindGroup(qint32 AGroupID) const;
    // Drops disabled devices and devices of disabled groups.
    void DropDisabled(TDeviceRecordList &ADevices) const;
    bool ValidNow(const TEventEntry *AEvent, int ADay, int ASecond) const;

    // --- the device links (scheduler thread) ---
    TDeviceLink &LinkOf(const TDevicePhysicalDescriptor *ADevice) { return FLinks[ADevice->ID]; }
    // Applies the reports handed over since the last call, in order.
    void TakeReports();
    void ApplyReport(TDeviceLink &ALink, const TLinkReport &AReport);
    // Asks the link to close; its state is Disconnecting until the connection reports the end.
    void AskDisconnect(TDevicePhysicalDescriptor *ADevice, TDeviceLink &ALink);
    // The link ends its part in the batch without the batch confirmed: counted, logged, left out.
    void FailDevice(TDevicePhysicalDescriptor *ADevice, TDeviceLink &ALink);
    // The valid events of this cycle that the device takes, in list order.
    std::vector<TEventEntry *> WantOf(const TDevicePhysicalDescriptor *ADevice) const;
    // Below the retry limit always; in slow retry once the pause is over or when the schedule
    // wants something else of the device than at its last attempt.
    bool MayTry(const TDevicePhysicalDescriptor *ADevice);
    // The retry count starts again (start, stop); a slow retry ends without a notice.
    void ResetRetries(TDevicePhysicalDescriptor *ADevice);
    // Closes every link still open or opening (the schedule goes idle).
    void CloseOpenLinks();
    // What a confirmed batch leaves on the device record.
    void Carried(TDevicePhysicalDescriptor *ADevice, TDeviceLink &ALink);
    TClock::time_point EarliestDeadline(const TDeviceRecordList &AList);

    void StateStart(TCustomState *S);
    void StateDefaultBeforeStart(TCustomState *S);
    void StateStop(TCustomState *S);
    void StateStopped(TCustomState *S);
    void StateCheckInTime(TCustomState *S);
    void StateCheckOutTime(TCustomState *S);
    void StateEventCheck(TCustomState *S);
    void StateDevicesDisconnect(TCustomState *S);
    void StateDevicesPrepare(TCustomState *S);
    void StateDevicesCheck(TCustomState *S);
    void StateDevicesReady(TCustomState *S);
    void StateDevicesWaitSet(TCustomState *S);

    TEventScheduler &FEvents;
    IMainThreadDispatcher *FDispatcher;
    IClock *FClock;
    TSchedulerDeviceAccess FAccess;

    std::atomic<TEventSchedulerState> FState{essIdle};
    std::atomic<bool> FWantStart{false};
    std::atomic<bool> FWantStop{false};
    std::atomic<bool> FStopInProgress{false};
    std::atomic<qint32> FMaxRetries{1};
    std::atomic<int> FSlowFirstMs{SlowRetryFirstPauseMs};
    std::atomic<int> FSlowCapMs{SlowRetryMaxPauseMs};

    mutable std::mutex FHandlersCS;
    TOnSchedulerRequest FOnRequest;
    TSchedulerRecordSource FRecordSource;
    TOnSchedulerStatus FOnStatus;
    TOnSchedulerLog FOnLog;
    TOnSchedulerNotice FOnNotice;

    std::unique_ptr<TCustomStateMachine> FSM;
    TEventSchedulerContext *FContext = nullptr; // owned by FSM

    // Held by the thread while it works on a step (not while it waits), so that the main thread can
    // take an event out of everything the schedule refers to between two steps.
    TServingMutex FStepCS;
    // Where the device listeners hand their reports over; they hold it weakly.
    std::shared_ptr<TLinkReportSink> FSink;
    TDeviceStatusEvent FStatusListener;
    TOnUECPMessage FMessageHandler;
    // One link state per device record ID (scheduler thread only).
    std::map<quint32, TDeviceLink> FLinks;
    // Every event valid in the present cycle (inEvents is used up while they are handled).
    QList<TEventEntry *> FValidNow;
    // Every device record of the last request, for the pictures taken before the cycle's own list
    // exists (the start batch); let go of when the schedule goes idle.
    TDeviceRecordList FKnownDevices;

    TSchedulerSnapshotHub FSnapshots;
    std::function<void()> FOnSnapshot; // guarded by FHandlersCS
    TFindingsTexts FFindingsTexts;      // guarded by FHandlersCS
    TBatchCounters FBatches;            // scheduler thread (or under FStepCS)
    TClock::time_point FLastPublished{};
    // A record's run-time fields changed since the last picture: the next one goes out at once, so
    // the Schedule page, which reads them there, follows every batch (under FStepCS).
    bool FFactsChanged = false;
    // Takes a picture and publishes it when AForce or the last one is a second old.
    void Publish(bool AForce);
    std::shared_ptr<TSchedulerSnapshot> TakeSnapshot(const TGroupRecordList &AGroups,
                                                     const TDeviceRecordList &ADevices);
    void CountBatch(TDeviceLink &ALink, bool AConfirmed);

    bool FIdleShown = false; // the idle state was shown: its wait may begin (scheduler thread)

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
