// The state machine without encoders: registration, start and stop with empty lists, flags, clock.

#include "SchedTestUtil.h"

using namespace schedtest;

namespace {
// Reduces each log entry to its state ID, in posting order, so a whole run can be compared with
// one EXPECT_EQ.
std::vector<int> LogStates(const std::vector<TLogEntry> &ALog)
{
    std::vector<int> out;
    for (const TLogEntry &e : ALog)
        out.push_back(e.State);
    return out;
}
} // namespace

class SchedState : public SchedFixture
{
};

TEST_F(SchedState, RegistersTheNineteenStatesInOrderAndIdles)
{
    CreateScheduler();
    TCustomStateMachine *sm = Sched->StateMachine();
    const std::vector<int> expected = {essIdle,         essStart,        essDefaultBeforeStart, essStop,
                                       essStopped,      essGetGroups,    essGetDevices,         essCheckInTime,
                                       essCheckOutTime, essWaitTime,     essEventBegin,         essEventCheck,
                                       essEventNext,    essEventEnd,     essDevicesDisconnect,  essDevicesPrepare,
                                       essDevicesCheck, essDevicesReady, essDevicesWaitSet};
    ASSERT_EQ(sm->StateCount(), 19);
    // Checks registration by position: the state at index i must carry the i-th ID of the expected
    // list.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(sm->State(i)->ID(), expected[static_cast<std::size_t>(i)]) << "position " << i;
    EXPECT_EQ(Sched->MaxRetries(), 1);
    ASSERT_TRUE(Pump([&] { return StateTrail.size() >= 1; }));
    // After the first report arrives, pumping 300 ms more gives any late posted report time to
    // show; the trail must still hold only idle, and idle writes no log entry.
    PumpFor(300);
    EXPECT_EQ(Sched->State(), essIdle);
    EXPECT_EQ(StateTrail, std::vector<int>{essIdle});
    EXPECT_TRUE(Log.empty());
}

TEST_F(SchedState, StartWithoutGroupsStopsAtGetGroupsAndSendsNothing)
{
    CreateScheduler();
    ASSERT_TRUE(Pump([&] { return !StateTrail.empty(); }));
    Sched->Start();
    // The trail is told by posted reports, which may come after the state itself is idle.
    ASSERT_TRUE(Pump([&] { return Seen(essStopped) && StateTrail.back() == essIdle; }));
    // Even with no groups, the devices are disconnected, prepared and checked before GetGroups
    // finds the empty list and goes to Stop; only Start and Stopped write to the log.
    EXPECT_EQ(StateTrail,
              (std::vector<int>{essIdle, essStart, essDefaultBeforeStart, essDevicesDisconnect, essDevicesPrepare,
                                essDevicesCheck, essGetGroups, essStop, essStopped, essIdle}));
    EXPECT_EQ(LogStates(Log), (std::vector<int>{essStart, essStopped}));
}

TEST_F(SchedState, StartWithGroupsButNoDevicesStopsAtGetDevices)
{
    AddGroup(1);
    CreateScheduler();
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essStopped) && Sched->State() == essIdle; }));
    EXPECT_TRUE(Seen(essGetDevices));
    EXPECT_FALSE(Seen(essCheckInTime)); // the stop request wins after the step
    EXPECT_FALSE(Seen(essDevicesReady));
    EXPECT_EQ(LogStates(Log), (std::vector<int>{essStart, essStopped}));
}

TEST_F(SchedState, WithoutRequestHandlerTheListsStayEmptyAndItStops)
{
    AddGroup(1);
    // With no request handler the group list is never filled, so the added group is not seen and
    // the scheduler stops before GetDevices.
    CreateScheduler(false);
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essStopped) && Sched->State() == essIdle; }));
    EXPECT_FALSE(Seen(essGetDevices));
}

TEST_F(SchedState, RunsWithoutDispatcherAndCanBeStartedAgain)
{
    // No dispatcher: the request, too, runs in the scheduler thread itself.
    std::atomic<int> started{0}, stopped{0};
    // With a null dispatcher the OnLog counters are bumped from the scheduler thread, which is why
    // they are atomic.
    TEventSchedulerThread s(Events, nullptr, &Clock);
    s.SetOnLog([&](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *, TEventEntry *) {
        (AState->ID() == essStart ? started : stopped)++;
    });
    // The counters add up over the rounds, so round 2 expects two starts and two stops; this shows
    // a stopped scheduler runs again.
    for (int round = 1; round <= 2; ++round) {
        s.Start();
        ASSERT_TRUE(WaitUntilTrue([&] { return stopped.load() == round && s.State() == essIdle; }));
        EXPECT_EQ(started.load(), round);
    }
}

TEST(SchedClock, TestClockWrapsAroundTheWeek)
{
    TTestClock c(6, 23, 59, 59);
    EXPECT_EQ(c.Weekday(), 6);
    EXPECT_EQ(c.SecondOfDay(), 86399);
    // From weekday 6 at second 86399, two seconds reach 86401, which wraps to weekday 0 at second
    // 1; going back three seconds lands on weekday 6 at second 86398.
    c.Advance(2);
    EXPECT_EQ(c.Weekday(), 0);
    EXPECT_EQ(c.SecondOfDay(), 1);
    c.Advance(-3);
    EXPECT_EQ(c.Weekday(), 6);
    EXPECT_EQ(c.SecondOfDay(), 86398);
    int calls = 0;
    c.SetOnChanged([&] { ++calls; });
    // Set calls OnChanged once; 10:00:00 is 36000 seconds into the day.
    c.Set(0, 10, 0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.SecondOfDay(), 36000);
}

TEST(SchedClock, SystemClockMatchesQt)
{
    int day = -1, sec = -1;
    TSystemClock::Instance().Now(day, sec);
    EXPECT_GE(day, 0);
    EXPECT_LE(day, 6);
    EXPECT_GE(sec, 0);
    EXPECT_LT(sec, 86400);
    // Qt numbers Monday 1 to Sunday 7, so subtracting one matches the clock's 0 to 6 range.
    EXPECT_EQ(day, QDateTime::currentDateTime().date().dayOfWeek() - 1);
}
