#include "common/Common.h"
#include "scheduler/Scheduler.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {
constexpr int Groups = 100;
constexpr int EventsPerGroup = 100;

// 10,000 events: per group 100 events spread over the week, each 50 minutes long, one in ten
// disabled, every third one with a target.
struct Schedule
{
    Schedule()
    {
        for (int g = 0; g < Groups; ++g) {
            for (int i = 0; i < EventsPerGroup; ++i) {
                TEventEntry *e = list.AddEvent();
                e->SetGID(g + 1);
                e->SetDay(quint8(i % 7));
                const int startMin = (i / 7) * 90 + (g % 30);
                const int stopMin = startMin + 50;
                e->SetStopTime(EventTime::Encode(stopMin / 60, stopMin % 60, 0));
                e->SetStartTime(EventTime::Encode(startMin / 60, startMin % 60, 0));
                e->SetEnabled(i % 10 != 0);
                if (i % 3 == 0)
                    e->AddTarget(&target);
            }
        }
    }
    TEventTarget target{1, 1, 1};
    TEventScheduler list;
};

Schedule &TheSchedule()
{
    static Schedule s;
    return s;
}

double Moment(int weekday, int h, int m)
{
    return DateTimeToDays(QDateTime(QDate(2024, 1, 1).addDays(weekday), QTime(h, m)));
}

void BM_Nearest(benchmark::State &state)
{
    TEventScheduler &s = TheSchedule().list;
    // A moment with an event underway, one between events, and one after the group's last event.
    const double moments[] = {Moment(2, 9, 10), Moment(4, 23, 50), Moment(6, 23, 59)};
    int g = 0, k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.getEventsTimeNearest(moments[k], g + 1));
        g = (g + 7) % Groups;
        k = (k + 1) % 3;
    }
}
BENCHMARK(BM_Nearest);

void BM_HasOverlap(benchmark::State &state)
{
    TEventScheduler &s = TheSchedule().list;
    int g = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            s.HasOverlap(quint8(g % 7), g + 1, EventTime::Encode(10, 0, 0), EventTime::Encode(11, 0, 0), nullptr));
        g = (g + 7) % Groups;
    }
}
BENCHMARK(BM_HasOverlap);

void BM_Spread(benchmark::State &state)
{
    TEventScheduler &s = TheSchedule().list;
    const int gap = int(state.range(0));
    int g = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Spread(quint8(g % 7), g + 1, gap));
        g = (g + 7) % Groups;
    }
}
BENCHMARK(BM_Spread)->Arg(30)->Arg(60);

void BM_ItemChanged(benchmark::State &state)
{
    TEventScheduler &s = TheSchedule().list;
    TEventEntry *e = s.getEvent(s.Count() / 2);
    bool flip = false;
    for (auto _ : state) {
        e->SetEnabled(flip);
        flip = !flip;
    }
}
BENCHMARK(BM_ItemChanged);
} // namespace

BENCHMARK_MAIN();
