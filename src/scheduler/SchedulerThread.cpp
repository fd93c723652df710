/*
 * Drives the scheduler on its own thread as a state machine. Each cycle finds the enabled events
 * whose time window holds now and the events that have ended, and picks the devices of their
 * groups. For each device it opens a link, waits until the encoder is ready, queues the event's
 * values or the defaults, and waits for the closing marker's confirmation before closing the link
 * again. Listeners on other threads post device reports into the shared sink, and the thread
 * applies them to its per-device link records (FLinks) between steps. A step runs while holding
 * FStepCS, which is let go only inside Sleep, so main-thread calls that take it (RemoveEvent,
 * PublishIdleSnapshot) land between steps. A batch runs essDevicesDisconnect, Prepare, Check,
 * Ready, WaitSet, then returns to FContext->exitState.
 */
#include "scheduler/SchedulerThread.h"

#include "_conn/dev.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerCommands.h"
#include "scheduler/devUECPa.h"

#include <QDateTime>
#include <QString>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Looked up by the state's numeric value in EventSchedulerStateName, so the entries must follow
// the order of the state values.
constexpr const char *StateNames[EventSchedulerStateCount] = {
    "essIdle",           "essStart",        "essDefaultBeforeStart", "essGetGroups",     "essGetDevices",
    "essStop",           "essStopped",      "essCheckInTime",        "essWaitTime",      "essCheckOutTime",
    "essEventBegin",     "essEventCheck",   "essEventNext",          "essEventEnd",      "essDevicesDisconnect",
    "essDevicesPrepare", "essDevicesCheck", "essDevicesReady",       "essDevicesWaitSet"};

// Registration order of the states; the first one is where the machine starts.
constexpr TEventSchedulerState RegisterOrder[EventSchedulerStateCount] = {
    essIdle,           essStart,        essDefaultBeforeStart, essStop,          essStopped,
    essGetGroups,      essGetDevices,   essCheckInTime,        essCheckOutTime,  essWaitTime,
    essEventBegin,     essEventCheck,   essEventNext,          essEventEnd,      essDevicesDisconnect,
    essDevicesPrepare, essDevicesCheck, essDevicesReady,       essDevicesWaitSet};

// Null for a null device and for any device that is not a TDevUECP.
TDevUECP *UECPOf(TCustomDevice *ADevice)
{
    return dynamic_cast<TDevUECP *>(ADevice);
}

// The frame time-out every other time-out below is built from; a missing record or a device that
// is not a TDevUECP falls back to the class default.
int FrameTimeoutOf(const TDevicePhysicalDescriptor *ADevice)
{
    TDevUECP *uecp = ADevice ? UECPOf(ADevice->DevRef) : nullptr;
    return uecp ? uecp->FrameTimeout() : TDevUECP::DEFAULT_FRAME_TIMEOUT;
}

// Listener keys must differ between scheduler instances: a listener left on a device by a
// scheduler that has gone would otherwise stand in for the next one's.
const void *NextListenerKey()
{
    // Starts at 1 and only grows, so no key is null and no two calls in the process return the
    // same key.
    static std::atomic<std::uintptr_t> next{1};
    return reinterpret_cast<const void *>(next.fetch_add(1));
}


// 604800 seconds: the span over which TakeSnapshot measures how far off the next event is.
constexpr int SecsPerWeek = 7 * EventTime::SecsPerDay;

// The event's start as seconds since Monday 00:00. Example: Day 2 with start 10:00:00 gives
// 2*86400+36000 = 208800.
int WeekSecond(const TEventEntry &AEvent)
{
    return AEvent.Day() * EventTime::SecsPerDay + EventTime::SecondOfDay(AEvent.StartTime());
}

TEventBrief Brief(const TEventEntry &AEvent)
{
    TEventBrief b;
    // Negative IDs show as 0.
    b.ID = static_cast<quint32>(std::max(0, AEvent.ID()));
    b.Day = AEvent.Day();
    b.StartSecond = EventTime::SecondOfDay(AEvent.StartTime());
    b.StopSecond = EventTime::SecondOfDay(AEvent.StopTime());
    // The PS bytes are read as Latin-1 and keep their padding; BriefText trims them for display.
    b.PS = QString::fromLatin1(reinterpret_cast<const char *>(AEvent.FPS.data()), qsizetype(AEvent.FPS.size()));
    return b;
}

// "Mon 10:00:00-11:00:30 PS".
QString BriefText(const TEventEntry &AEvent)
{
    // The clamp keeps an out-of-range day from indexing past the table; a day of 9 shows as "Sun".
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const TEventBrief b = Brief(AEvent);
    return QString::fromLatin1(days[std::clamp(b.Day, 0, 6)]) + u' ' + EventTime::TimeText(AEvent.StartTime()) +
           u'-' + EventTime::TimeText(AEvent.StopTime()) + u' ' + b.PS.trimmed();
}
} // namespace

// Any value outside the table gives "?".
const char *EventSchedulerStateName(int AState)
{
    return AState >= 0 && AState < EventSchedulerStateCount ? StateNames[AState] : "?";
}

// Only drops references: the records, groups and events themselves are left alone.
void TEventSchedulerContext::Clear()
{
    devL.clear();
    grpL.clear();
    inEvents.clear();
    outEvents.clear();
    grpDevs.clear();
    devReady.clear();
    devError.clear();
    curEv = nullptr;
}

// By default a TDevUECPa counts as ready only when its statuses hold duaReady, and any other
// device counts as ready once connected. The message handler goes through the TDevUECPa
// next-message hook, else through a plain TDevUECP's SetOnMessage. A device of neither kind gets
// no handler, so it never reports an inspection or a confirmation.
TSchedulerDeviceAccess TSchedulerDeviceAccess::Default()
{
    TSchedulerDeviceAccess a;
    a.IsReady = [](TCustomDevice *ADevice) {
        if (auto *enc = dynamic_cast<TDevUECPa *>(ADevice))
            return enc->Statuses().contains(duaReady);
        return ADevice && ADevice->Connected();
    };
    a.SetOnMessageNext = [](TCustomDevice *ADevice, const TOnUECPMessage &AHandler) {
        if (auto *enc = dynamic_cast<TDevUECPa *>(ADevice))
            enc->SetOnMessageNext(AHandler);
        else if (TDevUECP *uecp = UECPOf(ADevice))
            uecp->SetOnMessage(AHandler);
    };
    return a;
}

// States are registered in RegisterOrder, and the two callbacks route each step to OnState and
// each state exit to PassDeviceList. The worker thread is started last, because Execute uses the
// machine, the sink and both listeners at once.
TEventSchedulerThread::TEventSchedulerThread(TEventScheduler &AEvents, IMainThreadDispatcher *ADispatcher,
                                             IClock *AClock, TSchedulerDeviceAccess AAccess)
    : FEvents(AEvents), FDispatcher(ADispatcher), FClock(AClock ? AClock : &TSystemClock::Instance()),
      FAccess(std::move(AAccess)), FSM(std::make_unique<TCustomStateMachine>(0)), FStepCS(ADispatcher),
      FSink(std::make_shared<TLinkReportSink>())
{
    FContext = new TEventSchedulerContext();
    FSM->SetContext(FContext);
    for (TEventSchedulerState id : RegisterOrder)
        FSM->AddState(static_cast<int>(id));
    FSM->SetOnState([this](TCustomState *Sender) { OnState(Sender); });
    FSM->SetOnStateExit([this](TCustomState *Current, TCustomState *Next) { PassDeviceList(Current, Next); });

    // The listeners stay on the devices after the scheduler has gone; they reach it only through the
    // weak sink, so they never call into a freed scheduler, and the scheduler never has to call into
    // devices that may be gone by then.
    std::weak_ptr<TLinkReportSink> sink = FSink;
    // Copied so the listeners never reach FAccess through this; they outlive the scheduler.
    const std::function<bool(TCustomDevice *)> isReady = FAccess.IsReady;
    // Reports every connection status of a device. Ready is asked only on stConnected; in every
    // other status it is false.
    FStatusListener = TDeviceStatusEvent::FromFunction(
        NextListenerKey(), [sink, isReady](TCustomDevice *ADev, TConnStatus AStatus) {
            const std::shared_ptr<TLinkReportSink> s = sink.lock();
            const TDevicePhysicalDescriptor *rec = ADev ? ADev->Config() : nullptr;
            if (!s || !rec)
                return;
            TLinkReport r;
            r.DeviceID = rec->ID;
            r.Kind = TLinkReport::lrStatus;
            r.Status = AStatus;
            r.Ready = AStatus == stConnected && isReady && isReady(ADev);
            s->Post(r);
        });
    // Sorts each answer by the UID of the command it belongs to. The closing marker gives
    // lrConfirmed. An apply command that is not acknowledged gives lrRefused. duaUIDEnd ends the
    // encoder's inspection and gives lrInspected with its readiness. Anything else gives
    // lrExchange, which only keeps an inspecting link from timing out.
    FMessageHandler = [sink, isReady](TDevUECP *UECPD, TUECPFrame *RespFrame, TUECPMessage *, PUECPCommand ReqCmd) {
        const std::shared_ptr<TLinkReportSink> s = sink.lock();
        const TDevicePhysicalDescriptor *rec = UECPD ? UECPD->Config() : nullptr;
        if (!s || !rec || !ReqCmd)
            return;
        TLinkReport r;
        r.DeviceID = rec->ID;
        if (ReqCmd->UID == SchedCmd::uidClosingMarker) {
            r.Kind = TLinkReport::lrConfirmed;
        } else if (SchedCmd::IsApplyCommand(ReqCmd->UID)) {
            // An acknowledged apply command posts nothing: only the marker can settle a batch as
            // confirmed.
            if (SchedCmd::Acknowledged(RespFrame))
                return;
            r.Kind = TLinkReport::lrRefused;
        } else if (ReqCmd->UID == duaUIDEnd) {
            r.Kind = TLinkReport::lrInspected;
            r.Ready = isReady && isReady(UECPD);
        } else {
            r.Kind = TLinkReport::lrExchange;
        }
        s->Post(r);
    };
    // The thread starts once every member it touches is in place.
    FThread = std::thread([this] { Execute(); });
}

// Terminate sets the flag and wakes any Sleep; WaitFor then joins the thread.
TEventSchedulerThread::~TEventSchedulerThread()
{
    // Stopped and joined before anything it uses goes. No device is called here: the records and
    // devices the schedule worked on may already be gone.
    Terminate();
    WaitFor();
}

// Only sets flags and wakes the thread. essIdle acts on FWantStart, and Execute acts on FWantStop
// after the current step. Each call clears the other flag, so the later of Start and Stop wins.
void TEventSchedulerThread::Start()
{
    FWantStart = true;
    FWantStop = false;
    FSink->Signal(TLinkReportSink::wkControl);
}

void TEventSchedulerThread::Stop()
{
    FWantStop = true;
    FWantStart = false;
    FSink->Signal(TLinkReportSink::wkControl);
}

void TEventSchedulerThread::SetOnRequest(TOnSchedulerRequest AValue)
{
    // Every handler is copied under FHandlersCS and called outside it, so a handler may call these
    // setters without blocking on itself.
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnRequest = std::move(AValue);
}

void TEventSchedulerThread::SetRecordSource(TSchedulerRecordSource AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FRecordSource = std::move(AValue);
}

void TEventSchedulerThread::SetOnStatus(TOnSchedulerStatus AValue)
{
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        FOnStatus = std::move(AValue);
    }
    // The idle thread shows its state to the new handler too.
    FSink->Signal(TLinkReportSink::wkControl);
}

void TEventSchedulerThread::SetOnLog(TOnSchedulerLog AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnLog = std::move(AValue);
}

void TEventSchedulerThread::SetOnNotice(TOnSchedulerNotice AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnNotice = std::move(AValue);
}

// The first pause is at least 1 ms and the cap is never below it. Example: (0, 500) gives 1 and
// 500; (2000, 1000) gives 2000 and 2000.
void TEventSchedulerThread::SetSlowRetryPause(int AFirstMs, int ACapMs)
{
    FSlowFirstMs = std::max(1, AFirstMs);
    FSlowCapMs = std::max(FSlowFirstMs.load(), ACapMs);
}

void TEventSchedulerThread::SetFindingsTexts(TFindingsTexts AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FFindingsTexts = std::move(AValue);
}

// For the main thread while the schedule is idle and the records are its own. The state is checked
// and the picture taken under the step lock; it is published after the lock is let go.
void TEventSchedulerThread::PublishIdleSnapshot(const TGroupRecordList &AGroups, const TDeviceRecordList &ADevices)
{
    std::shared_ptr<TSchedulerSnapshot> snap;
    {
        // Between two steps: the links are the scheduler thread's.
        std::lock_guard<TServingMutex> step(FStepCS);
        if (FState.load() != essIdle)
            return; // the running schedule publishes its own
        snap = TakeSnapshot(AGroups, ADevices);
    }
    FSnapshots.Publish(std::move(snap));
}

// Every caller holds FStepCS: Publish runs on the worker inside a step, and PublishIdleSnapshot
// takes the lock. FLinks and the records are therefore not changing underneath.
std::shared_ptr<TSchedulerSnapshot> TEventSchedulerThread::TakeSnapshot(const TGroupRecordList &AGroups,
                                                                      const TDeviceRecordList &ADevices)
{
    auto snap = std::make_shared<TSchedulerSnapshot>();
    const TEventSchedulerState state = FState.load();
    // Both idle and stopped count as not running, and CycleTime is the moment the picture was
    // taken.
    snap->Running = state != essIdle && state != essStopped;
    snap->Idle = !snap->Running;
    snap->State = QString::fromLatin1(EventSchedulerStateName(state));
    snap->Taken = QDateTime::currentMSecsSinceEpoch();
    snap->CycleTime = snap->Taken;
    snap->Batches = FBatches;
    int day = 0, second = 0;
    FClock->Now(day, second);
    const int now = day * EventTime::SecsPerDay + second;
    for (const TGroupDescriptor *g : AGroups) {
        if (!g)
            continue;
        TGroupSnapshot gs;
        gs.ID = g->ID;
        gs.Name = g->Name;
        gs.Enabled = g->Enabled;
        int nextIn = SecsPerWeek;
        // Scans the group's events in the order getEvents gives them, skipping disabled ones.
        for (const TEventEntry *e : FEvents.getEvents(255, static_cast<qint32>(g->ID))) {
            if (!e->Enabled())
                continue;
            // The last valid one in list order is the one on air.
            if (ValidNow(e, day, second)) {
                gs.HasRunning = true;
                gs.Running = Brief(*e);
            }
            // Seconds until the event's next start, wrapped into one week. Example: at Monday
            // 23:00 (82800), an event on Tuesday at 01:00 (90000) is 7200 away. One on Monday at
            // 22:00 (79200) gives -3600, which becomes 601200. In is 0 only when the event starts
            // this very second, and that one is not taken as next. The strict < keeps the first of
            // equal distances.
            const int in = ((WeekSecond(*e) - now) % SecsPerWeek + SecsPerWeek) % SecsPerWeek;
            if (in > 0 && in < nextIn) {
                nextIn = in;
                gs.HasNext = true;
                gs.Next = Brief(*e);
            }
        }
        snap->Groups.append(gs);
    }
    // Copied under the lock and called outside it for each device.
    TFindingsTexts findings;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        findings = FFindingsTexts;
    }
    const auto steadyNow = TClock::now();
    for (const TDevicePhysicalDescriptor *d : ADevices) {
        if (!d)
            continue;
        TDeviceSnapshot ds;
        ds.ID = d->ID;
        ds.GroupID = d->GROUPID;
        // Without a name the group shows as "Group" plus its ID; if the ID appears twice, the last
        // match wins.
        for (const TGroupDescriptor *g : AGroups)
            if (g && g->ID == d->GROUPID) {
                ds.Group = g->Name.isEmpty() ? u"Group"_s + QString::number(g->ID) : g->Name;
                ds.GroupEnabled = g->Enabled;
            }
        ds.Name = DeviceDisplayName(*d);
        ds.Host = d->IP;
        ds.Port = d->Port;
        ds.Enabled = d->Enabled;
        ds.Retries = d->Retries;
        ds.LinkState = u"Idle"_s;
        // A device with no link record shows "Idle", with no task and no result.
        auto it = FLinks.find(d->ID);
        if (it != FLinks.end()) {
            const TDeviceLink &link = it->second;
            ds.LinkState = QString::fromLatin1(LinkStateName(link.State));
            ds.LastTask = link.LastTask;
            ds.LastResult = link.LastResult == TLinkOutcome::Confirmed ? TSnapTaskResult::Confirmed
                            : link.LastResult == TLinkOutcome::Failed  ? TSnapTaskResult::Failed
                                                                       : TSnapTaskResult::None;
            ds.LastTaskTime = link.LastTaskTimeMs;
            ds.LastSuccessTime = link.LastSuccessTimeMs;
            ds.SlowRetry = link.SlowRetry;
            // NextAttempt is on the steady clock, so it is turned into epoch time by adding the
            // time left to Taken. 4500 ms left gives Taken+4500; an overdue attempt gives Taken
            // itself.
            if (link.SlowRetry)
                ds.NextAttempt =
                    snap->Taken +
                    std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(link.NextAttempt - steadyNow)
                                            .count());
        }
        // Carried appends in air order, so the last entry is the most recent event confirmed.
        if (!d->LastEvents.isEmpty() && d->LastEvents.last()) {
            ds.CarriedEventID = static_cast<quint32>(std::max(0, d->LastEvents.last()->ID()));
            ds.CarriedEvent = BriefText(*d->LastEvents.last());
        }
        ds.Task = d->LastTaskID;
        ds.ReadyStatus = d->ReadyStatus.load();
        ds.ReadySet = d->ReadySet.load();
        for (const TEventEntry *e : d->LastEvents)
            if (e)
                ds.HeldEvents.append(e->ID());
        // Findings come from the handler set through SetFindingsTexts; without one, Errors and
        // Warnings stay empty.
        if (findings)
            findings(*d, ds.Errors, ds.Warnings);
        snap->Devices.append(ds);
    }
    return snap;
}

// Unforced calls publish only when a fact changed or a second has passed since the last picture;
// forced calls always publish.
void TEventSchedulerThread::Publish(bool AForce)
{
    const auto now = TClock::now();
    if (!AForce && !FFactsChanged && now - FLastPublished < std::chrono::seconds(1))
        return;
    FLastPublished = now;
    FFactsChanged = false;
    // The records of the running schedule; the start and stop batches see only their own list.
    const TDeviceRecordList &devices = FContext->devL.isEmpty() ? FKnownDevices : FContext->devL;
    FSnapshots.Publish(TakeSnapshot(FContext->grpL, devices));
    std::function<void()> news;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        news = FOnSnapshot;
    }
    if (news)
        news();
}

// Row 1 is an event batch (LastTask 2); every other task counts as defaults. The duration is added
// only when Prepare stamped BatchStarted, and the stamp is cleared, so a batch counted again adds
// no second duration.
void TEventSchedulerThread::CountBatch(TDeviceLink &ALink, bool AConfirmed)
{
    const int task = ALink.LastTask == 2 ? 1 : 0;
    ++FBatches.Total[task][AConfirmed ? 0 : 1];
    if (ALink.BatchStarted != TClock::time_point{})
        FBatches.AddDuration(std::chrono::duration<double>(TClock::now() - ALink.BatchStarted).count());
    ALink.BatchStarted = {};
}

void TEventSchedulerThread::SetOnSnapshot(std::function<void()> AOnPublished)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnSnapshot = std::move(AOnPublished);
}

void TEventSchedulerThread::Terminate()
{
    FTerminated = true;
    FSink->Signal(TLinkReportSink::wkControl);
}

// On the main thread it serves dispatched work until FFinished, so work the worker hands over
// through RunInMain can still run before the join.
void TEventSchedulerThread::WaitFor()
{
    if (!FThread.joinable())
        return;
    if (FDispatcher && FDispatcher->isMainThread())
        FDispatcher->serveUntil([this] { return FFinished.load(); });
    FThread.join();
}

void TEventSchedulerThread::Wake()
{
    FSink->Signal(TLinkReportSink::wkControl);
}

void TEventSchedulerThread::Sleep(unsigned AMask, TClock::time_point ADeadline)
{
    int timeout = -1;
    if (ADeadline != TClock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 24LL * 3600 * 1000));
    }
    // A running schedule looks up at least once a second, so its published picture stays fresh
    // while it waits for a slow device.
    if (FState.load() != essIdle && (timeout < 0 || timeout > 1000))
        timeout = 1000;
    // The step lock is let go only for the wait, so main-thread calls that take it run while the
    // worker sleeps. It is taken again before the step goes on.
    FStepCS.unlock();
    FSink->Wait(timeout, AMask, [this] { return FTerminated.load(); });
    FStepCS.lock();
}

// Holds the step lock for its whole life except inside Sleep. Each pass shows the status once a
// state exists and advances the machine by one step. It records the new state for other threads
// and, while not idle, publishes a picture.
void TEventSchedulerThread::Execute()
{
    std::lock_guard<TServingMutex> step(FStepCS);
    while (!FTerminated.load()) {
        if (FSM->CurrentState())
            DoStatus();
        FSM->NextState();
        if (TCustomState *cur = FSM->CurrentState())
            FState = static_cast<TEventSchedulerState>(cur->ID());
        // Idle pictures come from the main thread, which owns the records then.
        if (FState.load() != essIdle)
            Publish(false);
        // A Stop request jumps to essStop after the step, except while the stop batch itself runs.
        // FStopInProgress is set by StateStop and cleared by StateStopped.
        if (FWantStop.load() && !FStopInProgress.load())
            FSM->SetCurrentState(FSM->getState(essStop));
    }
    // notify lets a WaitFor that serves the main thread see FFinished and stop serving.
    FFinished = true;
    if (FDispatcher)
        FDispatcher->notify();
}

// Without a dispatcher the function runs on the worker itself.
void TEventSchedulerThread::RunInMain(const std::function<void()> &AFn)
{
    if (FDispatcher)
        FDispatcher->runAndWait(AFn);
    else
        AFn();
}

void TEventSchedulerThread::DoStatus()
{
    TOnSchedulerStatus handler;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnStatus;
    }
    if (handler)
        handler(this, FSM.get());
    // essIdle sleeps only after its state was shown once. SetOnStatus signals wkControl, which
    // ends the wait, so a newly set handler is shown the idle state too.
    FIdleShown = FSM->CurrentState() && FSM->CurrentState()->ID() == essIdle;
}

void TEventSchedulerThread::DoLog(TCustomState *AState, TDevicePhysicalDescriptor *ADevice, TEventEntry *AEvent)
{
    TOnSchedulerLog handler;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnLog;
    }
    if (handler)
        handler(this, AState, ADevice, AEvent);
}

void TEventSchedulerThread::DoNotice(TDevicePhysicalDescriptor *ADevice, const TSchedulerNotice &ANotice)
{
    TOnSchedulerNotice handler;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnNotice;
    }
    if (handler)
        handler(this, ADevice, ANotice);
}

// A record source is preferred: it fills fresh lists on this thread, with no trip to the main
// thread. Otherwise the request handler fills the given lists on the main thread through
// RunInMain. A null list pointer means that kind is not wanted. A device list, however it was
// fetched, is remembered in FKnownDevices for Publish.
void TEventSchedulerThread::Request(int ARequestID, TGroupRecordList *AGroups, TDeviceRecordList *ADevices)
{
    TOnSchedulerRequest handler;
    TSchedulerRecordSource source;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnRequest;
        source = FRecordSource;
    }
    if (source) {
        TGroupRecordList groups;
        TDeviceRecordList devices;
        source(groups, devices);
        if (AGroups)
            *AGroups = std::move(groups);
        if (ADevices)
            FKnownDevices = *ADevices = std::move(devices);
        return;
    }
    if (!handler)
        return;
    TSchedulerRequestList list;
    list.Groups = AGroups;
    list.Devices = ADevices;
    RunInMain([&] { handler(this, ARequestID, list); });
    if (ADevices)
        FKnownDevices = *ADevices;
}

// Waits for the step lock, so no step is using the event while it is removed. The event is then
// dropped from the store, the context lists and the LastEvents of devices in those lists. It also
// goes from FValidNow and from every link's Event and Want.
void TEventSchedulerThread::RemoveEvent(TEventEntry *AEvent)
{
    if (!AEvent)
        return;
    // Between two steps, so the thread holds no reference of its own to the event.
    std::lock_guard<TServingMutex> step(FStepCS);
    FEvents.RemoveEvent(AEvent);
    for (TDeviceRecordList *list : {&FContext->devL, &FContext->grpDevs, &FContext->devReady, &FContext->devError})
        for (TDevicePhysicalDescriptor *d : std::as_const(*list))
            if (d && d->LastEvents.removeAll(AEvent) > 0)
                FFactsChanged = true;
    FContext->inEvents.removeAll(AEvent);
    FContext->outEvents.removeAll(AEvent);
    FValidNow.removeAll(AEvent);
    if (FContext->curEv == AEvent)
        FContext->curEv = nullptr;
    for (auto &[id, link] : FLinks) {
        if (link.Event == AEvent)
            link.Event = nullptr;
        // Dropped from Want as from FValidNow, so MayTry's comparison of the two does not change
        // by the removal alone.
        std::erase(link.Want, AEvent);
    }
}

// A batch state's device list is the pointer PassDeviceList left in its context data.
TDeviceRecordList *TEventSchedulerThread::StateList(TCustomState *AState)
{
    return AState && AState->Context() ? static_cast<TDeviceRecordList *>(AState->Context()->Data()) : nullptr;
}

// Each state exit hands the next state the list it is to work on. The selection states pass
// grpDevs, Disconnect, Prepare and Ready pass their own list along, and Check passes devReady, the
// devices that got ready. Any other exit leaves the next state's data as it was.
void TEventSchedulerThread::PassDeviceList(TCustomState *Current, TCustomState *Next)
{
    if (!Current || !Next)
        return;
    TDeviceRecordList *list = nullptr;
    switch (Current->ID()) {
    case essDefaultBeforeStart:
    case essStop:
    case essEventCheck:
    case essCheckOutTime:
        list = &FContext->grpDevs;
        break;
    case essDevicesDisconnect:
    case essDevicesPrepare:
    case essDevicesReady:
        list = StateList(Current);
        break;
    case essDevicesCheck:
        list = &FContext->devReady;
        break;
    default:
        return;
    }
    Next->Context()->SetData(list);
}

// Covers every connect attempt the connection makes on its own, plus one frame for its report.
// Without a connection: 5 attempts and 1000 ms. Example: 3 attempts, 2000 ms and a 500 ms frame
// give 4*2000+500 = 8500 ms.
int TEventSchedulerThread::CheckTimeoutMs(const TDevicePhysicalDescriptor *ADevice)
{
    int attempts = 5, reconnect = 1000;
    if (ADevice && ADevice->DevRef && ADevice->DevRef->Conn()) {
        attempts = std::max(1, ADevice->DevRef->Conn()->ConnectAttempts());
        reconnect = std::max(0, ADevice->DevRef->Conn()->ReconnectTimeout());
    }
    // The connection gives up on its own after its attempts; one answer's time more for its report.
    return (attempts + 1) * reconnect + FrameTimeoutOf(ADevice);
}

int TEventSchedulerThread::StallTimeoutMs(const TDevicePhysicalDescriptor *ADevice)
{
    // The device gives up on an answer after one frame time-out; its report may take as long again.
    return 2 * FrameTimeoutOf(ADevice);
}

// One frame per pending command plus one more. Example: 10 pending with a 500 ms frame gives 5500
// ms; a negative count is read as 0.
int TEventSchedulerThread::WaitSetTimeoutMs(const TDevicePhysicalDescriptor *ADevice, int ACommands)
{
    return (std::max(0, ACommands) + 1) * FrameTimeoutOf(ADevice);
}

// Only enabled groups of grpL are found, so events and devices of a disabled group are passed over
// everywhere this is used.
TGroupDescriptor *TEventSchedulerThread::FindGroup(qint32 AGroupID) const
{
    if (AGroupID < 0)
        return nullptr;
    for (TGroupDescriptor *g : std::as_const(FContext->grpL))
        if (g && g->Enabled && g->ID == static_cast<quint32>(AGroupID))
            return g;
    return nullptr;
}

// Removes null entries, disabled devices and devices whose group is in grpL but disabled. A device
// whose group is not in grpL at all stays.
void TEventSchedulerThread::DropDisabled(TDeviceRecordList &ADevices) const
{
    ADevices.removeIf([this](const TDevicePhysicalDescriptor *d) {
        if (!d || !d->Enabled)
            return true;
        for (const TGroupDescriptor *g : std::as_const(FContext->grpL))
            if (g && g->ID == d->GROUPID && !g->Enabled)
                return true;
        return false;
    });
}

// Both ends count. Example: 10:00:00-11:00:30 holds from second 36000 through 39630 of its day. A
// window whose stop lies before its start never holds.
bool TEventSchedulerThread::ValidNow(const TEventEntry *AEvent, int ADay, int ASecond) const
{
    return AEvent->Day() == ADay && EventTime::SecondOfDay(AEvent->StartTime()) <= ASecond &&
           ASecond <= EventTime::SecondOfDay(AEvent->StopTime());
}

void TEventSchedulerThread::OnState(TCustomState *Sender)
{
    switch (Sender->ID()) {
    case essIdle:
        // Start wakes the thread; nothing else is due while idle. The first pass only lets the
        // state be shown before the wait.
        if (FWantStart.load())
            Sender->SetNextStateID(essStart);
        else if (FIdleShown)
            Sleep(TLinkReportSink::wkControl);
        break;
    case essStart:
        StateStart(Sender);
        break;
    case essDefaultBeforeStart:
        StateDefaultBeforeStart(Sender);
        break;
    // An empty group list asks for a stop. The step still moves on, and Execute turns to essStop
    // once it ends.
    case essGetGroups:
        Request(schedRequestGroups, &FContext->grpL, nullptr);
        if (FContext->grpL.isEmpty())
            Stop();
        Sender->SetNextStateID(essGetDevices);
        break;
    case essGetDevices:
        Request(schedRequestDevices, nullptr, &FContext->devL);
        if (FContext->devL.isEmpty())
            Stop();
        // Each run of the schedule begins with no retries counted for any of its devices.
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL))
            if (d)
                ResetRetries(d);
        Sender->SetNextStateID(essCheckInTime);
        break;
    case essStop:
        StateStop(Sender);
        break;
    case essStopped:
        StateStopped(Sender);
        break;
    case essCheckInTime:
        StateCheckInTime(Sender);
        break;
    // Only control signals (Start, Stop, Terminate, a new status handler) end the one-second wait
    // early; device reports wait for the next cycle.
    case essWaitTime:
        // Late reports of closed links are let go every cycle, not only when a batch runs.
        TakeReports();
        Sleep(TLinkReportSink::wkControl, TClock::now() + std::chrono::seconds(1));
        Sender->SetNextStateID(essCheckInTime);
        break;
    case essCheckOutTime:
        StateCheckOutTime(Sender);
        break;
    case essEventBegin:
        if (!FContext->inEvents.isEmpty()) {
            // Events are handled one at a time in inEvents order; each passes EventCheck, perhaps
            // a batch, and EventNext before the next one is taken.
            FContext->curEv = FContext->inEvents.takeFirst();
            Sender->SetNextStateID(essEventCheck);
        } else {
            Sender->SetNextStateID(essEventEnd);
        }
        break;
    case essEventCheck:
        StateEventCheck(Sender);
        break;
    case essEventNext:
        Sender->SetNextStateID(essEventBegin);
        break;
    case essEventEnd:
        FContext->curEv = nullptr;
        Sender->SetNextStateID(essCheckOutTime);
        break;
    case essDevicesDisconnect:
        StateDevicesDisconnect(Sender);
        break;
    case essDevicesPrepare:
        StateDevicesPrepare(Sender);
        break;
    case essDevicesCheck:
        StateDevicesCheck(Sender);
        break;
    case essDevicesReady:
        StateDevicesReady(Sender);
        break;
    case essDevicesWaitSet:
        StateDevicesWaitSet(Sender);
        break;
    default:
        break;
    }
}

// Clears what an earlier run left and lets the sink accept reports again before the start batch.
void TEventSchedulerThread::StateStart(TCustomState *S)
{
    FWantStart = false;
    FWantStop = false;
    FContext->Clear();
    FValidNow.clear();
    FKnownDevices.clear();
    FSink->SetAccepting(true);
    DoLog(S);
    S->SetNextStateID(essDefaultBeforeStart);
}

// The start batch sends the defaults to every enabled device of an enabled group; exitState
// essGetGroups begins the running cycle after it. Groups are fetched here too, for DropDisabled to
// judge the devices' groups.
void TEventSchedulerThread::StateDefaultBeforeStart(TCustomState *S)
{
    Request(schedRequestGroups, &FContext->grpL, nullptr);
    Request(schedRequestDevices, nullptr, &FContext->grpDevs);
    DropDisabled(FContext->grpDevs);
    FContext->exitState = essGetGroups;
    S->SetNextStateID(essDevicesDisconnect);
}

// Reports are applied first, so links already closed are known and are not asked to close again.
// Retries are reset and disabled devices dropped only when the stop batch runs. With no groups or
// no devices it goes straight to essStopped.
void TEventSchedulerThread::StateStop(TCustomState *S)
{
    FWantStop = false;
    FWantStart = false;
    FContext->curEv = nullptr;
    FStopInProgress = true;
    // Links of the interrupted sequence whose devices the stop batch leaves out are closed too.
    TakeReports();
    CloseOpenLinks();
    Request(schedRequestGroups, &FContext->grpL, nullptr);
    Request(schedRequestDevices, nullptr, &FContext->grpDevs);
    const bool both = !FContext->grpL.isEmpty() && !FContext->grpDevs.isEmpty();
    if (both) {
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->grpDevs))
            if (d)
                ResetRetries(d);
        DropDisabled(FContext->grpDevs);
    }
    FContext->exitState = essStopped;
    S->SetNextStateID(both ? essDevicesDisconnect : essStopped);
}

void TEventSchedulerThread::StateStopped(TCustomState *S)
{
    FWantStop = false;
    FWantStart = false;
    FContext->curEv = nullptr;
    FStopInProgress = false;
    TakeReports();
    CloseOpenLinks();
    DoLog(S);
    Publish(true);
    // Idle holds no record: devices, groups and events may be removed until the next start.
    FContext->Clear();
    FValidNow.clear();
    FKnownDevices.clear();
    // From here until the next start the sink no longer accepts device reports.
    FSink->SetAccepting(false);
    S->SetNextStateID(essIdle);
}

// Covers the three lists a sequence works on and only asks each link to close; no state waits for
// the closing here.
void TEventSchedulerThread::CloseOpenLinks()
{
    for (TDeviceRecordList *list : {&FContext->devL, &FContext->grpDevs, &FContext->devReady})
        for (TDevicePhysicalDescriptor *d : std::as_const(*list)) {
            if (!d)
                continue;
            auto it = FLinks.find(d->ID);
            if (it == FLinks.end())
                continue;
            const TLinkState st = it->second.State;
            if (st != TLinkState::Idle && st != TLinkState::Disconnecting)
                AskDisconnect(d, it->second);
        }
}

// Collects the enabled events valid now in store order. FValidNow keeps them for WantOf until the
// next check.
void TEventSchedulerThread::StateCheckInTime(TCustomState *S)
{
    FContext->curEv = nullptr;
    int day = 0, now = 0;
    FClock->Now(day, now);
    FContext->inEvents.clear();
    const int count = FEvents.Count();
    for (int i = 0; i < count; ++i) {
        TEventEntry *e = FEvents.getEvent(i);
        if (e && e->Enabled() && ValidNow(e, day, now))
            FContext->inEvents.append(e);
    }
    FValidNow = FContext->inEvents;
    S->SetNextStateID(FContext->inEvents.isEmpty() ? essCheckOutTime : essEventBegin);
}

// Devices that carry an event that is no longer valid get their defaults, once each, when MayTry
// allows. Carried then clears their LastEvents. The next cycle's EventCheck therefore sends them
// any event of theirs that still runs.
void TEventSchedulerThread::StateCheckOutTime(TCustomState *S)
{
    FContext->grpDevs.clear();
    int day = 0, now = 0;
    FClock->Now(day, now);
    FContext->outEvents.clear();
    const int count = FEvents.Count();
    for (int i = 0; i < count; ++i) {
        TEventEntry *e = FEvents.getEvent(i);
        if (e && e->Enabled() && !ValidNow(e, day, now))
            FContext->outEvents.append(e);
    }
    for (TEventEntry *e : std::as_const(FContext->outEvents)) {
        const TGroupDescriptor *g = FindGroup(e->GID());
        if (!g)
            continue;
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL)) {
            if (!d || !d->Enabled || d->GROUPID != g->ID || FContext->grpDevs.contains(d))
                continue;
            // A device is in a batch once, however many of its events ended.
            if (d->LastEvents.contains(e) && MayTry(d))
                FContext->grpDevs.append(d);
        }
    }
    // Devices whose last batch failed and that no running event wants: their defaults again.
    for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL)) {
        if (!d || !d->Enabled || FContext->grpDevs.contains(d) || !FindGroup(static_cast<qint32>(d->GROUPID)))
            continue;
        // NeedDefaults is set by FailDevice and cleared by Carried.
        auto link = FLinks.find(d->ID);
        if (link == FLinks.end() || !link->second.NeedDefaults || !WantOf(d).empty())
            continue;
        if (MayTry(d))
            FContext->grpDevs.append(d);
    }
    if (!FContext->grpDevs.isEmpty()) {
        FContext->exitState = essWaitTime;
        S->SetNextStateID(essDevicesDisconnect);
    } else {
        S->SetNextStateID(essWaitTime);
    }
}

// Picks the devices of the current event's enabled group that it targets (all of them when it
// names no target). Devices already carrying it, and those MayTry holds back, are passed over.
// With none picked, the event is passed without a batch.
void TEventSchedulerThread::StateEventCheck(TCustomState *S)
{
    TEventEntry *ev = FContext->curEv;
    FContext->grpDevs.clear();
    const TGroupDescriptor *g = ev ? FindGroup(ev->GID()) : nullptr;
    if (g) {
        const bool allDevices = ev->TargetCount() == 0;
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL)) {
            if (!d || !d->Enabled || d->GROUPID != g->ID || FContext->grpDevs.contains(d))
                continue;
            if (!allDevices && !ev->TargetDID(static_cast<qint32>(d->ID)))
                continue;
            if (d->LastEvents.contains(ev) || !MayTry(d))
                continue;
            FContext->grpDevs.append(d);
        }
    }
    if (!FContext->grpDevs.isEmpty()) {
        FContext->exitState = essEventNext;
        S->SetNextStateID(essDevicesDisconnect);
    } else {
        S->SetNextStateID(essEventNext);
    }
}

// --- the device links ---

void TEventSchedulerThread::TakeReports()
{
    // Every report posted since the last take is applied in order; reports of a device with no
    // link record are let go.
    for (const TLinkReport &r : FSink->Take()) {
        auto it = FLinks.find(r.DeviceID);
        if (it != FLinks.end())
            ApplyReport(it->second, r);
    }
}

void TEventSchedulerThread::ApplyReport(TDeviceLink &ALink, const TLinkReport &AReport)
{
    const auto now = TClock::now();
    const bool status = AReport.Kind == TLinkReport::lrStatus;
    // The two statuses that leave no link to close.
    const bool down = status && (AReport.Status == stDisconnected || AReport.Status == stInvalidConnectionParams);
    auto failDown = [&] {
        // The link is gone by itself: nothing is left to close.
        ALink.State = TLinkState::Idle;
        // An outcome already settled stays as it was; the first one wins.
        if (ALink.Outcome == TLinkOutcome::None)
            ALink.Outcome = TLinkOutcome::Failed;
    };
    switch (ALink.State) {
    case TLinkState::Idle:
        break; // late reports of a link nobody follows any more
    case TLinkState::Connecting:
        if (!status)
            break;
        // Prepare clears AttemptSeen. Until an attempt is reported, stConnected or stDisconnected
        // from a link closed earlier is not taken for the new one.
        if (!ALink.AttemptSeen) {
            // Connect reports the attempt first (or that a link is up already); what comes before
            // belongs to the previous link.
            if (AReport.Status != stConnecting && AReport.Status != stAlreadyConnected &&
                AReport.Status != stInvalidConnectionParams)
                break;
            ALink.AttemptSeen = true;
        }
        // The state stays Connecting; StateDevicesCheck sees the failed outcome and closes the
        // link through FailDevice.
        if (AReport.Status == stAlreadyConnected) {
            // A link opened by somebody else was never inspected for this batch.
            ALink.Outcome = TLinkOutcome::Failed;
        } else if (AReport.Status == stConnected) {
            // Ready at once when the device already tells so on connecting. Otherwise it inspects,
            // with StallMs to finish.
            ALink.State = AReport.Ready ? TLinkState::Ready : TLinkState::Inspecting;
            ALink.Deadline = now + std::chrono::milliseconds(ALink.StallMs);
        } else if (down) {
            failDown();
        }
        break;
    case TLinkState::Inspecting:
        // Each exchange can only push the deadline later. Example: with StallMs 1000 and the
        // deadline at T+1000, an exchange at T+600 moves it to T+1600.
        if (AReport.Kind == TLinkReport::lrExchange) {
            ALink.Deadline = std::max(ALink.Deadline, now + std::chrono::milliseconds(ALink.StallMs));
        } else if (AReport.Kind == TLinkReport::lrInspected && AReport.Ready) {
            ALink.State = TLinkState::Ready;
        } else if (down) {
            failDown();
        }
        break;
    case TLinkState::Ready:
        if (down)
            failDown();
        break;
    case TLinkState::Sending:
        // A refusal met before the marker leaves the batch failed even when the marker is
        // confirmed afterwards.
        if (AReport.Kind == TLinkReport::lrRefused) {
            if (ALink.Outcome == TLinkOutcome::None)
                ALink.Outcome = TLinkOutcome::Failed;
        } else if (AReport.Kind == TLinkReport::lrConfirmed) {
            if (ALink.Outcome == TLinkOutcome::None)
                ALink.Outcome = TLinkOutcome::Confirmed;
        } else if (down) {
            failDown();
        }
        break;
    case TLinkState::Disconnecting:
        // Only a drop ends the closing; any other report of the link is let go.
        if (down)
            ALink.State = TLinkState::Idle;
        break;
    }
}

// Sets the deadline for a closing without waiting for it; the closing ends with a down report in
// ApplyReport or when the deadline passes. The status listener is registered again first, so that
// report reaches this scheduler.
void TEventSchedulerThread::AskDisconnect(TDevicePhysicalDescriptor *ADevice, TDeviceLink &ALink)
{
    TCustomDevice *dev = ADevice->DevRef;
    TCustomConnection *conn = dev ? dev->Conn() : nullptr;
    if (!conn) {
        // No connection means nothing to close, so the link is idle at once.
        ALink.State = TLinkState::Idle;
        return;
    }
    // Straight to the connection: it always ends a request with a stDisconnected report, even while
    // an attempt is only about to start (when the device would see nothing to close).
    dev->SetOnDeviceStatusAsyncEx(1, FStatusListener);
    conn->Disconnect();
    ALink.State = TLinkState::Disconnecting;
    ALink.Deadline = TClock::now() + std::chrono::milliseconds(StallTimeoutMs(ADevice));
}

// Settles a batch as failed. It closes the link unless it is idle or already closing, and counts a
// retry and a failed batch. It also puts the device in devError and logs it.
void TEventSchedulerThread::FailDevice(TDevicePhysicalDescriptor *ADevice, TDeviceLink &ALink)
{
    ALink.Outcome = TLinkOutcome::Failed;
    if (ALink.State != TLinkState::Idle && ALink.State != TLinkState::Disconnecting)
        AskDisconnect(ADevice, ALink);
    FFactsChanged = true;
    ADevice->ReadyStatus = true;
    ADevice->Retries += 1;
    // Whatever the encoder shows now is unknown (it may have restarted with its values lost): its
    // running events go out again, or its defaults when none runs.
    ADevice->LastEvents.clear();
    ALink.NeedDefaults = true;
    ALink.LastResult = TLinkOutcome::Failed;
    ALink.LastTaskTimeMs = QDateTime::currentMSecsSinceEpoch();
    // The task that failed is the one queued: an event's end queues the defaults, not event values.
    ALink.LastTask = ADevice->LastTaskID != 0 ? ADevice->LastTaskID : (FContext->exitState == essEventNext ? 2 : 1);
    CountBatch(ALink, false);
    FContext->devError.append(ADevice);
    // Logged as a connection error, with its retry count and the device's findings.
    DoLog(FSM->getState(essDevicesCheck), ADevice);
    // Only the running schedule's own batches count towards the slow retry: the count of the start
    // batch begins again with the first cycle, and the stop batch is the last.
    const TEventSchedulerState exit = FContext->exitState;
    // Every further failure past the limit raises SlowStep, and SlowRetryPauseMs turns the step
    // into the pause, between FSlowFirstMs and FSlowCapMs. Only the first entry sends a notice.
    if ((exit == essEventNext || exit == essWaitTime) && ADevice->Retries >= FMaxRetries.load()) {
        const bool entering = !ALink.SlowRetry;
        if (entering) {
            ALink.SlowRetry = true;
            ALink.SlowStep = 0;
        } else {
            ++ALink.SlowStep;
        }
        const int pause = SlowRetryPauseMs(ALink.SlowStep, FSlowFirstMs.load(), FSlowCapMs.load());
        ALink.NextAttempt = TClock::now() + std::chrono::milliseconds(pause);
        if (entering) {
            TSchedulerNotice n;
            n.Kind = snSlowRetry;
            n.PauseMs = pause;
            // Pause rounded up to whole seconds and wrapped at midnight. Example: second 86390
            // with a 30000 ms pause gives 86420 % 86400 = 20.
            n.NextAttemptSecond = (FClock->SecondOfDay() + (pause + 999) / 1000) % 86400;
            DoNotice(ADevice, n);
        }
    }
}

// The events from the last CheckInTime whose group is the device's (and enabled) that target it or
// the whole group, in FValidNow order.
std::vector<TEventEntry *> TEventSchedulerThread::WantOf(const TDevicePhysicalDescriptor *ADevice) const
{
    std::vector<TEventEntry *> out;
    if (!ADevice)
        return out;
    for (TEventEntry *e : FValidNow) {
        const TGroupDescriptor *g = FindGroup(e->GID());
        if (!g || g->ID != ADevice->GROUPID)
            continue;
        if (e->TargetCount() == 0 || e->TargetDID(static_cast<qint32>(ADevice->ID)))
            out.push_back(e);
    }
    return out;
}

// Below the limit every attempt is allowed, and so is one past the limit that is not yet in slow
// retry. In slow retry the pause must be over, unless the wanted events differ from those recorded
// when the last attempt was prepared, as when an event starts or ends.
bool TEventSchedulerThread::MayTry(const TDevicePhysicalDescriptor *ADevice)
{
    if (ADevice->Retries < FMaxRetries.load())
        return true;
    const TDeviceLink &link = LinkOf(ADevice);
    if (!link.SlowRetry)
        return true;
    // The comparison is of event pointers in order, both taken from FValidNow order.
    return TClock::now() >= link.NextAttempt || WantOf(ADevice) != link.Want;
}

void TEventSchedulerThread::ResetRetries(TDevicePhysicalDescriptor *ADevice)
{
    FFactsChanged = true;
    ADevice->Retries = 0;
    auto it = FLinks.find(ADevice->ID);
    if (it != FLinks.end()) {
        it->second.SlowRetry = false;
        it->second.SlowStep = 0;
    }
}

// Settles a batch as confirmed: no retries, a confirmed batch counted, and the event carried
// recorded.
void TEventSchedulerThread::Carried(TDevicePhysicalDescriptor *ADevice, TDeviceLink &ALink)
{
    FFactsChanged = true;
    ADevice->ReadySet = true;
    ADevice->Retries = 0;
    // Every batch carries a complete set of values: nothing of an earlier failure is left.
    ALink.NeedDefaults = false;
    ALink.LastResult = TLinkOutcome::Confirmed;
    ALink.LastTaskTimeMs = QDateTime::currentMSecsSinceEpoch();
    ALink.LastSuccessTimeMs = ALink.LastTaskTimeMs;
    // Example: a defaults batch queued with LastTaskID 1 counts as 1; only an unset LastTaskID
    // falls back to whether the link carried an event.
    ALink.LastTask = ADevice->LastTaskID != 0 ? ADevice->LastTaskID : (ALink.Event ? 2 : 1);
    CountBatch(ALink, true);
    if (TEventEntry *ev = ALink.Event) {
        // An event for the whole group replaces whatever the device carried.
        if (ev->TargetCount() == 0)
            ADevice->LastEvents.clear();
        if (!ADevice->LastEvents.contains(ev))
            ADevice->LastEvents.append(ev);
    } else {
        ADevice->LastEvents.clear();
    }
    // Told last, so whoever hears it sees the record as the batch left it.
    if (ALink.SlowRetry) {
        ALink.SlowRetry = false;
        ALink.SlowStep = 0;
        TSchedulerNotice n;
        n.Kind = snBack;
        DoNotice(ADevice, n);
    }
}

// Max when no link in the list waits for anything; Sleep then waits without a deadline, or for a
// second while the schedule runs.
TEventSchedulerThread::TClock::time_point TEventSchedulerThread::EarliestDeadline(const TDeviceRecordList &AList)
{
    auto earliest = TClock::time_point::max();
    for (const TDevicePhysicalDescriptor *d : AList) {
        if (!d)
            continue;
        auto it = FLinks.find(d->ID);
        // Idle and ready links wait for nothing of their own.
        if (it != FLinks.end() && it->second.State != TLinkState::Idle && it->second.State != TLinkState::Ready)
            earliest = std::min(earliest, it->second.Deadline);
    }
    return earliest;
}

// Makes sure no link of the batch's devices is open before new ones are opened, and waits until
// each closing is reported or overdue.
void TEventSchedulerThread::StateDevicesDisconnect(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    TakeReports();
    bool waiting = false;
    if (list) {
        // A device is in a batch once: a second entry would connect it a second time.
        QList<quint32> seen;
        list->removeIf([&](const TDevicePhysicalDescriptor *d) {
            if (!d)
                return true;
            if (seen.contains(d->ID))
                return true;
            seen.append(d->ID);
            return false;
        });
        const auto now = TClock::now();
        for (TDevicePhysicalDescriptor *d : std::as_const(*list)) {
            // Disabled devices and devices without a device object stay in the list; Prepare
            // passes over the disabled ones and fails the ones without a connection.
            if (!d->Enabled || !d->DevRef)
                continue;
            TDeviceLink &link = LinkOf(d);
            switch (link.State) {
            case TLinkState::Idle:
                // Somebody else's link (a view's inspection) is closed before ours is opened.
                if (d->DevRef->Connected()) {
                    AskDisconnect(d, link);
                    waiting = true;
                }
                break;
            case TLinkState::Disconnecting:
                if (now >= link.Deadline)
                    link.State = TLinkState::Idle; // its report is overdue; the next attempt tells
                else
                    waiting = true;
                break;
            default:
                // Left open or opening by an interrupted sequence.
                AskDisconnect(d, link);
                waiting = true;
                break;
            }
        }
    }
    if (waiting)
        Sleep(TLinkReportSink::wkControl | TLinkReportSink::wkDevice, list ? EarliestDeadline(*list) : TClock::now());
    else
        S->SetNextStateID(essDevicesPrepare);
}

// Opens every link of the batch without waiting; StateDevicesCheck follows their progress. The
// per-batch fields of each link are set fresh here.
void TEventSchedulerThread::StateDevicesPrepare(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    TakeReports();
    const auto now = TClock::now();
    if (list) {
        for (TDevicePhysicalDescriptor *d : std::as_const(*list)) {
            if (!d || !d->Enabled)
                continue;
            FFactsChanged = true;
            d->ReadyStatus = false;
            d->ReadySet = false;
            TDeviceLink &link = LinkOf(d);
            link.Outcome = TLinkOutcome::None;
            link.AttemptSeen = false;
            link.Event = nullptr;
            link.StallMs = StallTimeoutMs(d);
            // Only an attempt that may reach the retry limit needs to know what it was made for.
            if (link.SlowRetry || d->Retries + 1 >= FMaxRetries.load())
                link.Want = WantOf(d);
            else
                link.Want.clear();
            link.BatchStarted = now;
            TCustomDevice *dev = d->DevRef;
            if (!dev || !dev->Conn()) {
                // Nothing to connect: settled at once, as a failed connection.
                link.State = TLinkState::Idle;
                link.Outcome = TLinkOutcome::Failed;
                continue;
            }
            dev->Conn()->SetProp(u"HOST"_s, d->IP);
            dev->Conn()->SetProp(u"PORT"_s, static_cast<int>(d->Port));
            // Registered before Connect, so the first report of the attempt reaches the link's
            // record.
            dev->SetOnDeviceStatusAsyncEx(1, FStatusListener);
            if (FAccess.SetOnMessageNext)
                FAccess.SetOnMessageNext(dev, FMessageHandler);
            link.State = TLinkState::Connecting;
            link.Deadline = now + std::chrono::milliseconds(CheckTimeoutMs(d));
            dev->Connect();
        }
    }
    // devReady and devError begin empty for this batch; StateDevicesCheck and FailDevice fill
    // them.
    FContext->devReady.clear();
    FContext->devError.clear();
    S->SetNextStateID(essDevicesCheck);
}

// Failed and overdue links are failed and removed from the list. The rest wait until all are
// Ready, and then the whole list moves to devReady together. If no device got ready, the sequence
// returns straight to exitState.
void TEventSchedulerThread::StateDevicesCheck(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    TakeReports();
    if (list) {
        const auto now = TClock::now();
        list->removeIf([&](TDevicePhysicalDescriptor *d) {
            if (!d || !d->Enabled)
                return true;
            TDeviceLink &link = LinkOf(d);
            if (link.Outcome == TLinkOutcome::Failed) {
                FailDevice(d, link);
                return true;
            }
            switch (link.State) {
            case TLinkState::Ready:
                // Moved on together, in list order, once no link of the batch is still settling.
                FFactsChanged = FFactsChanged || !d->ReadyStatus.load();
                d->ReadyStatus = true;
                return false;
            case TLinkState::Connecting:
            case TLinkState::Inspecting:
                // A connected link already counts as ready in ReadyStatus while its inspection
                // runs.
                if (link.State == TLinkState::Inspecting) {
                    FFactsChanged = FFactsChanged || !d->ReadyStatus.load();
                    d->ReadyStatus = true;
                }
                if (now >= link.Deadline) {
                    FailDevice(d, link);
                    return true;
                }
                return false;
            default:
                // Not a state a link of this sequence can be in here.
                FailDevice(d, link);
                return true;
            }
        });
    }
    const bool settling = list && std::any_of(list->begin(), list->end(), [this](const TDevicePhysicalDescriptor *d) {
        return LinkOf(d).State != TLinkState::Ready;
    });
    if (settling) {
        Sleep(TLinkReportSink::wkControl | TLinkReportSink::wkDevice, EarliestDeadline(*list));
        return;
    }
    if (list) {
        FContext->devReady.append(*list);
        list->clear();
    }
    S->SetNextStateID(FContext->devReady.isEmpty() ? FContext->exitState : essDevicesReady);
}

// Queues the defaults for the start batch (essGetGroups), the stop batch (essStopped) and ended
// events (essWaitTime). An event batch (essEventNext) gets the current event's values. Each link
// queued moves to Sending with a deadline for its confirmation.
void TEventSchedulerThread::StateDevicesReady(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    TakeReports();
    const auto now = TClock::now();
    if (list) {
        list->removeIf([&](TDevicePhysicalDescriptor *d) {
            TDeviceLink &link = LinkOf(d);
            // Covers a link that dropped after its check and one failed meanwhile, as by
            // stAlreadyConnected.
            if (link.State != TLinkState::Ready || link.Outcome != TLinkOutcome::None) {
                // The link dropped after its check: nothing is queued on it.
                FailDevice(d, link);
                return true;
            }
            bool queued = false;
            switch (FContext->exitState) {
            case essGetGroups:
            case essStopped:
            case essWaitTime:
                queued = DoSetDeviceDefault(S, d);
                break;
            case essEventNext:
                link.Event = FContext->curEv;
                queued = DoSetDeviceEvent(S, d, FContext->curEv);
                break;
            default:
                break;
            }
            // Closed without FailDevice: no retry and no batch are counted, and the device leaves
            // the list.
            if (!queued) {
                // Nothing left to send (the event was taken away meanwhile): close without a count.
                link.Event = nullptr;
                AskDisconnect(d, link);
                return true;
            }
            link.State = TLinkState::Sending;
            TDevUECP *uecp = UECPOf(d->DevRef);
            // Counts everything queued on the device, the list just added included, so the
            // deadline grows with its length.
            const int pending = uecp ? static_cast<int>(uecp->PendingCommands()) : 0;
            link.Deadline = now + std::chrono::milliseconds(WaitSetTimeoutMs(d, pending));
            return false;
        });
    }
    S->SetNextStateID(essDevicesWaitSet);
}

// Failed links are failed and removed. Confirmed ones are settled once through Carried, then
// closed, and waited for until idle or overdue. The batch ends when every link left is confirmed
// and idle; it logs, publishes and returns to exitState.
void TEventSchedulerThread::StateDevicesWaitSet(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    TakeReports();
    bool allDone = true;
    if (list) {
        const auto now = TClock::now();
        list->removeIf([&](TDevicePhysicalDescriptor *d) {
            TDeviceLink &link = LinkOf(d);
            if (link.Outcome == TLinkOutcome::None && link.State == TLinkState::Sending && now >= link.Deadline)
                link.Outcome = TLinkOutcome::Failed;
            switch (link.Outcome) {
            case TLinkOutcome::Failed:
                // Settled at once: a link that ended without its batch confirmed holds nobody up.
                FailDevice(d, link);
                return true;
            case TLinkOutcome::Confirmed:
                // The step repeats while closings are awaited, and Carried sets ReadySet, so a
                // batch is settled only once.
                if (!d->ReadySet.load())
                    Carried(d, link);
                if (link.State == TLinkState::Sending)
                    AskDisconnect(d, link);
                if (link.State == TLinkState::Disconnecting && now >= link.Deadline)
                    link.State = TLinkState::Idle; // its report is overdue; the next sequence tells
                if (link.State != TLinkState::Idle)
                    allDone = false;
                return false;
            case TLinkOutcome::None:
                allDone = false;
                return false;
            }
            return false;
        });
    }
    if (allDone) {
        DoLog(S);
        Publish(true);
        S->SetNextStateID(FContext->exitState);
    } else {
        Sleep(TLinkReportSink::wkControl | TLinkReportSink::wkDevice, EarliestDeadline(*list));
    }
}

// A device that already carries the event gets nothing, and neither does a null device or event.
// For others the task is marked as event values (LastTaskID 2) before the device is checked for
// being a TDevUECP.
bool TEventSchedulerThread::DoSetDeviceEvent(TCustomState *AState, TDevicePhysicalDescriptor *ADevice,
                                             TEventEntry *AEvent)
{
    // The event goes into LastEvents only once the batch is confirmed.
    if (!ADevice || !AEvent || ADevice->LastEvents.contains(AEvent))
        return false;
    FFactsChanged = true;
    ADevice->ReadySet = false;
    ADevice->LastTaskID = 2;
    DoLog(AState, ADevice, AEvent);
    const TUECPCommandList commands = SchedCmd::BuildEventCommands(*AEvent);
    TDevUECP *uecp = UECPOf(ADevice->DevRef);
    if (!uecp)
        return false;
    uecp->AddCommands(&commands);
    return true;
}

bool TEventSchedulerThread::DoSetDeviceDefault(TCustomState *AState, TDevicePhysicalDescriptor *ADevice)
{
    if (!ADevice)
        return false;
    FFactsChanged = true;
    ADevice->ReadySet = false;
    ADevice->LastTaskID = 1;
    DoLog(AState, ADevice);
    // The device's configuration may be null; the command builder treats that as a configuration
    // where nothing is set.
    const TUECPCommandList commands = SchedCmd::BuildDefaultCommands(ADevice->DConfig.get());
    TDevUECP *uecp = UECPOf(ADevice->DevRef);
    if (!uecp)
        return false;
    uecp->AddCommands(&commands);
    return true;
}
