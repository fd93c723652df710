#include "scheduler/SchedulerThread.h"

#include "_conn/dev.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerCommands.h"
#include "scheduler/devUECPa.h"

#include <QString>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int IdlePollMs = 100;
constexpr int DevicePollMs = 100;
constexpr int CyclePollMs = 1000;
// Frames of the encoder's inspection, with room for several radio-text reads.
constexpr int InspectionFrames = 32;
// How long a disconnection already under way may take to be reported.
constexpr int DisconnectReportTimeoutMs = 3000;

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

TDevUECP *UECPOf(TCustomDevice *ADevice)
{
    return dynamic_cast<TDevUECP *>(ADevice);
}

int FrameTimeoutOf(const TDevicePhysicalDescriptor *ADevice)
{
    TDevUECP *uecp = ADevice ? UECPOf(ADevice->DevRef) : nullptr;
    return uecp ? uecp->FrameTimeout() : TDevUECP::DEFAULT_FRAME_TIMEOUT;
}
} // namespace

const char *EventSchedulerStateName(int AState)
{
    return AState >= 0 && AState < EventSchedulerStateCount ? StateNames[AState] : "?";
}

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

TSchedulerDeviceAccess TSchedulerDeviceAccess::Default()
{
    TSchedulerDeviceAccess a;
    a.IsReady = [](TCustomDevice *ADevice) {
        if (auto *enc = dynamic_cast<TDevUECPa *>(ADevice))
            return enc->Statuses().contains(duaReady);
        return ADevice && ADevice->Connected();
    };
    a.HasFailed = [](TCustomDevice *ADevice) {
        auto *enc = dynamic_cast<TDevUECPa *>(ADevice);
        return enc && enc->Statuses().contains(duaFatalError);
    };
    a.SetOnMessageNext = [](TCustomDevice *ADevice, const TOnUECPMessage &AHandler) {
        if (auto *enc = dynamic_cast<TDevUECPa *>(ADevice))
            enc->SetOnMessageNext(AHandler);
        else if (TDevUECP *uecp = UECPOf(ADevice))
            uecp->SetOnMessage(AHandler);
    };
    return a;
}

TEventSchedulerThread::TEventSchedulerThread(TEventScheduler &AEvents, IMainThreadDispatcher *ADispatcher,
                                             IClock *AClock, TSchedulerDeviceAccess AAccess)
    : FEvents(AEvents), FDispatcher(ADispatcher), FClock(AClock ? AClock : &TSystemClock::Instance()),
      FAccess(std::move(AAccess)), FSM(std::make_unique<TCustomStateMachine>(0))
{
    FContext = new TEventSchedulerContext();
    FSM->SetContext(FContext);
    for (TEventSchedulerState id : RegisterOrder)
        FSM->AddState(static_cast<int>(id));
    FSM->SetOnState([this](TCustomState *Sender) { OnState(Sender); });
    FSM->SetOnStateExit([this](TCustomState *Current, TCustomState *Next) { PassDeviceList(Current, Next); });
    FThread = std::thread([this] { Execute(); });
}

TEventSchedulerThread::~TEventSchedulerThread()
{
    Terminate();
    WaitFor();
    for (TCustomDevice *dev : FListening)
        dev->SetOnDeviceStatusEx(2, Method(this, &TEventSchedulerThread::DeviceStatusChanged));
}

void TEventSchedulerThread::Start()
{
    FWantStart = true;
    FWantStop = false;
    Signal(wkControl);
}

void TEventSchedulerThread::Stop()
{
    FWantStop = true;
    FWantStart = false;
    Signal(wkControl);
}

void TEventSchedulerThread::SetOnRequest(TOnSchedulerRequest AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnRequest = std::move(AValue);
}

void TEventSchedulerThread::SetOnStatus(TOnSchedulerStatus AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnStatus = std::move(AValue);
}

void TEventSchedulerThread::SetOnLog(TOnSchedulerLog AValue)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnLog = std::move(AValue);
}

void TEventSchedulerThread::Terminate()
{
    FTerminated = true;
    Signal(wkControl);
}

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
    Signal(wkControl);
}

void TEventSchedulerThread::Signal(unsigned ABits)
{
    {
        std::lock_guard<std::mutex> guard(FWaitLock);
        FWakeBits |= ABits;
    }
    FWaitCond.notify_all();
}

void TEventSchedulerThread::Sleep(int AMs, unsigned AMask)
{
    // Termination always ends a wait; the other reasons only where the state listens for them.
    std::unique_lock<std::mutex> lock(FWaitLock);
    FWaitCond.wait_for(lock, std::chrono::milliseconds(AMs),
                       [&] { return (FWakeBits & AMask) != 0 || FTerminated.load(); });
    FWakeBits &= ~AMask;
}

void TEventSchedulerThread::Execute()
{
    while (!FTerminated.load()) {
        if (FSM->CurrentState())
            DoStatus();
        FSM->NextState();
        if (TCustomState *cur = FSM->CurrentState())
            FState = static_cast<TEventSchedulerState>(cur->ID());
        if (FWantStop.load() && !FStopInProgress.load())
            FSM->SetCurrentState(FSM->getState(essStop));
    }
    FFinished = true;
    if (FDispatcher)
        FDispatcher->notify();
}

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
        RunInMain([&] { handler(this, FSM.get()); });
}

void TEventSchedulerThread::DoLog(TCustomState *AState, TDevicePhysicalDescriptor *ADevice, TEventEntry *AEvent)
{
    TOnSchedulerLog handler;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnLog;
    }
    if (handler)
        RunInMain([&] { handler(this, AState, ADevice, AEvent); });
}

void TEventSchedulerThread::Request(int ARequestID, TGroupRecordList *AGroups, TDeviceRecordList *ADevices)
{
    TOnSchedulerRequest handler;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnRequest;
    }
    if (!handler)
        return;
    TSchedulerRequestList list;
    list.Groups = AGroups;
    list.Devices = ADevices;
    RunInMain([&] { handler(this, ARequestID, list); });
}

TDeviceRecordList *TEventSchedulerThread::StateList(TCustomState *AState)
{
    return AState && AState->Context() ? static_cast<TDeviceRecordList *>(AState->Context()->Data()) : nullptr;
}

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

int TEventSchedulerThread::CheckTimeoutMs(const TDevicePhysicalDescriptor *ADevice)
{
    int attempts = 5, reconnect = 1000;
    if (ADevice && ADevice->DevRef && ADevice->DevRef->Conn()) {
        attempts = std::max(1, ADevice->DevRef->Conn()->ConnectAttempts());
        reconnect = std::max(0, ADevice->DevRef->Conn()->ReconnectTimeout());
    }
    return attempts * reconnect + InspectionFrames * FrameTimeoutOf(ADevice);
}

int TEventSchedulerThread::WaitSetTimeoutMs(const TDevicePhysicalDescriptor *ADevice, int ACommands)
{
    return (std::max(0, ACommands) + 1) * FrameTimeoutOf(ADevice);
}

TGroupDescriptor *TEventSchedulerThread::FindGroup(qint32 AGroupID) const
{
    if (AGroupID < 0)
        return nullptr;
    for (TGroupDescriptor *g : std::as_const(FContext->grpL))
        if (g && g->Enabled && g->ID == static_cast<quint32>(AGroupID))
            return g;
    return nullptr;
}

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

bool TEventSchedulerThread::ValidNow(const TEventEntry *AEvent, int ADay, int ASecond) const
{
    return AEvent->Day() == ADay && EventTime::SecondOfDay(AEvent->StartTime()) <= ASecond &&
           ASecond <= EventTime::SecondOfDay(AEvent->StopTime());
}

void TEventSchedulerThread::OnState(TCustomState *Sender)
{
    switch (Sender->ID()) {
    case essIdle:
        if (FWantStart.load())
            Sender->SetNextStateID(essStart);
        else
            Sleep(IdlePollMs, wkControl);
        break;
    case essStart:
        StateStart(Sender);
        break;
    case essDefaultBeforeStart:
        StateDefaultBeforeStart(Sender);
        break;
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
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL))
            if (d)
                d->Retries = 0;
        Sender->SetNextStateID(essCheckInTime);
        break;
    case essStop:
        StateStop(Sender);
        break;
    case essStopped:
        FWantStop = false;
        FWantStart = false;
        FContext->curEv = nullptr;
        FStopInProgress = false;
        DoLog(Sender);
        Sender->SetNextStateID(essIdle);
        break;
    case essCheckInTime:
        StateCheckInTime(Sender);
        break;
    case essWaitTime:
        Sleep(CyclePollMs, wkControl);
        Sender->SetNextStateID(essCheckInTime);
        break;
    case essCheckOutTime:
        StateCheckOutTime(Sender);
        break;
    case essEventBegin:
        if (!FContext->inEvents.isEmpty()) {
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

void TEventSchedulerThread::StateStart(TCustomState *S)
{
    FWantStart = false;
    FWantStop = false;
    FContext->Clear();
    FDeadline.clear();
    DoLog(S);
    S->SetNextStateID(essDefaultBeforeStart);
}

void TEventSchedulerThread::StateDefaultBeforeStart(TCustomState *S)
{
    Request(schedRequestGroups, &FContext->grpL, nullptr);
    Request(schedRequestDevices, nullptr, &FContext->grpDevs);
    DropDisabled(FContext->grpDevs);
    FContext->exitState = essGetGroups;
    S->SetNextStateID(essDevicesDisconnect);
}

void TEventSchedulerThread::StateStop(TCustomState *S)
{
    FWantStop = false;
    FWantStart = false;
    FContext->curEv = nullptr;
    FStopInProgress = true;
    Request(schedRequestGroups, &FContext->grpL, nullptr);
    Request(schedRequestDevices, nullptr, &FContext->grpDevs);
    const bool both = !FContext->grpL.isEmpty() && !FContext->grpDevs.isEmpty();
    if (both) {
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->grpDevs))
            if (d)
                d->Retries = 0;
        DropDisabled(FContext->grpDevs);
    }
    FContext->exitState = essStopped;
    S->SetNextStateID(both ? essDevicesDisconnect : essStopped);
}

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
    S->SetNextStateID(FContext->inEvents.isEmpty() ? essCheckOutTime : essEventBegin);
}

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
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL))
            if (d && d->Enabled && d->GROUPID == g->ID && d->LastEvents.contains(e))
                FContext->grpDevs.append(d);
    }
    if (!FContext->grpDevs.isEmpty()) {
        FContext->exitState = essWaitTime;
        S->SetNextStateID(essDevicesDisconnect);
    } else {
        S->SetNextStateID(essWaitTime);
    }
}

void TEventSchedulerThread::StateEventCheck(TCustomState *S)
{
    TEventEntry *ev = FContext->curEv;
    FContext->grpDevs.clear();
    const TGroupDescriptor *g = ev ? FindGroup(ev->GID()) : nullptr;
    if (g) {
        const bool allDevices = ev->TargetCount() == 0;
        for (TDevicePhysicalDescriptor *d : std::as_const(FContext->devL)) {
            if (!d || !d->Enabled || d->GROUPID != g->ID)
                continue;
            if (!allDevices && !ev->TargetDID(static_cast<qint32>(d->ID)))
                continue;
            if (d->LastEvents.contains(ev) || d->Retries >= FMaxRetries.load())
                continue;
            // An event for the whole group replaces whatever the device carried.
            if (allDevices)
                d->LastEvents.clear();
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

bool TEventSchedulerThread::DisconnectSettled(const TDevicePhysicalDescriptor *ADevice) const
{
    const TCustomDevice *dev = ADevice ? ADevice->DevRef : nullptr;
    if (!dev)
        return true;
    if (dev->Connected())
        return false;
    std::lock_guard<std::mutex> guard(FReportLock);
    auto it = FReported.find(dev);
    if (it == FReported.end())
        return true;
    // Every way a link goes down ends with stDisconnected; bad parameters end an attempt with no link.
    return it->second == stDisconnected || it->second == stInvalidConnectionParams;
}

bool TEventSchedulerThread::AskDisconnect(TCustomDevice *ADevice)
{
    if (!ADevice->Connected()) {
        FDisconnectAsked.erase(ADevice);
        return false;
    }
    const auto now = TClock::now();
    auto it = FDisconnectAsked.find(ADevice);
    // Asked once per link; only a request that went unanswered for long is repeated.
    if (it == FDisconnectAsked.end() || now - it->second >= std::chrono::milliseconds(DisconnectReportTimeoutMs)) {
        FDisconnectAsked[ADevice] = now;
        ADevice->Disconnect();
    }
    return true;
}

void TEventSchedulerThread::StateDevicesDisconnect(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    bool anyConnected = false;
    bool anyUnsettled = false;
    if (list) {
        for (TDevicePhysicalDescriptor *d : std::as_const(*list)) {
            if (!d || !d->Enabled || !d->DevRef)
                continue;
            if (AskDisconnect(d->DevRef)) {
                anyConnected = true;
            } else if (!DisconnectSettled(d)) {
                anyUnsettled = true;
            }
        }
    }
    if (!anyConnected && anyUnsettled) {
        // Wait for the reports of disconnections already under way, but not for ever.
        const auto now = TClock::now();
        if (!FDisconnectWaiting) {
            FDisconnectWaiting = true;
            FDisconnectDeadline = now + std::chrono::milliseconds(DisconnectReportTimeoutMs);
        }
        if (now >= FDisconnectDeadline)
            anyUnsettled = false;
    }
    if (anyConnected || anyUnsettled) {
        Sleep(DevicePollMs, wkControl | wkDevice);
    } else {
        FDisconnectWaiting = false;
        S->SetNextStateID(essDevicesPrepare);
    }
}

void TEventSchedulerThread::StateDevicesPrepare(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    FDeadline.clear();
    const auto now = TClock::now();
    if (list) {
        for (TDevicePhysicalDescriptor *d : std::as_const(*list)) {
            if (!d || !d->Enabled)
                continue;
            d->ReadyStatus = false;
            d->ReadySet = false;
            FDeadline[d] = now + std::chrono::milliseconds(CheckTimeoutMs(d));
            TCustomDevice *dev = d->DevRef;
            if (!dev || !dev->Conn()) {
                // Nothing to connect: settled at once, as a failed connection.
                d->ReadyStatus = true;
                continue;
            }
            dev->Conn()->SetProp(u"HOST"_s, d->IP);
            dev->Conn()->SetProp(u"PORT"_s, static_cast<int>(d->Port));
            {
                std::lock_guard<std::mutex> guard(FReportLock);
                FArmed[dev] = false;
            }
            dev->SetOnDeviceStatusEx(1, Method(this, &TEventSchedulerThread::DeviceStatusChanged));
            if (std::find(FListening.begin(), FListening.end(), dev) == FListening.end())
                FListening.push_back(dev);
            FDisconnectAsked.erase(dev);
            dev->Connect();
        }
    }
    FContext->devReady.clear();
    FContext->devError.clear();
    S->SetNextStateID(essDevicesCheck);
}

void TEventSchedulerThread::FailDevice(TDevicePhysicalDescriptor *ADevice)
{
    // A link still up is asked once like any other; otherwise this ends an attempt still under way.
    if (ADevice->DevRef && !AskDisconnect(ADevice->DevRef))
        ADevice->DevRef->Disconnect();
    ADevice->Retries += 1;
    FContext->devError.append(ADevice);
    // Logged as a connection error, with its retry count and the device's findings.
    DoLog(FSM->getState(essDevicesCheck), ADevice);
}

void TEventSchedulerThread::StateDevicesCheck(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    if (list) {
        const auto now = TClock::now();
        list->removeIf([&](TDevicePhysicalDescriptor *d) {
            if (!d || !d->Enabled)
                return true;
            TCustomDevice *dev = d->DevRef;
            const bool connected = dev && dev->Connected();
            if (d->ReadyStatus.load()) {
                if (connected && FAccess.IsReady && FAccess.IsReady(dev)) {
                    FContext->devReady.append(d);
                    return true;
                }
                if (!connected) {
                    d->Retries += 1;
                    FContext->devError.append(d);
                    DoLog(S, d);
                    return true;
                }
            }
            auto it = FDeadline.find(d);
            if (it != FDeadline.end() && now >= it->second) {
                FailDevice(d);
                return true;
            }
            return false;
        });
    }
    if (list && !list->isEmpty()) {
        Sleep(DevicePollMs, wkControl | wkDevice);
        return;
    }
    S->SetNextStateID(FContext->devReady.isEmpty() ? FContext->exitState : essDevicesReady);
}

void TEventSchedulerThread::StateDevicesReady(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    FDeadline.clear();
    const auto now = TClock::now();
    if (list) {
        for (TDevicePhysicalDescriptor *d : std::as_const(*list)) {
            switch (FContext->exitState) {
            case essGetGroups:
            case essStopped:
            case essWaitTime:
                DoSetDeviceDefault(S, d);
                break;
            case essEventNext:
                DoSetDeviceEvent(S, d, FContext->curEv);
                break;
            default:
                break;
            }
            TDevUECP *uecp = UECPOf(d->DevRef);
            const int pending = uecp ? static_cast<int>(uecp->PendingCommands()) : 0;
            FDeadline[d] = now + std::chrono::milliseconds(WaitSetTimeoutMs(d, pending));
        }
    }
    S->SetNextStateID(essDevicesWaitSet);
}

void TEventSchedulerThread::StateDevicesWaitSet(TCustomState *S)
{
    TDeviceRecordList *list = StateList(S);
    bool allDone = true;
    if (list) {
        const auto now = TClock::now();
        list->removeIf([&](TDevicePhysicalDescriptor *d) {
            const bool connected = d->DevRef && d->DevRef->Connected();
            if (d->ReadySet.load()) {
                if (connected)
                    AskDisconnect(d->DevRef);
                // Done once the disconnection has been reported (bounded by the deadline below).
                if (connected || !DisconnectSettled(d)) {
                    auto it = FDeadline.find(d);
                    if (it == FDeadline.end() || TClock::now() < it->second)
                        allDone = false;
                }
                return false;
            }
            auto it = FDeadline.find(d);
            const bool gaveUp = !connected && FAccess.HasFailed && FAccess.HasFailed(d->DevRef) && DisconnectSettled(d);
            if (gaveUp || (it != FDeadline.end() && now >= it->second)) {
                FailDevice(d);
                return true;
            }
            allDone = false;
            return false;
        });
    }
    if (allDone) {
        DoLog(S);
        S->SetNextStateID(FContext->exitState);
    } else {
        Sleep(DevicePollMs, wkControl | wkDevice);
    }
}

void TEventSchedulerThread::DoSetDeviceEvent(TCustomState *AState, TDevicePhysicalDescriptor *ADevice,
                                             TEventEntry *AEvent)
{
    if (!ADevice || !AEvent || ADevice->LastEvents.contains(AEvent))
        return;
    ADevice->LastEvents.append(AEvent);
    ADevice->ReadySet = false;
    ADevice->LastTaskID = 2;
    DoLog(AState, ADevice, AEvent);
    if (FAccess.SetOnMessageNext)
        FAccess.SetOnMessageNext(ADevice->DevRef, [this](TDevUECP *U, TUECPFrame *F, TUECPMessage *M, PUECPCommand C) {
            MessageNext(U, F, M, C);
        });
    const TUECPCommandList commands = SchedCmd::BuildEventCommands(*AEvent);
    if (TDevUECP *uecp = UECPOf(ADevice->DevRef))
        uecp->AddCommands(&commands);
}

void TEventSchedulerThread::DoSetDeviceDefault(TCustomState *AState, TDevicePhysicalDescriptor *ADevice)
{
    if (!ADevice)
        return;
    ADevice->LastEvents.clear();
    ADevice->ReadySet = false;
    ADevice->LastTaskID = 1;
    if (FAccess.SetOnMessageNext)
        FAccess.SetOnMessageNext(ADevice->DevRef, [this](TDevUECP *U, TUECPFrame *F, TUECPMessage *M, PUECPCommand C) {
            MessageNext(U, F, M, C);
        });
    DoLog(AState, ADevice);
    const TUECPCommandList commands = SchedCmd::BuildDefaultCommands(ADevice->DConfig.get());
    if (TDevUECP *uecp = UECPOf(ADevice->DevRef))
        uecp->AddCommands(&commands);
}

void TEventSchedulerThread::DeviceStatusChanged(TCustomDevice *Dev, TConnStatus AStatus)
{
    bool armed = true;
    {
        std::lock_guard<std::mutex> guard(FReportLock);
        FReported[Dev] = AStatus;
        auto it = FArmed.find(Dev);
        if (it != FArmed.end()) {
            switch (AStatus) {
            case stConnecting:
            case stResolving:
            case stConnected:
            case stAlreadyConnected:
            case stSocketError:
            case stConnectTimeout:
            case stConnectionRefused:
            case stUnableToConnect:
            case stInvalidConnectionParams:
                it->second = true;
                break;
            default:
                break;
            }
            armed = it->second;
        }
    }
    // Bad parameters end an attempt without any disconnection report, so they settle it too.
    const bool settles = AStatus == stConnected || AStatus == stAlreadyConnected || AStatus == stDisconnected ||
                         AStatus == stInvalidConnectionParams;
    if (settles && armed) {
        if (TDevicePhysicalDescriptor *d = Dev ? Dev->Config() : nullptr)
            d->ReadyStatus = true;
    }
    Signal(wkDevice);
}

void TEventSchedulerThread::MessageNext(TDevUECP *UECPD, TUECPFrame *, TUECPMessage *, PUECPCommand ReqCmd)
{
    if (!ReqCmd || ReqCmd->UID != SchedCmd::uidClosingMarker)
        return;
    if (TDevicePhysicalDescriptor *d = UECPD ? UECPD->Config() : nullptr)
        d->ReadySet = true;
    Signal(wkDevice);
}
