#pragma once

// A running schedule under encoder faults, in real time: N simulated encoders in groups of ten,
// an event starting and ending every minute in every group (whole-group and targeted ones by
// turns), and faults switched on and off at random. Once the faults end, every encoder must come
// to carry what the schedule says now: its group's running event that targets it (the later one
// in list order when two do), otherwise its defaults. Used by the suite (short) and by the soak
// benchmark (long, with many encoders and the process's memory over time).

#include "../support/SimulatedSchedule.h"
#include "scheduler/EventEntry.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace soak {

using TSteady = std::chrono::steady_clock;

struct TSoakOptions
{
    int Encoders = 10;
    int FaultSeconds = 20;    // faults come and go for this long
    int SettleSeconds = 90;   // then the encoders have this long to converge
    unsigned Seed = 1;
    double FaultRate = 0.05;  // chance per encoder and second that a fault begins
    int MaxFaultSeconds = 20; // a fault lasts 2 ... this many seconds
    int MaxRetries = 3;
    int SlowFirstMs = SlowRetryFirstPauseMs;
    int SlowCapMs = SlowRetryMaxPauseMs;
    int RssEverySeconds = 60; // memory samples (0: none)
    int StartSecond = 10 * 3600; // the schedule's clock at the start (Monday)
    bool Verbose = false;
};

struct TSoakResult
{
    bool Converged = false;           // every encoder matched before the settle time ran out
    std::vector<double> Convergence;  // seconds after the last fault ended, per encoder
    std::vector<std::string> Stragglers; // encoders that never matched: what they show / should show
    int FaultsStarted = 0;
    int WrongAtEnd = 0; // encoders not showing the schedule's values when the faults ended
    std::vector<std::pair<double, long>> Rss; // (seconds since start, resident KiB)
    long long Batches = 0;

    double Percentile(double AP) const
    {
        if (Convergence.empty())
            return 0;
        std::vector<double> v = Convergence;
        std::sort(v.begin(), v.end());
        const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(AP * double(v.size() - 1) + 0.5));
        return v[i];
    }
    // Least-squares slope of the memory samples from AFromSeconds on, in KiB per minute.
    double RssSlopeKiBPerMinute(double AFromSeconds = 0) const
    {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto &[t, kib] : Rss) {
            if (t < AFromSeconds)
                continue;
            const double x = t / 60.0, y = double(kib);
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double d = n * sxx - sx * sx;
        return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
    }
};

inline long ResidentKiB()
{
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4;
}

class TSoakRun
{
public:
    explicit TSoakRun(const TSoakOptions &AOptions) : FOpt(AOptions), FRandom(AOptions.Seed) {}

    TSoakResult Run()
    {
        TSoakResult res;
        Build();
        TGroupRecordList groups;
        for (auto &g : FGroups)
            groups.append(g.get());
        TDeviceRecordList devices;
        for (auto &d : FDevices)
            devices.append(d.get());
        TEventSchedulerThread &sched = FRun.CreateScheduler(testrun::FixedRecords(groups, devices));
        sched.SetMaxRetries(FOpt.MaxRetries);
        sched.SetSlowRetryPause(FOpt.SlowFirstMs, FOpt.SlowCapMs);
        sched.SetOnLog([&](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *dpd,
                           TEventEntry *) {
            if (AState->ID() == essDevicesReady && dpd)
                FDisp.post([&res] { ++res.Batches; });
        });
        const auto t0 = TSteady::now();
        auto since = [&](TSteady::time_point A) { return std::chrono::duration<double>(A - t0).count(); };
        auto nextRss = t0;
        auto sampleRss = [&] {
            if (FOpt.RssEverySeconds > 0 && TSteady::now() >= nextRss) {
                res.Rss.emplace_back(since(TSteady::now()), ResidentKiB());
                nextRss += std::chrono::seconds(FOpt.RssEverySeconds);
            }
        };
        // The schedule's clock follows real time, one second at a time.
        auto lastTick = t0;
        auto tick = [&] {
            while (TSteady::now() - lastTick >= std::chrono::seconds(1)) {
                lastTick += std::chrono::seconds(1);
                FClock.Advance(1); // wakes the scheduler
            }
        };
        sched.Start();

        // Faults come and go.
        std::vector<TSteady::time_point> faultEnds(std::size_t(FOpt.Encoders), TSteady::time_point{});
        std::uniform_real_distribution<double> coin(0, 1);
        std::uniform_int_distribution<int> kind(0, 5), length(2, std::max(2, FOpt.MaxFaultSeconds));
        // The faults end ten seconds into a minute of the schedule, away from its changes (at :00
        // and :31), so an encoder still behind then is behind because of them.
        int endSecond = FOpt.StartSecond + FOpt.FaultSeconds;
        endSecond += ((10 - endSecond % 60) % 60 + 60) % 60;
        const auto faultsUntil = t0 + std::chrono::seconds(endSecond - FOpt.StartSecond);
        auto nextRoll = t0;
        while (TSteady::now() < faultsUntil) {
            FDisp.processPending(20);
            tick();
            sampleRss();
            const auto now = TSteady::now();
            if (now < nextRoll)
                continue;
            nextRoll += std::chrono::seconds(1);
            for (int i = 0; i < FOpt.Encoders; ++i) {
                auto &end = faultEnds[std::size_t(i)];
                if (end != TSteady::time_point{} && now >= end) {
                    ClearFaults(i);
                    end = {};
                }
                if (end == TSteady::time_point{} && coin(FRandom) < FOpt.FaultRate) {
                    StartFault(i, kind(FRandom));
                    ++res.FaultsStarted;
                    end = std::min(now + std::chrono::seconds(length(FRandom)), faultsUntil);
                }
            }
        }
        for (int i = 0; i < FOpt.Encoders; ++i)
            ClearFaults(i);
        const auto faultsEnded = TSteady::now();
        for (int i = 0; i < FOpt.Encoders; ++i)
            res.WrongAtEnd += Matches(i) ? 0 : 1;

        // Convergence: each encoder's first moment of showing what the schedule says.
        res.Convergence.assign(std::size_t(FOpt.Encoders), -1);
        int pending = FOpt.Encoders;
        const auto settleUntil = faultsEnded + std::chrono::seconds(FOpt.SettleSeconds);
        auto nextLook = faultsEnded;
        while (pending > 0 && TSteady::now() < settleUntil) {
            FDisp.processPending(20);
            tick();
            sampleRss();
            if (TSteady::now() < nextLook)
                continue;
            nextLook = TSteady::now() + std::chrono::milliseconds(100);
            for (int i = 0; i < FOpt.Encoders; ++i) {
                if (res.Convergence[std::size_t(i)] >= 0)
                    continue;
                if (Matches(i)) {
                    res.Convergence[std::size_t(i)] =
                        std::chrono::duration<double>(TSteady::now() - faultsEnded).count();
                    --pending;
                }
            }
        }
        res.Converged = pending == 0;
        for (int i = 0; i < FOpt.Encoders; ++i)
            if (res.Convergence[std::size_t(i)] < 0)
                res.Stragglers.push_back("encoder " + std::to_string(i) + ": shows \"" + FSim->OnAir(i).PS +
                                         "\", should show \"" + Expected(i).PS + "\"");
        std::erase_if(res.Convergence, [](double v) { return v < 0; });

        sched.Stop();
        const auto stopBy = TSteady::now() + std::chrono::seconds(120);
        while (sched.State() != essIdle && TSteady::now() < stopBy)
            FDisp.processPending(20);
        sched.Terminate();
        sched.WaitFor();
        FRun.Sched.reset(); // its reports point at this run's result
        return res;
    }

    ~TSoakRun() { FRun.EndLinks(); } // the devices go before their records

private:
    struct TWant
    {
        std::string PS;
        std::uint16_t PI = 0;
    };

    static std::string Text8(const std::string &A)
    {
        std::string s = A.substr(0, 8);
        s.resize(8, ' ');
        return s;
    }

    void Build()
    {
        FRun.StartSim(FOpt.Encoders);
        // Only the values on air are compared: a record of every frame would be the biggest user
        // of memory in a long run.
        FSim->Server().SetKeepRecords(false);
        const int groups = (FOpt.Encoders + 9) / 10;
        for (int g = 0; g < groups; ++g) {
            auto rec = std::make_unique<TGroupDescriptor>();
            rec->ID = quint32(g + 1);
            rec->Enabled = true;
            rec->Name = QStringLiteral("Soak%1").arg(g + 1);
            FGroups.push_back(std::move(rec));
        }
        for (int i = 0; i < FOpt.Encoders; ++i) {
            auto d = std::make_unique<TDevicePhysicalDescriptor>();
            d->ID = quint32(1000 + i);
            d->GROUPID = quint32(i / 10 + 1);
            d->IP = QStringLiteral("127.0.0.1");
            d->Port = FSim->Port(i);
            d->Enabled = true;
            d->DConfig = std::make_unique<TDevConfig>();
            d->DConfig->SetID(qint32(d->ID));
            char ps[16];
            std::snprintf(ps, sizeof ps, "D%05d", i);
            d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray(Text8(ps).c_str()));
            d->DConfig->PropIG(dciPI, dcgDefaults)->SetAsInteger(0x2000 + i);
            // A silent encoder is given up on within a few seconds, as a field link would be.
            testrun::TEncoderLink link;
            link.ReconnectTimeoutMs = 200;
            link.FrameTimeoutMs = 1500;
            FRun.Connect(d.get(), -1, link);
            FDevices.push_back(std::move(d));
        }
        // Monday 10:00:00 on; every minute of two hours has an event per group: even minutes for
        // the whole group, odd minutes for the group's first five devices only.
        FClock.Set(0, FOpt.StartSecond);
        for (int g = 0; g < groups; ++g) {
            for (int m = 0; m < 120; ++m) {
                TEventEntry *e = FEvents.AddEvent();
                e->SetEnabled(true);
                e->SetDay(0);
                e->SetGID(g + 1);
                const int minute = 10 * 60 + m;
                e->SetStopTime(EventTime::Encode(minute / 60, minute % 60, 30));
                e->SetStartTime(EventTime::Encode(minute / 60, minute % 60, 0));
                char ps[16];
                std::snprintf(ps, sizeof ps, "E%02d%03d", g % 100, m);
                const std::string text = Text8(ps);
                std::memcpy(e->FPS.data(), text.data(), 8);
                e->FDPS.fill(' ');
                e->FPI = quint16(0x1000 + m);
                if (m % 2 == 1)
                    for (int i = g * 10; i < std::min(FOpt.Encoders, g * 10 + 5); ++i) {
                        FTargets.push_back(std::make_unique<TEventTarget>(-1, e->ID(), qint32(1000 + i)));
                        e->AddTarget(FTargets.back().get());
                    }
            }
        }
    }

    TWant Expected(int AIndex) const
    {
        int day = 0, second = 0;
        FClock.Now(day, second);
        const TDevicePhysicalDescriptor &d = *FDevices[std::size_t(AIndex)];
        char ps[16];
        std::snprintf(ps, sizeof ps, "D%05d", AIndex);
        TWant want{Text8(ps), std::uint16_t(0x2000 + AIndex)};
        for (int i = 0; i < FEvents.Count(); ++i) {
            const TEventEntry *e = FEvents.getEvent(i);
            if (e->GID() != qint32(d.GROUPID) || e->Day() != day)
                continue;
            if (second < EventTime::SecondOfDay(e->StartTime()) || second > EventTime::SecondOfDay(e->StopTime()))
                continue;
            if (e->TargetCount() != 0 && !e->TargetDID(qint32(d.ID)))
                continue;
            want.PS = std::string(reinterpret_cast<const char *>(e->FPS.data()), 8);
            want.PI = e->FPI;
        }
        return want;
    }

    bool Matches(int AIndex) const
    {
        // Not within two seconds of a change of the schedule: every encoder is due a batch then.
        int day = 0, second = 0;
        FClock.Now(day, second);
        const int inMinute = second % 60;
        if (inMinute <= 2 || (inMinute >= 31 && inMinute <= 33))
            return false;
        const TWant want = Expected(AIndex);
        const encsim::TSimOnAir air = FSim->OnAir(AIndex);
        return air.PS == want.PS && air.PI == want.PI;
    }

    void StartFault(int AIndex, int AKind)
    {
        FSim->SetFaults(AIndex, [&](encsim::TSimFaults &f) {
            switch (AKind) {
            case 0:
                f.RefuseConnections = true;
                break;
            case 1:
                f.TimeoutAfter = 3; // silent in the middle of the inspection
                break;
            case 2:
                f.CloseAfter = 12; // the link drops in the middle of a batch
                break;
            case 3:
                f.Refuse[{0x02, -1}] = 5; // PS refused
                break;
            case 4:
                f.BadCRCAfter = 10;
                break;
            default:
                f.RestartAfter = 14; // power cycle during a batch: its values are lost
                break;
            }
        });
        if (FOpt.Verbose)
            std::printf("fault %d on encoder %d\n", AKind, AIndex);
    }

    void ClearFaults(int AIndex)
    {
        FSim->SetFaults(AIndex, [](encsim::TSimFaults &f) { f = encsim::TSimFaults(); });
    }

    TSoakOptions FOpt;
    std::mt19937 FRandom;
    testrun::TSimulatedSchedule FRun;
    TTestMainThreadDispatcher &FDisp = FRun.Disp;
    TEventScheduler &FEvents = FRun.Events;
    TTestClock &FClock = FRun.Clock;
    std::unique_ptr<encsim::TSimHarness> &FSim = FRun.Sim;
    std::vector<std::unique_ptr<TGroupDescriptor>> FGroups;
    std::vector<std::unique_ptr<TDevicePhysicalDescriptor>> FDevices;
    std::vector<std::unique_ptr<TEventTarget>> FTargets;
};

} // namespace soak
