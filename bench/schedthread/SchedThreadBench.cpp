// The schedule against N simulated encoders in one group: the defaults at start, one event for the
// whole group, and the running schedule idling between events.
//
//   bench_schedthread [--wan] [N ...]      (default: 200 500)
//
// --wan runs every link over the slow-link socket of the tests: 300 ms connects, 50 ms per answer.
//
// Figures are for the whole process: the scheduler, N encoder devices with their connections, and
// the simulator serving all N encoders on one thread.

#include "../../tests/support/SimulatedSchedule.h"
#include "../../tests/support/NetConditionsSocket.h"
#include "scheduler/EventEntry.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration ADuration)
{
    return std::chrono::duration<double>(ADuration).count();
}

struct TRun
{
    int N = 0;
    double StartWall = 0, StartCpu = 0;
    double EventWall = 0, EventCpu = 0;
    double IdleCpuPercent = 0;
    int Failed = 0;
    bool Ok = false;
};

TRun RunOnce(int N, const nettest::TNetProfile &ANet)
{
    TRun r;
    r.N = N;
    testrun::TSimulatedSchedule run;
    run.Clock.Set(0, 9, 59, 58);
    encsim::TSimHarness &sim = run.StartSim(N);
    TTestMainThreadDispatcher &disp = run.Disp;
    TEventScheduler &events = run.Events;
    TTestClock &clock = run.Clock;
    TGroupDescriptor group;
    group.ID = 1;
    group.Enabled = true;
    std::vector<std::unique_ptr<TDevicePhysicalDescriptor>> devices;
    for (int i = 0; i < N; ++i) {
        auto d = std::make_unique<TDevicePhysicalDescriptor>();
        d->ID = quint32(100 + i);
        d->GROUPID = 1;
        d->IP = QStringLiteral("127.0.0.1");
        d->Port = sim.Port(i);
        d->Enabled = true;
        d->DConfig = std::make_unique<TDevConfig>();
        testrun::TEncoderLink link;
        link.ConnectAttempts = -1; // the program's own connection settings
        if (ANet.ConnectDelayMs > 0 || ANet.LatencyMs > 0)
            link.Socket = [ANet] { return nettest::CreateNetSocket(ANet); };
        run.Connect(d.get(), -1, link);
        devices.push_back(std::move(d));
    }
    TEventEntry *ev = events.AddEvent();
    ev->SetEnabled(true);
    ev->SetDay(0);
    ev->SetGID(1);
    ev->SetStopTime(EventTime::Encode(11, 0, 30));
    ev->SetStartTime(EventTime::Encode(10, 0, 0));
    std::memcpy(ev->FPS.data(), "BENCH   ", 8);

    std::atomic<int> waitSetLogs{0};
    std::atomic<int> failures{0};
    int lastState = -1;
    int checkIns = 0;
    {
        TDeviceRecordList records;
        for (auto &d : devices)
            records.append(d.get());
        TEventSchedulerThread &sched = run.CreateScheduler(testrun::FixedRecords({&group}, records));
        // The reports come in the scheduler thread and are handed on, as the window does.
        sched.SetOnStatus([&](TEventSchedulerThread *, TCustomStateMachine *AContext) {
            const int id = AContext->CurrentState()->ID();
            disp.post([&, id] {
                lastState = id;
                if (id == essCheckInTime)
                    ++checkIns;
            });
        });
        sched.SetOnLog(
            [&](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *dpd, TEventEntry *) {
                const int id = AState->ID();
                const bool device = dpd != nullptr;
                disp.post([&, id, device] {
                    if (id == essDevicesWaitSet)
                        ++waitSetLogs;
                    else if (id == essDevicesCheck && device)
                        ++failures;
                });
            });
        auto pump = [&](const std::function<bool()> &APred, double ATimeout) {
            const auto end =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ATimeout));
            while (!APred() && Clock::now() < end)
                disp.processPending(20);
            return APred();
        };

        auto t0 = Clock::now();
        double c0 = CpuSeconds();
        sched.Start();
        bool ok = pump([&] { return waitSetLogs.load() >= 1 && lastState == essWaitTime; }, 300);
        r.StartWall = Seconds(Clock::now() - t0);
        r.StartCpu = CpuSeconds() - c0;

        if (ok) {
            t0 = Clock::now();
            c0 = CpuSeconds();
            // The event's start second begins now; the waiting cycle is woken so it looks at once.
            clock.Set(0, 10, 0, 0);
            sched.Wake();
            ok = pump(
                [&] {
                    if (waitSetLogs.load() < 2)
                        return false;
                    for (auto &d : devices)
                        if (!d->ReadySet.load() || !d->LastEvents.contains(ev))
                            return false;
                    return true;
                },
                300);
            r.EventWall = Seconds(Clock::now() - t0);
            r.EventCpu = CpuSeconds() - c0;
        }
        if (ok) {
            // Between events: let a few cycles settle, then measure.
            pump([] { return false; }, 2.0);
            const double idleSecs = 10.0;
            const int cyclesBefore = checkIns;
            c0 = CpuSeconds();
            pump([] { return false; }, idleSecs);
            r.IdleCpuPercent = (CpuSeconds() - c0) / idleSecs * 100.0;
            ok = checkIns - cyclesBefore >= int(idleSecs) - 1;
        }
        r.Ok = ok;
        r.Failed = failures.load();
        sched.Stop();
        pump([&] { return sched.State() == essIdle && lastState == essIdle; }, 300);
        run.EndLinks(); // before the records go
    }
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    std::vector<int> counts;
    nettest::TNetProfile net = nettest::LoopbackProfile();
    const char *usage = "usage: bench_schedthread [--wan] [N ...]\n"
                        "  N      encoders in one group, one run each (default: 200 500)\n"
                        "  --wan  every link over the slow-link socket: 300 ms connects, 50 ms per answer\n";
    for (int i = 1; i < argc; ++i) {
        char *end = nullptr;
        const long n = std::strtol(argv[i], &end, 10);
        if (std::strcmp(argv[i], "--wan") == 0) {
            net = nettest::WanProfile();
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (end != argv[i] && *end == '\0' && n >= 1 && n <= 20000) {
            counts.push_back(int(n));
        } else {
            std::fprintf(stderr, "bench_schedthread: bad argument \"%s\"\n%s", argv[i], usage);
            return 2;
        }
    }
    if (counts.empty())
        counts = {200, 500};
    std::printf("profile: %s\n", net.Name);
    std::printf("%6s %10s %10s %12s %12s %14s %8s %s\n", "N", "start_s", "start_cpu", "event_s", "event_cpu",
                "idle_cpu_pct", "failed", "ok");
    for (int n : counts) {
        const TRun r = RunOnce(n, net);
        std::printf("%6d %10.2f %10.2f %12.2f %12.2f %14.2f %8d %s\n", r.N, r.StartWall, r.StartCpu, r.EventWall,
                    r.EventCpu, r.IdleCpuPercent, r.Failed, r.Ok ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
