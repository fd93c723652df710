#pragma once

// A scheduler with its main-thread side: the test thread is the main thread and pumps the
// dispatcher; groups, device records, encoder devices (over real sockets to simulated encoders)
// and events are built by the fixture and handed out through the scheduler's requests.
// The scheduler, the devices and the simulator are the shared simulated schedule's.

#include "../support/NetConditionsSocket.h"
#include "../support/SimulatedSchedule.h"
#include "scheduler/EventEntry.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace schedtest {

inline bool WaitUntilTrue(const std::function<bool()> &APred, int ATimeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!APred()) {
        if (std::chrono::steady_clock::now() >= end)
            return APred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One OnLog call as the test sees it.
struct TLogEntry
{
    int State = -1;
    quint32 DeviceID = 0; // 0: none
    TEventEntry *Event = nullptr;
    qint32 Retries = 0;
    std::vector<quint32> ListIDs; // the state's device list (wait-set)
    bool ReadySetAll = false;
    std::chrono::steady_clock::time_point At;
};

// One OnNotice call: a device went into slow retry or came back.
struct TNoticeEntry
{
    quint32 DeviceID = 0;
    TSchedulerNoticeKind Kind = snSlowRetry;
    int PauseMs = 0;
    int NextAttemptSecond = 0;
    std::chrono::steady_clock::time_point At;
};

// The conditions of one device's next link; the connection thread reads them when a link opens.
class TNetSlot
{
public:
    void Set(const nettest::TNetProfile &AProfile)
    {
        std::lock_guard<std::mutex> guard(FLock);
        FProfile = AProfile;
    }
    nettest::TNetProfile Get() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FProfile;
    }

private:
    mutable std::mutex FLock;
    nettest::TNetProfile FProfile;
};

class SchedFixture : public ::testing::Test, protected testrun::TSimulatedSchedule
{
protected:
    void TearDown() override
    {
        EndLinks(); // the scheduler and the devices go before the records they point at
        Targets.clear();
        Devices.clear();
        Groups.clear();
        Sim.reset();
    }

    void StartSim(int ACount) { TSimulatedSchedule::StartSim(ACount); }

    TGroupDescriptor *AddGroup(quint32 AID, bool AEnabled = true)
    {
        auto g = std::make_unique<TGroupDescriptor>();
        g->ID = AID;
        g->Enabled = AEnabled;
        g->Name = QStringLiteral("Group%1").arg(AID);
        Groups.push_back(std::move(g));
        return Groups.back().get();
    }

    // A device record and its encoder device; APort -1: the simulated encoder ASimIndex.
    TDevicePhysicalDescriptor *AddDevice(quint32 AID, quint32 AGroup, int ASimIndex, bool AEnabled = true,
                                         int APort = -1, bool APlainUECP = false)
    {
        auto d = std::make_unique<TDevicePhysicalDescriptor>();
        d->ID = AID;
        d->GROUPID = AGroup;
        d->IP = QStringLiteral("127.0.0.1");
        d->Port = APort >= 0 ? APort : Sim->Port(ASimIndex);
        d->Enabled = AEnabled;
        d->DConfig = std::make_unique<TDevConfig>();
        d->DConfig->SetID(static_cast<qint32>(AID));
        testrun::TEncoderLink link;
        link.PlainUECP = APlainUECP;
        if (Net.ConnectDelayMs > 0 || Net.LookupDelayMs > 0) {
            // The program's own connection settings: a slow connect is waited for, as on site.
            link.ConnectAttempts = RealConnectAttempts;
        } else {
            // Short attempts keep a failed connection quick.
            link.ReconnectTimeoutMs = 100;
        }
        auto slot = std::make_shared<TNetSlot>();
        slot->Set(Net);
        NetOf.push_back(slot);
        link.Socket = [slot] {
            // Read when a link opens: a test may change the conditions between two links.
            return nettest::CreateNetSocket(slot->Get());
        };
        Connect(d.get(), -1, link);
        Devices.push_back(std::move(d));
        return Devices.back().get();
    }

    void SetDefaultPS(TDevicePhysicalDescriptor *ADevice, const char *APS)
    {
        ADevice->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray(APS));
    }

    // An enabled event of weekday ADay from AStart:00 to AStop:30 (minutes of the day given as h, m).
    TEventEntry *AddEvent(qint32 AGroup, quint8 ADay, int AStartH, int AStartM, int AStopH, int AStopM, const char *APS,
                          std::vector<qint32> ATargets = {})
    {
        TEventEntry *e = Events.AddEvent();
        e->SetID(++LastEventID); // as stored: the scheduler's pictures name held events by ID
        e->SetEnabled(true);
        e->SetDay(ADay);
        e->SetGID(AGroup);
        // Stop first: a start after the current stop would swap the two.
        e->SetStopTime(EventTime::Encode(AStopH, AStopM, 30));
        e->SetStartTime(EventTime::Encode(AStartH, AStartM, 0));
        e->FPS.fill(' ');
        std::memcpy(e->FPS.data(), APS, std::min<std::size_t>(8, std::strlen(APS)));
        e->FPI = 0x1234;
        e->FDPS.fill(' ');
        for (qint32 did : ATargets) {
            Targets.push_back(std::make_unique<TEventTarget>(-1, e->ID(), did));
            e->AddTarget(Targets.back().get());
        }
        return e;
    }

    void CreateScheduler(bool AAssignRequest = true)
    {
        TSimulatedSchedule::CreateScheduler({}, Access);
        if (AAssignRequest)
            Sched->SetOnRequest([this](TEventSchedulerThread *, int AID, TSchedulerRequestList &AList) {
                if (AID == schedRequestGroups && AList.Groups) {
                    AList.Groups->clear();
                    for (auto &g : Groups)
                        AList.Groups->append(g.get());
                } else if (AID == schedRequestDevices && AList.Devices) {
                    AList.Devices->clear();
                    for (auto &d : Devices)
                        AList.Devices->append(d.get());
                }
            });
        // The reports come in the scheduler thread, which goes on at once: what they carry is taken
        // there and handed to the test's thread. A hook runs in the scheduler thread, in its step.
        Sched->SetOnStatus([this](TEventSchedulerThread *, TCustomStateMachine *AContext) {
            const int id = AContext->CurrentState()->ID();
            if (OnStatusHook)
                OnStatusHook(id);
            Disp.post([this, id] {
                if (StateTrail.empty() || StateTrail.back() != id)
                    StateTrail.push_back(id);
                if (id == essCheckInTime)
                    ++Cycles;
            });
        });
        Sched->SetOnLog(
            [this](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *dpd, TEventEntry *ev) {
                TLogEntry e;
                e.State = AState->ID();
                e.DeviceID = dpd ? dpd->ID : 0;
                e.Event = ev;
                e.Retries = dpd ? dpd->Retries : 0;
                e.At = std::chrono::steady_clock::now();
                if (auto *list = static_cast<TDeviceRecordList *>(AState->Context()->Data()); list && !dpd) {
                    e.ReadySetAll = true;
                    for (TDevicePhysicalDescriptor *d : *list) {
                        e.ListIDs.push_back(d->ID);
                        e.ReadySetAll = e.ReadySetAll && d->ReadySet.load();
                    }
                }
                Disp.post([this, e] { Log.push_back(e); });
            });
        Sched->SetOnNotice([this](TEventSchedulerThread *, TDevicePhysicalDescriptor *dpd, const TSchedulerNotice &ANotice) {
            TNoticeEntry e;
            e.DeviceID = dpd ? dpd->ID : 0;
            e.Kind = ANotice.Kind;
            e.PauseMs = ANotice.PauseMs;
            e.NextAttemptSecond = ANotice.NextAttemptSecond;
            e.At = std::chrono::steady_clock::now();
            Disp.post([this, e] { Notices.push_back(e); });
        });
    }
    std::vector<TNoticeEntry> NoticesOf(quint32 ADeviceID) const
    {
        std::vector<TNoticeEntry> out;
        for (const TNoticeEntry &e : Notices)
            if (e.DeviceID == ADeviceID)
                out.push_back(e);
        return out;
    }

    void PumpFor(int AMs)
    {
        Pump([] { return false; }, AMs);
    }
    // Runs until ACount more cycles have begun (the scheduler woken each time, so no second-long waits).
    bool WaitCycles(int ACount, int ATimeoutMs = 15000)
    {
        const int target = Cycles + ACount;
        return Pump(
            [&] {
                Sched->Wake();
                return Cycles >= target;
            },
            ATimeoutMs);
    }
    bool WaitState(int AState, int ATimeoutMs = 15000)
    {
        return Pump([&] { return Sched->State() == AState; }, ATimeoutMs);
    }
    std::string Trail() const
    {
        std::string out;
        for (int s : StateTrail)
            out += std::string(EventSchedulerStateName(s)) + " ";
        return out;
    }
    bool Seen(int AState) const { return std::find(StateTrail.begin(), StateTrail.end(), AState) != StateTrail.end(); }

    std::vector<TLogEntry> LogsOf(int AState, quint32 ADeviceID = 0) const
    {
        std::vector<TLogEntry> out;
        for (const TLogEntry &e : Log)
            if (e.State == AState && (ADeviceID == 0 || e.DeviceID == ADeviceID))
                out.push_back(e);
        return out;
    }

    // The events device ADevice carries, by ID, as the scheduler's latest picture says: read from the
    // test's thread while the schedule runs, never from the record the scheduler thread writes.
    QList<qint32> Held(int ADevice) const
    {
        const std::shared_ptr<const TSchedulerSnapshot> picture = Sched->Snapshots().Current();
        for (const TDeviceSnapshot &d : picture->Devices)
            if (d.ID == Devices.at(std::size_t(ADevice))->ID)
                return d.HeldEvents;
        return {};
    }

    // The network conditions of devices added from now on, and of each device's next link.
    nettest::TNetProfile Net;
    std::vector<std::shared_ptr<TNetSlot>> NetOf; // by device index
    static constexpr int RealConnectAttempts = 10;

    qint32 LastEventID = 0;
    std::vector<std::unique_ptr<TGroupDescriptor>> Groups;
    std::vector<std::unique_ptr<TDevicePhysicalDescriptor>> Devices;
    std::vector<std::unique_ptr<TEventTarget>> Targets;

    std::vector<int> StateTrail; // states in the order they became current (repeats folded)
    int Cycles = 0;
    std::vector<TLogEntry> Log;
    std::vector<TNoticeEntry> Notices;
    std::function<void(int)> OnStatusHook;
    TSchedulerDeviceAccess Access = TSchedulerDeviceAccess::Default();
};

} // namespace schedtest
