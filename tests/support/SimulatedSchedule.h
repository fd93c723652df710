#pragma once

// A scheduler over encoder devices that talk to simulated encoders through real sockets. The test's
// thread is the main thread and serves the dispatcher. The records stay the caller's: a test keeps
// them in a repository or in its own lists and hands them over as a record source. EndLinks ends
// the scheduler and the devices before the records go; the simulator goes last.

#include "RecordSource.h"
#include "SimHarness.h"
#include "_UECP/PAUECP.h"
#include "_conn/ConnTCPfun.h"
#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"
#include "config/DeviceRecord.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerThread.h"
#include "scheduler/devUECPa.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testrun {

// How one device's links are made.
struct TEncoderLink
{
    int ConnectAttempts = 1;       // one attempt keeps a refused connection quick; -1: the device's own
    int ReconnectTimeoutMs = -1;   // -1: the device's own
    int FrameTimeoutMs = -1;       // -1: the device's own
    TConn1TCPfun::TSocketFactory Socket; // empty: the real socket
    bool PlainUECP = false;        // a plain UECP device instead of the encoder device
};

class TSimulatedSchedule
{
public:
    // The events and the clock are the schedule's own, or a fixture's that keeps them elsewhere.
    explicit TSimulatedSchedule(TEventScheduler *AEvents = nullptr, TTestClock *AClock = nullptr)
        : Events(AEvents ? *AEvents : FOwnEvents), Clock(AClock ? *AClock : FOwnClock)
    {
    }
    ~TSimulatedSchedule()
    {
        EndLinks();
        Sim.reset();
    }
    TSimulatedSchedule(const TSimulatedSchedule &) = delete;
    TSimulatedSchedule &operator=(const TSimulatedSchedule &) = delete;

    encsim::TSimHarness &StartSim(int ACount, const std::function<void(encsim::TSimConfig &)> &AConfigure = {})
    {
        Sim = std::make_unique<encsim::TSimHarness>(ACount, AConfigure);
        return *Sim;
    }

    // The record's encoder device, on simulated encoder ASimIndex (its address and port are set),
    // or, with ASimIndex < 0, on the address the record already holds.
    TCustomDevice *Connect(TDevicePhysicalDescriptor *ADevice, int ASimIndex, const TEncoderLink &ALink = {})
    {
        if (!Mgr) {
            Mgr = std::make_unique<TCustomDeviceManager>(&Disp);
            Mgr->SetSilent(false);
        }
        if (ASimIndex >= 0) {
            ADevice->IP = QStringLiteral("127.0.0.1");
            ADevice->Port = Sim->Port(ASimIndex);
        }
        if (ALink.PlainUECP)
            ADevice->DevRef = Mgr->CreateDevice<TDevUECP, TConn1TCPfun, TpaUECP>(ADevice);
        else
            ADevice->DevRef = Mgr->CreateDevice<TDevUECPa, TConn1TCPfun, TpaUECP>(ADevice);
        if (ALink.ConnectAttempts >= 0)
            ADevice->DevRef->Conn()->SetConnectAttempts(ALink.ConnectAttempts);
        if (ALink.ReconnectTimeoutMs >= 0)
            ADevice->DevRef->Conn()->SetReconnectTimeout(ALink.ReconnectTimeoutMs);
        if (ALink.FrameTimeoutMs >= 0)
            static_cast<TDevUECP *>(ADevice->DevRef)->SetFrameTimeout(ALink.FrameTimeoutMs);
        if (ALink.Socket)
            static_cast<TConn1TCPfun *>(ADevice->DevRef->Conn())->SetSocketFactory(ALink.Socket);
        return ADevice->DevRef;
    }

    // The scheduler over Events, taking its records from ASource at start and stop; a move of the
    // test clock wakes it. Its reports are the caller's to set before Start.
    TEventSchedulerThread &CreateScheduler(TSchedulerRecordSource ASource,
                                           TSchedulerDeviceAccess AAccess = TSchedulerDeviceAccess::Default())
    {
        Sched = std::make_unique<TEventSchedulerThread>(Events, &Disp, &Clock, std::move(AAccess));
        if (ASource)
            Sched->SetRecordSource(std::move(ASource));
        Clock.SetOnChanged([this] { Sched->Wake(); });
        return *Sched;
    }

    // The scheduler ends first (joined while the dispatcher is served), then the devices with their
    // connections: both point at the records, which the caller frees afterwards.
    void EndLinks()
    {
        if (Sched) {
            Clock.SetOnChanged({});
            Sched.reset();
        }
        Mgr.reset();
    }

    // Serves the dispatcher until APred holds or ATimeoutMs has passed; with AWake the scheduler
    // is woken at each turn, so a step that sleeps until the next second looks again at once.
    bool Pump(const std::function<bool()> &APred, int ATimeoutMs = 15000, bool AWake = false)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (!APred()) {
            if (std::chrono::steady_clock::now() >= end)
                return APred();
            Disp.processPending(20);
            if (AWake && Sched)
                Sched->Wake();
        }
        return true;
    }

    // Every element with code AMEC that encoder AIndex received, in arrival order.
    std::vector<encsim::TSimElementRecord> ElementsSent(int AIndex, std::uint8_t AMEC) const
    {
        std::vector<encsim::TSimElementRecord> out;
        for (const encsim::TSimFrameRecord &f : Sim->Frames(AIndex))
            for (const encsim::TSimElementRecord &el : f.Elements)
                if (el.MEC == AMEC)
                    out.push_back(el);
        return out;
    }
    // The PS texts that encoder AIndex received, one per batch.
    std::vector<std::string> PSSent(int AIndex) const
    {
        std::vector<std::string> out;
        for (const encsim::TSimElementRecord &el : ElementsSent(AIndex, 0x02))
            out.emplace_back(el.Data.begin(), el.Data.end());
        return out;
    }

private:
    TEventScheduler FOwnEvents;
    TTestClock FOwnClock{0, 9, 59, 0}; // Monday 09:59:00

public:
    TTestMainThreadDispatcher Disp;
    TEventScheduler &Events;
    TTestClock &Clock;
    std::unique_ptr<encsim::TSimHarness> Sim;
    std::unique_ptr<TCustomDeviceManager> Mgr;
    std::unique_ptr<TEventSchedulerThread> Sched;
};

} // namespace testrun
