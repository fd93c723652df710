// The event batch to N simulated encoders in one group, timed with the status endpoint idle and
// with /metrics scraped ten times a second over HTTP during the whole batch.
//
//   bench_status [--rounds R] [N]      (default: 2 rounds of 500)
//   bench_status --hostile [ROUNDS]    (default: 5)
//
// --hostile throws oversized requests, unended bodies and crowds of idle connections at an
// endpoint serving a 500-device picture, and prints the process's resident memory after each round:
// what a client may cost is bounded, so the figure must level off.
//
// Rounds alternate without and with scraping, so a slow phase of a shared machine hits both.
// The endpoint serves the scheduler's own pictures; should the scheduler publish none (an empty
// picture), it serves a made-up picture of N devices instead and says so, so that the pages still
// have their real size.

#include "../../tests/support/SimulatedSchedule.h"
#include "scheduler/EventEntry.h"
#include "status/StatusServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration ADuration)
{
    return std::chrono::duration<double>(ADuration).count();
}

struct TScrapes
{
    int Count = 0;
    int Failed = 0;
    double MaxMs = 0;
    double TotalMs = 0;
    qint64 Bytes = 0; // of the last page
};

// Scrapes /metrics every 100 ms until AStop, each on a new connection, as Prometheus does.
void Scrape(quint16 APort, std::atomic<bool> &AStop, TScrapes &AOut)
{
    auto next = Clock::now();
    while (!AStop.load()) {
        QElapsedTimer t;
        t.start();
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, APort);
        QByteArray got;
        bool ok = s.waitForConnected(2000);
        if (ok) {
            s.write("GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
            // The server keeps the connection: read until the announced length is in.
            qint64 want = -1;
            while (s.waitForReadyRead(2000)) {
                got += s.readAll();
                const qsizetype end = got.indexOf("\r\n\r\n");
                if (want < 0 && end >= 0) {
                    const QByteArray head = got.left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    want = end + 4 +
                           (at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong());
                }
                if (want >= 0 && got.size() >= want)
                    break;
            }
            ok = got.startsWith("HTTP/1.1 200") && want >= 0 && got.size() >= want;
        }
        const double ms = double(t.nsecsElapsed()) / 1e6;
        ++AOut.Count;
        AOut.Failed += ok ? 0 : 1;
        AOut.TotalMs += ms;
        AOut.MaxMs = std::max(AOut.MaxMs, ms);
        AOut.Bytes = got.size();
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
}

TSchedulerSnapshot MadeUp(int N)
{
    TSchedulerSnapshot s;
    s.Running = true;
    s.Idle = false;
    s.State = QStringLiteral("essDevicesWaitSet");
    s.CycleTime = s.Taken = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < N; ++i) {
        TDeviceSnapshot d;
        d.ID = quint32(100 + i);
        d.Group = QStringLiteral("Bench");
        d.Name = QStringLiteral("Device%1").arg(100 + i);
        d.Host = QStringLiteral("127.0.0.1");
        d.Port = 20000 + i;
        d.Enabled = d.GroupEnabled = true;
        d.LastResult = TSnapTaskResult::Confirmed;
        d.LastSuccessTime = s.Taken;
        s.Devices << d;
    }
    return s;
}

long ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sends ASend on a new connection and waits until the endpoint answers or closes.
void Hit(quint16 APort, const QByteArray &ASend)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, APort);
    if (!s.waitForConnected(2000))
        return;
    s.write(ASend);
    // Until the endpoint closes, or one whole answer is in (a served connection stays open).
    QByteArray got;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(3000)) {
        got += s.readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        const qsizetype at = got.toLower().indexOf("content-length:");
        if (end >= 0 && at >= 0 && at < end &&
            got.size() >= end + 4 + got.mid(at + 15, got.indexOf('\r', at) - at - 15).trimmed().toLongLong())
            break;
    }
}

int Hostile(int ARounds)
{
    TSchedulerSnapshotHub hub;
    hub.Publish(std::make_shared<TSchedulerSnapshot>(MadeUp(500)));
    TStatusServer endpoint(hub, QStringLiteral("bench"));
    if (!endpoint.Start({QHostAddress(QHostAddress::LocalHost), 0}))
        return 1;
    const quint16 port = endpoint.Bound().Port;
    QByteArray headers = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i)
        headers += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(500, 'b') + "\r\n";
    const QByteArray body =
        "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n" + QByteArray(1 << 20, 'c');
    const QByteArray line = "GET /" + QByteArray(64 * 1024, 'a');
    std::printf("%6s %12s %10s %10s %10s\n", "round", "rss_kib", "answered", "refused", "open");
    std::printf("%6s %12ld %10llu %10llu %10d\n", "start", ResidentKiB(), 0ULL, 0ULL, 0);
    for (int round = 1; round <= ARounds; ++round) {
        for (int i = 0; i < 50; ++i) {
            Hit(port, headers);
            Hit(port, body);
            Hit(port, line);
            Hit(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        }
        // A crowd of idle connections, more than the endpoint serves at once.
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < 200; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            crowd.back()->connectToHost(QHostAddress::LocalHost, port);
            crowd.back()->waitForConnected(2000);
        }
        for (auto &c : crowd)
            c->waitForReadyRead(10);
        crowd.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const TStatusCounters &n = endpoint.Counters();
        std::printf("%6d %12ld %10llu %10llu %10d\n", round, ResidentKiB(),
                    static_cast<unsigned long long>(n.Answered.load()),
                    static_cast<unsigned long long>(n.Refused.load()), n.Open.load());
        std::fflush(stdout);
    }
    return 0;
}

struct TRun
{
    bool Scraped = false;
    double EventWall = 0;
    TScrapes Scrapes;
    bool MadeUpPicture = false;
    bool Ok = false;
};

TRun RunOnce(int N, bool AScrape)
{
    TRun r;
    r.Scraped = AScrape;
    testrun::TSimulatedSchedule run;
    run.Clock.Set(0, 9, 59, 58);
    encsim::TSimHarness &sim = run.StartSim(N);
    TTestMainThreadDispatcher &disp = run.Disp;
    TEventScheduler &events = run.Events;
    TTestClock &clock = run.Clock;
    TGroupDescriptor group;
    group.ID = 1;
    group.Enabled = true;
    group.Name = QStringLiteral("Bench");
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
    int lastState = -1;
    {
        TDeviceRecordList records;
        for (auto &d : devices)
            records.append(d.get());
        TEventSchedulerThread &sched = run.CreateScheduler(testrun::FixedRecords({&group}, records));
        // The reports come in the scheduler thread and are handed on, as the window does.
        sched.SetOnStatus([&](TEventSchedulerThread *, TCustomStateMachine *AContext) {
            const int id = AContext->CurrentState()->ID();
            disp.post([&, id] { lastState = id; });
        });
        sched.SetOnLog([&](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *, TEventEntry *) {
            if (AState->ID() == essDevicesWaitSet)
                disp.post([&] { ++waitSetLogs; });
        });
        auto pump = [&](const std::function<bool()> &APred, double ATimeout) {
            const auto end =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ATimeout));
            while (!APred() && Clock::now() < end)
                disp.processPending(20);
            return APred();
        };

        sched.Start();
        bool ok = pump([&] { return waitSetLogs.load() >= 1 && lastState == essWaitTime; }, 300);

        // The endpoint is up in both kinds of round; only the scraping differs.
        TSchedulerSnapshotHub madeUp;
        // The running schedule's next picture lists the devices (pictures come at most once a second).
        pump([&] { return sched.Snapshots().Current()->Devices.size() == N; }, 5);
        r.MadeUpPicture = sched.Snapshots().Current()->Devices.isEmpty();
        if (r.MadeUpPicture)
            madeUp.Publish(std::make_shared<TSchedulerSnapshot>(MadeUp(N)));
        TStatusServer endpoint(r.MadeUpPicture ? madeUp : sched.Snapshots(), QStringLiteral("bench"));
        ok = ok && endpoint.Start({QHostAddress(QHostAddress::LocalHost), 0});
        std::atomic<bool> stopScraping{false};
        std::thread scraper;

        if (ok) {
            if (AScrape)
                scraper = std::thread([&] { Scrape(endpoint.Bound().Port, stopScraping, r.Scrapes); });
            const auto t0 = Clock::now();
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
        }
        stopScraping = true;
        if (scraper.joinable())
            scraper.join();
        endpoint.Stop();
        r.Ok = ok;
        sched.Stop();
        pump([&] { return sched.State() == essIdle && lastState == essIdle; }, 300);
    }
    run.EndLinks(); // before the records go
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int n = 500, rounds = 2;
    if (argc >= 2 && std::strcmp(argv[1], "--hostile") == 0)
        return Hostile(argc >= 3 ? std::atoi(argv[2]) : 5);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            n = std::atoi(argv[i]);
    }
    std::printf("N=%d, /metrics scraped every 100 ms during the event batch in the 'scraped' rounds\n", n);
    std::printf("%8s %10s %8s %8s %12s %12s %10s %s\n", "round", "batch_s", "scrapes", "failed", "scrape_avg_ms",
                "scrape_max_ms", "page_bytes", "ok");
    std::vector<double> times[2];
    bool madeUp = false;
    for (int round = 0; round < rounds; ++round)
        for (bool scrape : {false, true}) {
            const TRun r = RunOnce(n, scrape);
            madeUp = madeUp || r.MadeUpPicture;
            std::printf("%8s %10.2f %8d %8d %12.2f %12.2f %10lld %s\n", scrape ? "scraped" : "quiet", r.EventWall,
                        r.Scrapes.Count, r.Scrapes.Failed, r.Scrapes.Count ? r.Scrapes.TotalMs / r.Scrapes.Count : 0.0,
                        r.Scrapes.MaxMs, static_cast<long long>(r.Scrapes.Bytes), r.Ok ? "yes" : "NO");
            std::fflush(stdout);
            if (r.Ok)
                times[scrape].push_back(r.EventWall);
        }
    const auto median = [](std::vector<double> AValues) {
        std::sort(AValues.begin(), AValues.end());
        const std::size_t m = AValues.size() / 2;
        return AValues.size() % 2 ? AValues[m] : (AValues[m - 1] + AValues[m]) / 2;
    };
    const auto mean = [](const std::vector<double> &AValues) {
        double sum = 0;
        for (double v : AValues)
            sum += v;
        return sum / double(AValues.size());
    };
    if (!times[0].empty() && !times[1].empty()) {
        const double quiet = median(times[0]), scraped = median(times[1]);
        std::printf("median batch: quiet %.2f s, scraped %.2f s, difference %+.1f%%\n", quiet, scraped,
                    (scraped - quiet) / quiet * 100.0);
        std::printf("mean batch:   quiet %.2f s, scraped %.2f s, difference %+.1f%%\n", mean(times[0]), mean(times[1]),
                    (mean(times[1]) - mean(times[0])) / mean(times[0]) * 100.0);
    }
    if (madeUp)
        std::printf("note: the scheduler published no pictures; the endpoint served a made-up picture of %d devices\n",
                    n);
    return 0;
}
