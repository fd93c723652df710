// The running schedule end to end: encoder devices over real sockets to simulated encoders, with
// the schedule's clock in the test's hands.

#include "../support/RefusingPort.h"
#include "SchedTestUtil.h"

#include "scheduler/SchedulerCommands.h"

#include <atomic>

using namespace schedtest;

namespace {
const std::string DefPS1 = "DEFAULT1";
const std::string DefPS2 = "DEFAULT2";
} // namespace

// Every case runs on loopback and again over a slow link (WAN: 300 ms connects, 50 ms per answer).
class SchedEndToEnd : public SchedFixture, public ::testing::WithParamInterface<nettest::TNetProfile>
{
protected:
    void SetUp() override { Net = GetParam(); }

    std::string FrameTrail(int AIndex) const
    {
        std::string out;
        std::uint64_t conn = 0;
        for (const auto &f : Sim->Frames(AIndex)) {
            if (f.Connection != conn) {
                conn = f.Connection;
                out += "\n conn " + std::to_string(conn) + ":";
            }
            for (const auto &el : f.Elements)
                out += " " + std::to_string(el.MEC) + (f.Answered ? "" : "!");
        }
        return out;
    }
    // Group 1 with devices 11 and 12 on encoders 0 and 1.
    void TwoDevices()
    {
        StartSim(2);
        AddGroup(1);
        SetDefaultPS(AddDevice(11, 1, 0), DefPS1.c_str());
        SetDefaultPS(AddDevice(12, 1, 1), DefPS2.c_str());
    }
    // Starts the schedule at the fixture's clock (Monday 09:59) and waits for the first cycle's end.
    void StartAndSettle()
    {
        CreateScheduler();
        Sched->Start();
        ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); })) << "trail ends at " << StateTrail.back();
    }
    void StopAndSettle()
    {
        Sched->Stop();
        ASSERT_TRUE(Pump([&] { return Seen(essStopped) && Sched->State() == essIdle; }));
    }
};

TEST_P(SchedEndToEnd, DefaultsAtStartAndStopOnlyToEnabledDevicesOfEnabledGroups)
{
    StartSim(4);
    AddGroup(1);
    AddGroup(2, false);
    SetDefaultPS(AddDevice(11, 1, 0), "ON AIR 1");
    AddDevice(12, 1, 1, false); // disabled device
    AddDevice(21, 2, 2);        // its group is disabled
    SetDefaultPS(AddDevice(13, 1, 3), "ON AIR 3");
    StartAndSettle();
    EXPECT_EQ(PSSent(0), std::vector<std::string>{"ON AIR 1"});
    EXPECT_EQ(PSSent(3), std::vector<std::string>{"ON AIR 3"});
    StopAndSettle();
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{"ON AIR 1", "ON AIR 1"}));
    EXPECT_EQ(PSSent(3), (std::vector<std::string>{"ON AIR 3", "ON AIR 3"}));
    for (int i : {1, 2}) {
        EXPECT_EQ(Sim->ConnectionsAccepted(i), 0u) << "encoder " << i;
        EXPECT_TRUE(Sim->Frames(i).empty());
    }
    // Each batch used its own connection, closed again.
    EXPECT_EQ(Sim->ConnectionsAccepted(0), 2u);
    EXPECT_TRUE(Pump([&] { return Sim->OpenConnections(0) == 0; }));
    // The log: start, the batch starts, the batch ends, ... stop.
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(Log.front().State, essStart);
    EXPECT_EQ(Log.back().State, essStopped);
    const auto done = LogsOf(essDevicesWaitSet);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].ListIDs, (std::vector<quint32>{11, 13}));
    EXPECT_TRUE(done[0].ReadySetAll);
    EXPECT_EQ(LogsOf(essDevicesReady, 11).size(), 2u);
    EXPECT_EQ(Devices[0]->LastTaskID, 1);
    EXPECT_EQ(Devices[1]->LastTaskID, 0);
}

TEST_P(SchedEndToEnd, EventForAllDevicesReachesEachOnceAndExpiresIntoDefaults)
{
    TwoDevices();
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    StartAndSettle();
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(PSSent(0).size(), 1u); // 09:59: defaults only

    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 2 && PSSent(1).size() == 2; }));
    ASSERT_TRUE(WaitCycles(3));
    Clock.Set(0, 10, 30, 0);
    ASSERT_TRUE(WaitCycles(3));
    Clock.Set(0, 11, 0, 30); // the stop second still belongs to the event
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "EVENT 1 "}));
    EXPECT_EQ(PSSent(1), (std::vector<std::string>{DefPS2, "EVENT 1 "}));
    EXPECT_EQ(Devices[0]->LastEvents, QList<TEventEntry *>{ev});
    EXPECT_EQ(Devices[0]->LastTaskID, 2);
    const auto started = LogsOf(essDevicesReady, 11);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].Event, ev);

    Clock.Set(0, 11, 0, 31);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 3 && PSSent(1).size() == 3; }));
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "EVENT 1 ", DefPS1}));
    EXPECT_TRUE(Devices[0]->LastEvents.isEmpty());
    EXPECT_EQ(Devices[0]->LastTaskID, 1);
    // The event's batch carried PI and the closing marker sent nothing on the wire.
    const auto pi = ElementsSent(0, 0x01);
    ASSERT_FALSE(pi.empty());
    EXPECT_EQ(pi.back().Data, (std::vector<std::uint8_t>{0x12, 0x34}));
}

TEST_P(SchedEndToEnd, TargetedEventReachesOnlyItsTarget)
{
    TwoDevices();
    AddEvent(1, 0, 10, 0, 11, 0, "ONLY 12", {12});
    StartAndSettle();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(1).size() == 2; }));
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0), std::vector<std::string>{DefPS1});
    EXPECT_EQ(PSSent(1), (std::vector<std::string>{DefPS2, "ONLY 12 "}));
    EXPECT_EQ(Sim->ConnectionsAccepted(0), 1u);
}

TEST_P(SchedEndToEnd, OverlappingEventsGoOutInListOrderAndTheLaterStays)
{
    TwoDevices();
    TEventEntry *all = AddEvent(1, 0, 10, 0, 11, 0, "FOR ALL");
    TEventEntry *one = AddEvent(1, 0, 10, 0, 10, 30, "FOR 11", {11});
    ASSERT_EQ(Events.getEvent(0), all); // fewer targets first
    StartAndSettle();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 3 && PSSent(1).size() == 2; }));
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "FOR ALL ", "FOR 11  "}));
    EXPECT_EQ(PSSent(1), (std::vector<std::string>{DefPS2, "FOR ALL "}));
    EXPECT_EQ(Devices[0]->LastEvents, (QList<TEventEntry *>{all, one}));

    // The targeted one expires: defaults, then the still-valid event again in the next cycle.
    Clock.Set(0, 10, 31, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 5; }));
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "FOR ALL ", "FOR 11  ", DefPS1, "FOR ALL "}));
    EXPECT_EQ(PSSent(1).size(), 2u);
}

TEST_P(SchedEndToEnd, DeviceAtTheRetryLimitIsTriedAgainWhenTheScheduleChangesAndAtStop)
{
    StartSim(1);
    AddGroup(1);
    SetDefaultPS(AddDevice(11, 1, 0), DefPS1.c_str());
    const testrun::TRefusingPort refusing; // held until the test ends: nobody else answers there
    AddDevice(12, 1, -1, true, refusing.Port());
    AddDevice(13, 1, -1, true, 0)->IP.clear(); // no address at all: refused before any attempt
    AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    CreateScheduler();
    // No slow-retry pause ends within this test: every attempt below comes from the schedule.
    Sched->SetSlowRetryPause(600000, 600000);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); })) << Trail();
    // The defaults at start fail; the count starts again with the first cycle, whose check-out
    // tries the missing defaults again and reaches the limit (1): slow retry.
    for (quint32 id : {12u, 13u}) {
        ASSERT_EQ(LogsOf(essDevicesCheck, id).size(), 2u) << id;
        EXPECT_EQ(LogsOf(essDevicesCheck, id)[1].Retries, 1) << id;
        ASSERT_EQ(NoticesOf(id).size(), 1u) << id;
        EXPECT_EQ(NoticesOf(id)[0].Kind, snSlowRetry);
        EXPECT_EQ(NoticesOf(id)[0].PauseMs, 600000);
        EXPECT_EQ(NoticesOf(id)[0].NextAttemptSecond, (9 * 3600 + 59 * 60 + 600) % 86400);
    }
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).size(), 2u); // the pause holds while nothing changes

    // The event starts: what the schedule wants of the device changed, so it is tried at once.
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 2 && LogsOf(essDevicesCheck, 12).size() == 3; })) << Trail();
    ASSERT_TRUE(WaitCycles(4));
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).size(), 3u);
    EXPECT_EQ(Devices[1]->Retries, 2);
    EXPECT_EQ(LogsOf(essDevicesCheck, 11).size(), 0u);
    // The working device is not held up by the failed ones.
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "EVENT 1 "}));

    // The event ends: the defaults at check-out are attempted, at the limit or not.
    Clock.Set(0, 11, 0, 31);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 3 && LogsOf(essDevicesCheck, 12).size() == 4; })) << Trail();
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).size(), 4u);
    EXPECT_EQ(LogsOf(essDevicesCheck, 13).size(), 4u);
    EXPECT_EQ(NoticesOf(12).size(), 1u); // one notice for the whole slow retry

    // Stop resets the count and still tries the defaults.
    StopAndSettle();
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).size(), 5u);
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).back().Retries, 1);
    EXPECT_EQ(LogsOf(essDevicesCheck, 13).size(), 5u);
}

TEST_P(SchedEndToEnd, DeviceDownAtStartGetsItsDefaultsOnceItIsBack)
{
    TwoDevices();
    Sim->SetFaults(1, [](encsim::TSimFaults &f) { f.RefuseConnections = true; });
    CreateScheduler();
    Sched->SetSlowRetryPause(500, 2000);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime) && NoticesOf(12).size() == 1; }, 60000)) << Trail();
    EXPECT_TRUE(PSSent(1).empty());
    Sim->SetFaults(1, [](encsim::TSimFaults &f) { f.RefuseConnections = false; });
    ASSERT_TRUE(Pump([&] { return PSSent(1).size() == 1 && NoticesOf(12).size() == 2; }, 60000)) << Trail();
    EXPECT_EQ(PSSent(1), std::vector<std::string>{DefPS2});
    EXPECT_EQ(NoticesOf(12)[1].Kind, snBack);
    EXPECT_EQ(Devices[1]->Retries, 0);
    EXPECT_EQ(Devices[1]->LastTaskID, 1);
    // Back to normal: nothing more goes out while the schedule stays the same.
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(1).size(), 1u);
    EXPECT_EQ(PSSent(0).size(), 1u);
}

TEST_P(SchedEndToEnd, EncoderDownFortySecondsDuringItsEventGetsItWithinTheRetryCapOfComingBack)
{
    using namespace std::chrono;
    TwoDevices();
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    CreateScheduler();
    Sched->SetMaxRetries(5); // the program's pauses, as on site
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }, 30000)) << Trail();
    // The encoder reboots as its event begins.
    Sim->SetFaults(1, [](encsim::TSimFaults &f) { f.RefuseConnections = true; });
    const auto down = steady_clock::now();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 2; }, 30000)) << Trail();
    ASSERT_TRUE(Pump([&] { return steady_clock::now() - down >= seconds(40); }, 45000));
    ASSERT_GE(LogsOf(essDevicesCheck, 12).size(), 5u);
    ASSERT_EQ(NoticesOf(12).size(), 1u);
    EXPECT_EQ(NoticesOf(12)[0].Kind, snSlowRetry);
    EXPECT_TRUE(PSSent(1).size() == 1);

    Sim->SetFaults(1, [](encsim::TSimFaults &f) { f.RefuseConnections = false; });
    const auto back = steady_clock::now();
    ASSERT_TRUE(Pump([&] { return PSSent(1).size() == 2; }, SlowRetryMaxPauseMs + 40000)) << Trail();
    const auto took = duration_cast<milliseconds>(steady_clock::now() - back).count();
    // Within one capped pause, plus the attempt and batch themselves.
    EXPECT_LE(took, SlowRetryMaxPauseMs + 15000);
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(PSSent(1).back(), "EVENT 1 ");
    EXPECT_EQ(Devices[1]->LastEvents, QList<TEventEntry *>{ev});
    EXPECT_EQ(Devices[1]->Retries, 0);
    ASSERT_EQ(NoticesOf(12).size(), 2u);
    EXPECT_EQ(NoticesOf(12)[1].Kind, snBack);
    std::printf("encoder back after %lld ms, on air %lld ms later\n",
                static_cast<long long>(duration_cast<milliseconds>(back - down).count()), static_cast<long long>(took));
}

TEST_P(SchedEndToEnd, StopDuringWaitSetDisconnectsAndSendsTheDefaults)
{
    TwoDevices();
    AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    StartAndSettle();
    // The hook runs in the scheduler thread until the fixture ends it: it owns what it shares.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    OnStatusHook = [this, stopped](int AState) {
        // In the scheduler's step: slow the encoders down once the event batch is out.
        if (!*stopped && AState == essDevicesWaitSet && Sched->Context()->exitState == essEventNext) {
            *stopped = true;
            for (int i = 0; i < 2; ++i)
                Sim->SetFaults(i, [](encsim::TSimFaults &f) { f.DelayMs = 400; });
            Sched->Stop();
        } else if (*stopped && AState == essStop) {
            for (int i = 0; i < 2; ++i)
                Sim->SetFaults(i, [](encsim::TSimFaults &f) { f.DelayMs = 0; });
        }
    };
    // Each link is to be closed by one disconnection: a repeated request closes the link a second
    // time (reported as not connected) and can cancel the stop batch's connection attempt.
    auto notConnected = std::make_shared<std::vector<int>>(2, 0);
    std::vector<TDeviceStatusEvent> watchers;
    for (std::size_t i = 0; i < 2; ++i) {
        auto count = [notConnected, i](TCustomDevice *, TConnStatus AStatus) {
            if (AStatus == stNotConnected)
                ++(*notConnected)[i];
        };
        watchers.push_back(TDeviceStatusEvent::FromFunction(&(*notConnected)[i], count));
        Devices[i]->DevRef->SetOnDeviceStatusEx(1, watchers.back());
    }
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return Seen(essStopped) && Sched->State() == essIdle; }, 30000)) << Trail();
    ASSERT_TRUE(Pump([&] { return Sim->OpenConnections(0) == 0 && Sim->OpenConnections(1) == 0; }));
    PumpFor(100); // reports of a second disconnection would follow the first at once
    for (std::size_t i = 0; i < 2; ++i) {
        Devices[i]->DevRef->SetOnDeviceStatusEx(2, watchers[i]);
        EXPECT_EQ((*notConnected)[i], 0) << "encoder " << i;
    }
    ASSERT_TRUE(stopped->load());
    // The stop batch came straight after the interrupted wait, through the disconnect.
    const auto it = std::find(StateTrail.begin(), StateTrail.end(), essStop);
    ASSERT_NE(it, StateTrail.end());
    EXPECT_EQ(*(it - 1), essDevicesWaitSet);
    EXPECT_EQ(*(it + 1), essDevicesDisconnect);
    for (int i = 0; i < 2; ++i) {
        const auto ps = PSSent(i);
        ASSERT_GE(ps.size(), 2u) << Trail() << " encoder " << i << " conns " << Sim->ConnectionsAccepted(i)
                                 << " frames " << Sim->Frames(i).size() << " log " << Log.size() << FrameTrail(i);
        EXPECT_EQ(ps.back(), i == 0 ? DefPS1 : DefPS2) << "encoder " << i;
        EXPECT_EQ(Sim->ConnectionsAccepted(i), 3u);
    }
    EXPECT_TRUE(LogsOf(essDevicesCheck).empty());
    EXPECT_EQ(LogsOf(essDevicesWaitSet).back().ListIDs, (std::vector<quint32>{11, 12}));
    EXPECT_TRUE(LogsOf(essDevicesWaitSet).back().ReadySetAll);
}

TEST_P(SchedEndToEnd, DefaultsCarryEmptyDPSAndThreeRadioTextsOnTheWire)
{
    StartSim(1);
    AddGroup(1);
    TDevicePhysicalDescriptor *d = AddDevice(11, 1, 0);
    d->DConfig->PropIG(dciDPS, dcgDefaults)->SetAsAnsiString(QByteArray(64, ' '));
    d->DConfig->PropIG(dciDPSOn, dcgDefaults)->SetAsInteger(1);
    QList<TRadioText> texts(3);
    const quint8 controls[3] = {0x65, 0x04, 0x1F};
    for (int i = 0; i < 3; ++i) {
        texts[i].BufferControl = controls[i];
        texts[i].RT.fill(0);
        texts[i].RT[0] = quint8('1' + i);
    }
    d->DConfig->SetRadioTexts(dcgDefaults, texts);
    StartAndSettle();

    const auto rt = ElementsSent(0, 0x0A);
    ASSERT_EQ(rt.size(), 3u); // the inspection reads with requests, not with RT elements
    const quint8 expectedBC[3] = {0x05, 0x44, 0x5F};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rt[i].Data.size(), 65u);
        EXPECT_EQ(rt[i].Data[0], expectedBC[i]) << "text " << i;
        EXPECT_EQ(rt[i].Data[1], '1' + i);
    }
    // The maker's element with the DPS sub-command carries "EMPTY" and DPS off.
    std::vector<std::uint8_t> dps;
    for (const auto &el : ElementsSent(0, 0x2D)) {
        const std::string s(el.Data.begin(), el.Data.end());
        if (s.find("EMPTY") != std::string::npos)
            dps = el.Data;
    }
    ASSERT_GE(dps.size(), 9u);
    const std::vector<std::uint8_t> tail(dps.end() - 9, dps.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0, 0, 0, 0, 'E', 'M', 'P', 'T', 'Y'}));
}

TEST_P(SchedEndToEnd, DeviceFailingInsideTheBatchIsDroppedAndTheScheduleGoesOn)
{
    TwoDevices();
    // Device 12 answers its inspection, then nothing of the batch: its own time-out makes it give up
    // and disconnect, so its closing marker is never confirmed.
    static_cast<TDevUECP *>(Devices[1]->DevRef)->SetFrameTimeout(200);
    OnStatusHook = [this](int AState) {
        if (AState == essDevicesReady)
            Sim->SetFaults(1, [](encsim::TSimFaults &f) { f.TimeoutAfter = 0; });
    };
    StartAndSettle();
    // Failed at start; the first cycle tries its missing defaults again (and fails the same way).
    const auto failed = LogsOf(essDevicesCheck, 12);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].Retries, 1);
    EXPECT_EQ(PSSent(0), std::vector<std::string>{DefPS1});
    const auto done = LogsOf(essDevicesWaitSet);
    ASSERT_GE(done.size(), 1u);
    EXPECT_EQ(done[0].ListIDs, std::vector<quint32>{11});
    EXPECT_TRUE(static_cast<TDevUECPa *>(Devices[1]->DevRef)->Statuses().contains(duaTimeout));
}

TEST_P(SchedEndToEnd, StuckDeviceIsDroppedAfterItsBoundAndTheScheduleGoesOn)
{
    StartSim(2);
    AddGroup(1);
    SetDefaultPS(AddDevice(11, 1, 0), DefPS1.c_str());
    // A plain UECP device that never gives up: connected, ready, and its encoder answers nothing.
    TDevicePhysicalDescriptor *stuck = AddDevice(12, 1, 1, true, -1, true);
    static_cast<TDevUECP *>(stuck->DevRef)->SetFrameTimeout(150);
    Sim->SetFaults(1, [](encsim::TSimFaults &f) { f.TimeoutAfter = 0; });
    // The defaults batch of a fresh configuration: 7 commands, so (7 + 1) x 150 ms at most.
    const int bound = TEventSchedulerThread::WaitSetTimeoutMs(stuck, 7);
    EXPECT_EQ(bound, 8 * 150);
    // Both hooks run in the scheduler thread until the fixture ends it: they own what they share.
    struct TMoments
    {
        std::atomic<std::chrono::steady_clock::rep> ReadyAt{0}, DroppedAt{0};
    };
    auto moments = std::make_shared<TMoments>();
    const auto stamp = [](std::atomic<std::chrono::steady_clock::rep> &AAt) {
        std::chrono::steady_clock::rep unset = 0;
        AAt.compare_exchange_strong(unset, std::chrono::steady_clock::now().time_since_epoch().count());
    };
    OnStatusHook = [moments, stamp](int AState) {
        if (AState == essDevicesReady)
            stamp(moments->ReadyAt);
    };
    CreateScheduler();
    Sched->SetOnLog([this, moments, stamp](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *dpd,
                                           TEventEntry *) {
        if (AState->ID() == essDevicesCheck && dpd && dpd->ID == 12) {
            stamp(moments->DroppedAt);
            const TLogEntry e{essDevicesCheck, 12, nullptr, dpd->Retries, {}, false, std::chrono::steady_clock::now()};
            Disp.post([this, e] { Log.push_back(e); });
        } else if (AState->ID() == essDevicesWaitSet) {
            TLogEntry e;
            e.State = essDevicesWaitSet;
            for (TDevicePhysicalDescriptor *d : *static_cast<TDeviceRecordList *>(AState->Context()->Data()))
                e.ListIDs.push_back(d->ID);
            Disp.post([this, e] { Log.push_back(e); });
        }
    });
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }, 20000)) << Trail();
    // Dropped at start, and again by the first cycle's retry of its missing defaults.
    ASSERT_EQ(LogsOf(essDevicesCheck, 12).size(), 2u);
    EXPECT_EQ(LogsOf(essDevicesCheck, 12)[0].Retries, 1);
    ASSERT_NE(moments->ReadyAt.load(), 0);
    ASSERT_NE(moments->DroppedAt.load(), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::duration(moments->DroppedAt - moments->ReadyAt))
                            .count();
    EXPECT_GE(waited, 1000); // held for its bound (7 or 6 commands still listed then), not dropped at once
    EXPECT_LT(waited, 10000);
    ASSERT_GE(LogsOf(essDevicesWaitSet).size(), 1u);
    EXPECT_EQ(LogsOf(essDevicesWaitSet)[0].ListIDs, std::vector<quint32>{11});
    EXPECT_EQ(PSSent(0), std::vector<std::string>{DefPS1});
    EXPECT_TRUE(Pump([&] { return !stuck->DevRef->Connected(); }, 5000));
    EXPECT_FALSE(Sim->Frames(1).empty()); // its batch did go out
}

// --- links that take time, drop or fail ---

TEST_P(SchedEndToEnd, DeviceCarryingTwoEventsThatEndTogetherGetsItsDefaultsOnce)
{
    TwoDevices();
    AddEvent(1, 0, 10, 0, 10, 30, "FOR ALL");
    AddEvent(1, 0, 10, 0, 10, 30, "FOR 11", {11});
    StartAndSettle();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 3 && PSSent(1).size() == 2; }, 30000)) << Trail();
    ASSERT_TRUE(WaitCycles(2));
    Clock.Set(0, 10, 31, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 4 && PSSent(1).size() == 3; }, 30000)) << Trail();
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "FOR ALL ", "FOR 11  ", DefPS1}));
    EXPECT_EQ(PSSent(1), (std::vector<std::string>{DefPS2, "FOR ALL ", DefPS2}));
    // One link per batch, and no link counted as failed.
    EXPECT_EQ(Sim->ConnectionsAccepted(0), 4u);
    EXPECT_TRUE(LogsOf(essDevicesCheck).empty());
    EXPECT_EQ(Devices[0]->Retries, 0);
    EXPECT_TRUE(Devices[0]->LastEvents.isEmpty());
    EXPECT_EQ(LogsOf(essDevicesWaitSet).back().ListIDs, (std::vector<quint32>{11, 12}));
}

TEST_P(SchedEndToEnd, StopWhileAConnectIsUnderWaySendsTheDefaultsAndClosesTheLink)
{
    StartSim(1);
    AddGroup(1);
    Net.ConnectDelayMs = 1500;
    SetDefaultPS(AddDevice(11, 1, 0), DefPS1.c_str());
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    OnStatusHook = [this, stopped](int AState) {
        // The first link is still connecting when the stop comes; the stop batch's link is normal.
        if (!*stopped && AState == essDevicesCheck) {
            *stopped = true;
            NetOf[0]->Set(GetParam());
            Sched->Stop();
        }
    };
    CreateScheduler();
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essStopped) && Sched->State() == essIdle; }, 30000)) << Trail();
    ASSERT_TRUE(stopped->load());
    EXPECT_EQ(PSSent(0), std::vector<std::string>{DefPS1});
    EXPECT_EQ(LogsOf(essDevicesWaitSet).back().ListIDs, std::vector<quint32>{11});
    EXPECT_TRUE(LogsOf(essDevicesCheck).empty());
    EXPECT_TRUE(Pump([&] { return Sim->OpenConnections(0) == 0; }));
    EXPECT_FALSE(Devices[0]->DevRef->Connected());
}

namespace {
// Frames sent over the first link of encoder AIndex.
int FirstLinkFrames(const encsim::TSimHarness &ASim, int AIndex)
{
    const auto frames = ASim.Frames(AIndex);
    int n = 0;
    for (const auto &f : frames)
        if (f.Connection == frames.front().Connection)
            ++n;
    return n;
}
} // namespace

TEST_P(SchedEndToEnd, LinkDroppedInTheMiddleOfABatchFailsAtOnceAndTheEventIsRetried)
{
    TwoDevices();
    // No time-out of the device or of the scheduler can end the batch within this test's bounds.
    for (auto &d : Devices)
        static_cast<TDevUECP *>(d->DevRef)->SetFrameTimeout(120000);
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    CreateScheduler();
    Sched->SetMaxRetries(5);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }, 30000)) << Trail();
    // The defaults batch is shorter than the event's: two frames before its end is inside the event's.
    nettest::TNetProfile drop = GetParam();
    drop.DropAfterFrames = FirstLinkFrames(*Sim, 1) - 2;
    NetOf[1]->Set(drop);
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return LogsOf(essDevicesCheck, 12).size() == 1; }, 30000)) << Trail();
    EXPECT_EQ(LogsOf(essDevicesCheck, 12)[0].Retries, 1);
    NetOf[1]->Set(GetParam());
    // The encoder comes back: the event was never carried there, so it goes out again.
    ASSERT_TRUE(Pump([&] { return PSSent(1).size() == 2; }, 30000)) << Trail();
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(PSSent(1).back(), "EVENT 1 ");
    EXPECT_EQ(Devices[1]->LastEvents, QList<TEventEntry *>{ev});
    EXPECT_EQ(Devices[1]->Retries, 0);
    EXPECT_EQ(PSSent(0), (std::vector<std::string>{DefPS1, "EVENT 1 "}));
    EXPECT_EQ(LogsOf(essDevicesCheck, 11).size(), 0u);
}

TEST_P(SchedEndToEnd, EventBatchFailingPastTheRetryLimitIsRetriedWithGrowingPausesUntilConfirmed)
{
    StartSim(1);
    AddGroup(1);
    SetDefaultPS(AddDevice(11, 1, 0), DefPS1.c_str());
    static_cast<TDevUECP *>(Devices[0]->DevRef)->SetFrameTimeout(120000);
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 10, 30, "EVENT 1");
    CreateScheduler();
    Sched->SetMaxRetries(5);
    Sched->SetSlowRetryPause(1000, 2000);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }, 30000)) << Trail();
    nettest::TNetProfile drop = GetParam();
    drop.DropAfterFrames = FirstLinkFrames(*Sim, 0) - 2;
    NetOf[0]->Set(drop);
    Clock.Set(0, 10, 0, 0);
    // Five attempts to the limit, then slow ones: 1 s, 2 s, 2 s (the cap) apart at least.
    ASSERT_TRUE(Pump([&] { return LogsOf(essDevicesCheck, 11).size() == 8; }, 120000)) << Trail();
    const auto fails = LogsOf(essDevicesCheck, 11);
    EXPECT_EQ(fails[4].Retries, 5);
    EXPECT_EQ(fails[7].Retries, 8);
    ASSERT_EQ(NoticesOf(11).size(), 1u);
    EXPECT_EQ(NoticesOf(11)[0].PauseMs, 1000);
    const auto gap = [&](int AIndex) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(fails[AIndex + 1].At - fails[AIndex].At).count();
    };
    EXPECT_GE(gap(4), 1000);
    EXPECT_GE(gap(5), 2000);
    EXPECT_GE(gap(6), 2000);
    EXPECT_TRUE(Devices[0]->LastEvents.isEmpty());

    // The link heals: the next attempt carries the running event and ends the slow retry.
    NetOf[0]->Set(GetParam());
    ASSERT_TRUE(Pump([&] { return NoticesOf(11).size() == 2; }, 30000)) << Trail();
    EXPECT_EQ(NoticesOf(11)[1].Kind, snBack);
    EXPECT_EQ(Devices[0]->LastEvents, QList<TEventEntry *>{ev});
    EXPECT_EQ(Devices[0]->Retries, 0);
    EXPECT_EQ(Sim->OnAir(0).PS, "EVENT 1 ");
    // The event ends: its defaults, as for any device.
    Clock.Set(0, 10, 31, 0);
    ASSERT_TRUE(Pump([&] { return Sim->OnAir(0).PS == DefPS1; }, 30000)) << Trail();
}

TEST_P(SchedEndToEnd, EncoderRestartedInTheMiddleOfTheEventBatchGetsTheEventAgain)
{
    TwoDevices();
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    CreateScheduler();
    Sched->SetMaxRetries(5);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }, 30000)) << Trail();
    // Power fails two frames before the end of the event's batch: the values already set are lost.
    const int frames = FirstLinkFrames(*Sim, 1);
    Sim->SetFaults(1, [&](encsim::TSimFaults &f) { f.RestartAfter = frames - 2; });
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return Sim->Restarts(1) == 1; }, 30000)) << Trail();
    ASSERT_TRUE(Pump([&] { return Held(1) == QList<qint32>{ev->ID()}; }, 30000)) << Trail();
    EXPECT_EQ(Sim->OnAir(1).PS, "EVENT 1 ");
    EXPECT_EQ(Sim->OnAir(1).PI, 0x1234);
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).size(), 1u);
}

TEST_P(SchedEndToEnd, EventGoesOnAirWhileTheMainThreadIsBlockedForTenSeconds)
{
    using TSteady = std::chrono::steady_clock;
    TwoDevices();
    TEventEntry *first = AddEvent(1, 0, 10, 0, 10, 10, "EVENT 1");
    TEventEntry *second = AddEvent(1, 0, 10, 20, 10, 30, "EVENT 2");
    StartAndSettle();
    auto bothCarry = [&](const std::string &APS) { return Sim->OnAir(0).PS == APS && Sim->OnAir(1).PS == APS; };

    // The usual time: the main thread serves everything it is asked at once.
    TSteady::time_point t0 = TSteady::now();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return bothCarry("EVENT 1 "); }, 30000)) << Trail();
    const double usual = std::chrono::duration<double>(TSteady::now() - t0).count();
    ASSERT_TRUE(Pump([&] { return Held(0) == QList<qint32>{first->ID()} && Held(1) == QList<qint32>{first->ID()}; },
                     30000));
    // It ends: back to the defaults, the state the next event starts from too.
    Clock.Set(0, 10, 15, 0);
    ASSERT_TRUE(Pump([&] { return Sim->OnAir(0).PS == DefPS1 && Sim->OnAir(1).PS == DefPS2; }, 30000)) << Trail();
    ASSERT_TRUE(WaitCycles(2));

    // The main thread is held for ten seconds (a long import, a big repaint, a slow disk): it serves
    // nothing while the next event starts.
    const std::size_t logsBefore = Log.size();
    const std::size_t ready11 = LogsOf(essDevicesReady, 11).size();
    const std::size_t ready12 = LogsOf(essDevicesReady, 12).size();
    const std::size_t waitSets = LogsOf(essDevicesWaitSet).size();
    t0 = TSteady::now();
    Clock.Set(0, 10, 20, 0);
    TSteady::time_point onAir{};
    while (TSteady::now() - t0 < std::chrono::seconds(10)) {
        if (onAir == TSteady::time_point{} && bothCarry("EVENT 2 "))
            onAir = TSteady::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(onAir, TSteady::time_point{}) << "the event waited for the main thread";
    const double blocked = std::chrono::duration<double>(onAir - t0).count();
    std::printf("[ on air ] usual %.2f s, main thread blocked %.2f s\n", usual, blocked);
    EXPECT_LT(blocked, 2 * usual + 1.5);
    EXPECT_EQ(Log.size(), logsBefore) << "the reports wait for the main thread, the schedule does not";

    // Once it looks again, every report it missed is there, in order: the event's start on each
    // device, then its confirmed batch.
    ASSERT_TRUE(Pump([&] { return LogsOf(essDevicesWaitSet).size() > waitSets; })) << Trail();
    const auto started11 = LogsOf(essDevicesReady, 11);
    const auto started12 = LogsOf(essDevicesReady, 12);
    ASSERT_EQ(started11.size(), ready11 + 1);
    ASSERT_EQ(started12.size(), ready12 + 1);
    EXPECT_EQ(started11.back().Event, second);
    EXPECT_EQ(started12.back().Event, second);
    const TLogEntry done = LogsOf(essDevicesWaitSet)[waitSets];
    EXPECT_TRUE(done.ReadySetAll);
    EXPECT_EQ(done.ListIDs, (std::vector<quint32>{11, 12}));
    EXPECT_LT(started11.back().At, done.At);
}

TEST_P(SchedEndToEnd, LinkLostBetweenCheckAndReadyGetsNothingBeforeTheNextInspection)
{
    TwoDevices();
    AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    // The hook runs in the scheduler thread, from before that thread starts until the fixture ends
    // it: it owns what it shares with the test.
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    OnStatusHook = [this, dropped](int AState) {
        // In the scheduler's step: the link goes down before its report can arrive.
        if (!*dropped && AState == essDevicesReady && Sched->Context()->exitState == essEventNext) {
            *dropped = true;
            Devices[1]->DevRef->Conn()->Disconnect();
            WaitUntilTrue([&] { return !Devices[1]->DevRef->Connected(); }, 5000);
        }
    };
    CreateScheduler();
    Sched->SetMaxRetries(5);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }, 30000)) << Trail();
    const std::uint8_t firstInspection = Sim->Frames(1).front().Elements.front().MEC;
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(1).size() == 2; }, 30000)) << Trail();
    ASSERT_TRUE(WaitCycles(2));
    ASSERT_TRUE(dropped->load());
    EXPECT_EQ(LogsOf(essDevicesCheck, 12).size(), 1u);
    EXPECT_EQ(PSSent(1).back(), "EVENT 1 ");
    // Every link began with the inspection: nothing queued for the lost link went out on the next.
    std::uint64_t conn = 0;
    for (const auto &f : Sim->Frames(1)) {
        if (f.Connection == conn)
            continue;
        conn = f.Connection;
        ASSERT_FALSE(f.Elements.empty());
        EXPECT_EQ(f.Elements.front().MEC, firstInspection) << "link " << conn << FrameTrail(1);
    }
}

TEST_P(SchedEndToEnd, RemovedEventLeavesTheDevicesAndNoDeviceIsCalledOnceTheyAreGone)
{
    TwoDevices();
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    StartAndSettle();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 2 && PSSent(1).size() == 2; }, 30000)) << Trail();
    ASSERT_TRUE(WaitCycles(2));
    ASSERT_EQ(Devices[0]->LastEvents, QList<TEventEntry *>{ev});
    Sched->RemoveEvent(ev);
    delete ev;
    EXPECT_TRUE(Devices[0]->LastEvents.isEmpty());
    EXPECT_TRUE(Devices[1]->LastEvents.isEmpty());
    EXPECT_EQ(Events.Count(), 0);
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(PSSent(0).size(), 2u);
    StopAndSettle();
    // The devices go first; the scheduler that once listened to them must not reach for them.
    Clock.SetOnChanged({});
    Mgr.reset();
    Sched.reset();
}

TEST_P(SchedEndToEnd, EventRemovedAfterStopAndDeviceRemovalReadsNoFreedRecord)
{
    TwoDevices();
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "EVENT 1");
    StartAndSettle();
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(1).size() == 2; }, 30000)) << Trail();
    StopAndSettle();
    // Remove Device while idle: the record and its device go.
    Mgr->RemoveDevice(Devices[1]->DevRef);
    Devices.erase(Devices.begin() + 1);
    // Remove Event afterwards must not reach for the freed record (AddressSanitizer watches).
    Sched->RemoveEvent(ev);
    delete ev;
    EXPECT_EQ(Events.Count(), 0);
    EXPECT_TRUE(Devices[0]->LastEvents.isEmpty());
}

TEST_P(SchedEndToEnd, IdleSchedulerKeepsNoReportsOfDevicesItDoesNotFollow)
{
    TwoDevices();
    StartAndSettle();
    StopAndSettle();
    // A view's inspection while idle: the scheduler's listeners are still on the device.
    TCustomDevice *dev = Devices[0]->DevRef;
    for (int i = 0; i < 3; ++i) {
        dev->Connect();
        ASSERT_TRUE(Pump([&] { return dev->Connected(); }, 15000));
        dev->Disconnect();
        ASSERT_TRUE(Pump([&] { return !dev->Connected(); }, 15000));
    }
    PumpFor(200);
    EXPECT_EQ(Sched->PendingReports(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Net, SchedEndToEnd, ::testing::Values(nettest::LoopbackProfile(), nettest::WanProfile()),
                         [](const ::testing::TestParamInfo<nettest::TNetProfile> &AInfo) {
                             return std::string(AInfo.param.Name);
                         });
