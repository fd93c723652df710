// The schedule against N simulated encoders in one group, once with the Schedule page attached
// (shown, on the platform Qt runs on) and once without: the defaults at start, one event for the
// whole group, the running schedule idling, and the cost of one page pass that finds nothing new.
//
//   QT_QPA_PLATFORM=offscreen bench_schedpage [N [view]]      (default 500)

#include "../../tests/support/SimulatedSchedule.h"
#include "data/DBModule.h"
#include "data/DBModuleFB.h"
#include "scheduler/EventEntry.h"
#include "ui/SchedulePage.h"
#include "ui/StatusModel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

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
    bool View = false;
    double StartWall = 0, EventWall = 0, EventCpu = 0, IdleCpuPercent = 0;
    double PassUs = 0, TickPassUs = 0;
    bool Ok = false;
};

TRun RunOnce(int N, bool AView, int ATicks)
{
    TRun r;
    r.View = AView;
    QTemporaryDir temp;
    testrun::TSimulatedSchedule run;
    run.Clock.Set(0, 9, 59, 58);
    encsim::TSimHarness &sim = run.StartSim(N);
    TTestMainThreadDispatcher &disp = run.Disp;
    TEventScheduler &events = run.Events;
    TTestClock &clock = run.Clock;
    TDBM db(temp.path());
    auto *group = new TGroupDescriptor{0, true, QStringLiteral("Bench")};
    db.AddGroup(group);
    for (int i = 0; i < N; ++i) {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = group->ID;
        d->IP = QStringLiteral("127.0.0.1");
        d->Port = sim.Port(i);
        d->Enabled = true;
        db.Module()->AddDeviceRecord(d);
        testrun::TEncoderLink link;
        link.ConnectAttempts = -1; // the program's own connection settings
        run.Connect(d, -1, link);
    }
    TEventEntry *ev = events.AddEvent();
    ev->SetEnabled(true);
    ev->SetDay(0);
    ev->SetGID(qint32(group->ID));
    ev->SetStopTime(EventTime::Encode(11, 0, 30));
    ev->SetStartTime(EventTime::Encode(10, 0, 0));
    std::memcpy(ev->FPS.data(), "BENCH   ", 8);

    std::unique_ptr<TSchedulePage> page;
    std::atomic<int> waitSetLogs{0};
    int lastState = -1;
    {
        TEventSchedulerThread &sched = run.CreateScheduler(testrun::RecordsOf(db));
        if (AView) {
            page = std::make_unique<TSchedulePage>(db, events, clock, sched.Snapshots());
            page->resize(1000, 700);
            page->show();
        }
        // The reports come in the scheduler thread and are handed on, as the window does.
        sched.SetOnStatus([&](TEventSchedulerThread *, TCustomStateMachine *AContext) {
            const int id = AContext->CurrentState()->ID();
            disp.post([&, id] {
                lastState = id;
                if (page)
                    page->SchedulerStatus(lastState);
            });
        });
        sched.SetOnLog([&](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *, TEventEntry *) {
            if (AState->ID() == essDevicesWaitSet)
                disp.post([&] { ++waitSetLogs; });
        });
        // The program's main thread: the dispatcher's calls and the window system's events.
        auto pump = [&](const std::function<bool()> &APred, double ATimeout) {
            const auto end =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ATimeout));
            while (!APred() && Clock::now() < end) {
                disp.processPending(20);
                QCoreApplication::processEvents();
            }
            return APred();
        };

        auto t0 = Clock::now();
        sched.Start();
        bool ok = pump([&] { return waitSetLogs.load() >= 1 && lastState == essWaitTime; }, 300);
        r.StartWall = Seconds(Clock::now() - t0);
        if (ok) {
            t0 = Clock::now();
            const double c0 = CpuSeconds();
            clock.Set(0, 10, 0, 0);
            sched.Wake();
            ok = pump(
                [&] {
                    if (waitSetLogs.load() < 2)
                        return false;
                    for (int i = 0; i < db.GetDeviceCount(); ++i)
                        if (!db.GetDevice(i)->ReadySet.load() || !db.GetDevice(i)->LastEvents.contains(ev))
                            return false;
                    return true;
                },
                300);
            r.EventWall = Seconds(Clock::now() - t0);
            r.EventCpu = CpuSeconds() - c0;
        }
        if (ok) {
            pump([] { return false; }, 2.0);
            const double idleSecs = 10.0;
            const double c0 = CpuSeconds();
            // The test clock stands still: advance it each second as the system clock would.
            const auto idleEnd = Clock::now() + std::chrono::seconds(int(idleSecs));
            while (Clock::now() < idleEnd) {
                pump([] { return false; }, 1.0);
                clock.Advance(1);
            }
            r.IdleCpuPercent = (CpuSeconds() - c0) / idleSecs * 100.0;
        }
        if (ok && page) {
            // The scheduler waits in the dispatcher meanwhile; these passes find nothing new.
            const int passes = 2000;
            page->SchedulerStatus(essWaitTime);
            auto p0 = Clock::now();
            for (int i = 0; i < passes; ++i)
                page->SchedulerStatus(essWaitTime);
            r.PassUs = Seconds(Clock::now() - p0) / passes * 1e6;
            // A pass in a new second also moves the visible countdowns.
            const int ticks = ATicks;
            p0 = Clock::now();
            for (int i = 0; i < ticks; ++i) {
                clock.Advance(1);
                page->SchedulerStatus(essWaitTime);
            }
            r.TickPassUs = Seconds(Clock::now() - p0) / ticks * 1e6;
        }
        r.Ok = ok;
        sched.Stop();
        pump([&] { return sched.State() == essIdle && lastState == essIdle; }, 300);
        page.reset();
    }
    run.EndLinks();
    for (int i = 0; i < db.GetDeviceCount(); ++i)
        db.GetDevice(i)->DevRef = nullptr;
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The database engine takes its lock folder once per process: one for both runs.
    QTemporaryDir locks;
    TDBMFB::InitEmbedded(locks.filePath(QStringLiteral("fblock")));
    const int n = argc > 1 ? std::atoi(argv[1]) : 500;
    std::printf("%6s %6s %10s %10s %11s %14s %10s %12s %s\n", "N", "view", "start_s", "event_s", "event_cpu",
                "idle_cpu_pct", "pass_us", "tick_pass_us", "ok");
    // "view": only the run with the page, with many more second ticks (for a profiler).
    const bool viewOnly = argc > 2 && std::strcmp(argv[2], "view") == 0;
    for (const bool view : {false, true}) {
        if (viewOnly && !view)
            continue;
        const TRun r = RunOnce(n, view, viewOnly ? 5000 : 200);
        std::printf("%6d %6s %10.2f %10.2f %11.2f %14.2f %10.1f %12.1f %s\n", n, view ? "yes" : "no", r.StartWall,
                    r.EventWall, r.EventCpu, r.IdleCpuPercent, r.PassUs, r.TickPassUs, r.Ok ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
