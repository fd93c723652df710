#include "SchedulerTestUtil.h"
#include "scheduler/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
TEventEntry *Make(TEventScheduler &s, qint32 gid, quint8 day, double start, double stop, bool enabled = true)
{
    TEventEntry *e = s.AddEvent();
    e->SetGID(gid);
    e->SetDay(day);
    e->SetStopTime(stop);
    e->SetStartTime(start);
    e->SetEnabled(enabled);
    return e;
}

// "hh:nn:ss-hh:nn:ss" for an event, "[hh:nn:ss-hh:nn:ss]" for an empty period.
QStringList Layout(const QList<TSpreadItem> &items)
{
    QStringList out;
    for (const TSpreadItem &i : items) {
        const QString span = Hms(i.StartTime()) + u'-' + Hms(i.StopTime());
        out << (i.IsEvent() ? span : u'[' + span + u']');
    }
    return out;
}

QStringList SpreadOf(const TEventScheduler &s, quint8 day, qint32 gid, int gap)
{
    return Layout(s.Spread(day, gid, gap));
}

// Empty periods of AGap minutes from AFromMin up to (not including) AToMin, aligned as the view does.
QStringList Periods(int fromMin, int toMin, int gap)
{
    QStringList out;
    for (int m = fromMin; m < toMin;) {
        int next = m + gap;
        next -= (next % 60) % gap;
        const int stop = std::min(next, toMin);
        out << u'[' + Hms(T(m / 60, m % 60)) + u'-' + Hms(T((stop - 1) / 60, (stop - 1) % 60, 30)) + u']';
        m = next;
    }
    return out;
}

struct DeviceRecord
{
    quint32 ID;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Ownership and order

TEST(EventList, OwnershipFollowsTheEvent)
{
    TEventScheduler a, b;
    auto *e = new TEventEntry(&a, 7);
    EXPECT_EQ(e->Owner(), &a);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a.getEvent(0), e);
    EXPECT_EQ(a.getEvent(1), nullptr);
    EXPECT_EQ(a.getEvent(-1), nullptr);

    e->SetOwner(&b);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Count(), 1);

    EXPECT_EQ(a.AddEvent(e), e); // taking it over from b
    EXPECT_EQ(e->Owner(), &a);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(a.Count(), 1);
    a.AddEvent(e); // no double entry
    EXPECT_EQ(a.Count(), 1);

    delete e;
    EXPECT_EQ(a.Count(), 0);

    TEventEntry *created = b.AddEvent();
    EXPECT_EQ(created->ID(), -1);
    EXPECT_EQ(created->Owner(), &b);
    // b destroys it; ASan reports a leak or a double free otherwise.
}

TEST(EventList, SchedulerDestroysItsEvents)
{
    auto s = std::make_unique<TEventScheduler>();
    for (int i = 0; i < 5; ++i)
        Make(*s, i % 2, quint8(i), T(i, 0), T(i, 30));
    TEventEntry standalone;
    standalone.SetOwner(s.get());
    standalone.SetOwner(nullptr);
    s.reset();
    EXPECT_EQ(standalone.Owner(), nullptr);
}

TEST(EventList, SortedByGroupDayStartTargetCount)
{
    TEventScheduler s;
    TEventTarget t1(1, 1, 1), t2(2, 1, 2), t3(3, 1, 3);
    TEventEntry *twoTargets = Make(s, 1, 2, T(8, 0), T(9, 0));
    twoTargets->AddTarget(&t1);
    twoTargets->AddTarget(&t2);
    TEventEntry *noTargets = Make(s, 1, 2, T(8, 0), T(9, 0));
    TEventEntry *later = Make(s, 1, 2, T(7, 0), T(7, 30));
    TEventEntry *monday = Make(s, 1, 0, T(23, 0), T(23, 30));
    TEventEntry *negativeGroup = Make(s, -5, 6, T(0, 0), T(0, 0));
    TEventEntry *group2 = Make(s, 2, 0, T(0, 0), T(0, 0));
    TEventEntry *oneTarget = Make(s, 1, 2, T(8, 0), T(9, 0));
    oneTarget->AddTarget(&t3);

    auto order = [&] {
        QList<TEventEntry *> l;
        for (int i = 0; i < s.Count(); ++i)
            l << s.getEvent(i);
        return l;
    };
    EXPECT_EQ(order(), (QList<TEventEntry *>{negativeGroup, monday, later, noTargets, oneTarget, twoTargets, group2}));

    // Changing a key moves the event at once.
    later->SetStopTime(T(11, 0));
    later->SetStartTime(T(10, 0));
    EXPECT_EQ(order(), (QList<TEventEntry *>{negativeGroup, monday, noTargets, oneTarget, twoTargets, later, group2}));
    twoTargets->RemoveTarget(&t2);
    twoTargets->RemoveTarget(&t1);
    // Now equal in all keys to the event without targets: it goes after it.
    EXPECT_EQ(s.getEvents(2, 1), (QList<TEventEntry *>{noTargets, twoTargets, oneTarget, later}));
    group2->SetGID(0);
    EXPECT_EQ(order().at(1), group2);
    monday->SetDay(5);
    EXPECT_EQ(order().at(6), monday);
    twoTargets->RemoveTarget(&t1); // reported even when nothing changed; the order stays
    EXPECT_EQ(order().at(6), monday);
}

TEST(EventList, StreamLoadRepositionsTheEvent)
{
    TEventScheduler s;
    TEventEntry *a = Make(s, 1, 0, T(8, 0), T(9, 0));
    TEventEntry *b = Make(s, 2, 0, T(8, 0), T(9, 0));
    TEventEntry source;
    source.SetGID(3);
    ASSERT_TRUE(a->LoadFromBytes(source.SaveToBytes()));
    EXPECT_EQ(s.getEvent(0), b);
    EXPECT_EQ(s.getEvent(1), a);
}

TEST(EventList, QueriesWhileAnotherThreadChangesTheList)
{
    TEventScheduler s;
    for (int i = 0; i < 200; ++i)
        Make(s, 1, quint8(i % 7), T(i % 24, 0), T(i % 24, 30));
    std::atomic<bool> done = false;
    // Only the list changes here: the lock guards the list, not the fields of the events.
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i)
            delete s.AddEvent();
        done = true;
    });
    while (!done) {
        EXPECT_GE(s.getEvents(255, -1).size(), 200);
        EXPECT_NE(s.getEventsTimeNearest(At(3, 12, 0), 1), nullptr);
        EXPECT_EQ(s.Spread(2, 1, 30).isEmpty(), false);
    }
    writer.join();
    EXPECT_EQ(s.Count(), 200);
}

// ---------------------------------------------------------------------------------------------
// getEvents

TEST(EventQueries, GetEventsWildcards)
{
    TEventScheduler s;
    EXPECT_TRUE(s.getEvents(255, -1).isEmpty());
    TEventEntry *g1Thu = Make(s, 1, 3, T(8, 0), T(9, 0));
    TEventEntry *g1Fri = Make(s, 1, 4, T(8, 0), T(9, 0), false);
    TEventEntry *g2Thu = Make(s, 2, 3, T(6, 0), T(7, 0));
    TEventEntry *g2Thu2 = Make(s, 2, 3, T(9, 0), T(10, 0), false);

    EXPECT_EQ(s.getEvents(255, -1), (QList<TEventEntry *>{g1Thu, g1Fri, g2Thu, g2Thu2}));
    EXPECT_EQ(s.getEvents(3, -1), (QList<TEventEntry *>{g1Thu, g2Thu, g2Thu2}));
    EXPECT_EQ(s.getEvents(255, 1), (QList<TEventEntry *>{g1Thu, g1Fri}));
    EXPECT_EQ(s.getEvents(3, 2), (QList<TEventEntry *>{g2Thu, g2Thu2}));
    EXPECT_TRUE(s.getEvents(3, 3).isEmpty());
    EXPECT_TRUE(s.getEvents(5, 1).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// getEventsTimeNearest

TEST(EventQueries, NearestEmptyList)
{
    TEventScheduler s;
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 12, 0), 1), nullptr);
}

TEST(EventQueries, NearestCases)
{
    TEventScheduler s;
    TEventEntry *mon = Make(s, 1, 0, T(8, 0), T(8, 30));
    TEventEntry *wed = Make(s, 1, 2, T(9, 0), T(10, 0));
    TEventEntry *wedLong = Make(s, 1, 2, T(9, 30), T(14, 0));
    TEventEntry *fri = Make(s, 1, 4, T(7, 0), T(7, 15));
    Make(s, 1, 3, T(0, 0), T(23, 59), false); // disabled Thursday: never found
    Make(s, 2, 2, T(9, 10), T(9, 20));        // other group

    struct Case
    {
        const char *name;
        double at;
        TEventEntry *want;
    };
    const Case cases[] = {
        {"before everything on Monday", At(0, 0, 0), mon},
        {"Monday event underway", At(0, 8, 30, 30), mon},
        {"Monday after the event", At(0, 8, 30, 31), wed},
        {"Wednesday 09:00:00 exactly", At(2, 9, 0, 0), wed},
        {"Wednesday 08:59:59", At(2, 8, 59, 59), wed},
        {"underway wins over a later start", At(2, 9, 45), wed},
        {"Wednesday 10:00:30, the stop second", At(2, 10, 0, 30), wed},
        {"Wednesday 10:00:31 moves on", At(2, 10, 0, 31), wedLong},
        {"long event underway", At(2, 13, 59, 59), wedLong},
        {"Wednesday 14:00:31", At(2, 14, 0, 31), fri},
        {"Thursday: only the disabled event", At(3, 12, 0), fri},
        {"Sunday wraps to Monday", At(6, 23, 59, 59), mon},
        {"Friday after its event wraps", At(4, 7, 15, 31), mon},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.getEventsTimeNearest(c.at, 1), c.want);
    }
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 9, 0), 3), nullptr);
}

TEST(EventQueries, NearestWrapsToTheSmallestWeekPosition)
{
    TEventScheduler s;
    TEventEntry *mon = Make(s, 1, 0, T(8, 0), T(8, 0));
    Make(s, 1, 2, T(9, 0), T(10, 0));
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 12, 0), 1), mon);
    EXPECT_NE(s.getEventsTimeNearest(At(2, 9, 30), 1), mon);
}

TEST(EventQueries, NearestTieGoesToFewerTargets)
{
    TEventScheduler s;
    TEventTarget t(1, 1, 1);
    TEventEntry *targeted = Make(s, 1, 1, T(9, 0), T(10, 0));
    targeted->AddTarget(&t);
    TEventEntry *all = Make(s, 1, 1, T(9, 0), T(10, 0));
    EXPECT_EQ(s.getEventsTimeNearest(At(1, 9, 30), 1), all);
    EXPECT_EQ(s.getEventsTimeNearest(At(0, 9, 30), 1), all);
}

TEST(EventQueries, NearestOverlappingEventsOfADay)
{
    // Within a day the stop test decides, not the list position alone.
    TEventScheduler s;
    TEventEntry *longOne = Make(s, 1, 2, T(8, 0), T(12, 0));
    TEventEntry *shortOne = Make(s, 1, 2, T(9, 0), T(9, 30));
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 10, 0), 1), longOne); // short one is over
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 9, 15), 1), longOne); // both underway: earlier start
    longOne->SetStopTime(T(8, 30));
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 8, 45), 1), shortOne); // first is over, second to come
    EXPECT_EQ(s.getEventsTimeNearest(At(2, 9, 31), 1), longOne);  // both over: next week
}

// ---------------------------------------------------------------------------------------------
// HasOverlap

TEST(EventQueries, HasOverlapCases)
{
    struct Case
    {
        const char *name;
        double start, stop;
        bool overlaps;
    };
    // Against the span 10:00-11:00 (10:00:00-11:00:30).
    const Case cases[] = {
        {"starts inside", T(10, 30), T(12, 0), true},
        {"encloses", T(9, 0), T(13, 0), true},
        {"inside", T(10, 15), T(10, 20), true},
        {"ends inside", T(8, 0), T(10, 5), true},
        {"starts at the stop minute", T(11, 0), T(12, 0), true},
        {"ends at the start minute", T(9, 0), T(10, 0), true},
        {"starts one minute after", T(11, 1), T(12, 0), false},
        {"ends one minute before", T(8, 0), T(9, 59), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TEventScheduler s;
        TEventEntry *e = Make(s, 1, 2, c.start, c.stop, false);
        Make(s, 2, 2, T(0, 0), T(23, 59)); // other group
        Make(s, 1, 3, T(0, 0), T(23, 59)); // other day
        const auto found = s.HasOverlap(2, 1, T(10, 0, 45), T(11, 0, 5), nullptr);
        EXPECT_EQ(found, c.overlaps ? QList<TEventEntry *>{e} : QList<TEventEntry *>{});
    }
}

TEST(EventQueries, HasOverlapExcludesTheEditedEvent)
{
    TEventScheduler s;
    TEventEntry *edited = Make(s, 1, 2, T(10, 0), T(11, 0));
    TEventEntry *other = Make(s, 1, 2, T(10, 30), T(12, 0));
    Make(s, 1, 2, T(11, 1), T(12, 0)); // starts at 11:01:00, after 11:00:30
    EXPECT_EQ(s.HasOverlap(edited), QList<TEventEntry *>{other});
    EXPECT_EQ(s.HasOverlap(2, 1, T(10, 0), T(11, 0), edited), QList<TEventEntry *>{other});
    EXPECT_EQ(s.HasOverlap(2, 1, T(10, 0), T(11, 0), nullptr), (QList<TEventEntry *>{edited, other}));
    EXPECT_TRUE(s.HasOverlap(nullptr).isEmpty());
}

TEST(EventQueries, HasTargetOverlap)
{
    DeviceRecord d1{1}, d2{2}, d3{3};
    TEventTarget t2(1, 1, 2), t9(2, 1, 9), t3(3, 2, 3);
    TEventEntry targeted, untargeted;
    targeted.AddTarget(&t2);
    targeted.AddTarget(&t9);

    QList<DeviceRecord *> targets{&d1, &d2, &d3};
    EXPECT_FALSE(TEventScheduler::HasTargetOverlap(targets, {}));
    EXPECT_EQ(targets.size(), 3); // untouched without overlapping events

    EXPECT_TRUE(TEventScheduler::HasTargetOverlap(targets, {&targeted}));
    EXPECT_EQ(targets, QList<DeviceRecord *>{&d2});

    // An event for all devices conflicts with nobody here.
    targets = {&d1, &d2, &d3};
    EXPECT_FALSE(TEventScheduler::HasTargetOverlap(targets, {&untargeted}));
    EXPECT_TRUE(targets.isEmpty());

    // Several events naming the same device: listed once, in the previous order.
    TEventEntry other;
    other.AddTarget(&t3);
    other.AddTarget(&t2);
    targets = {&d3, &d1, &d2};
    EXPECT_TRUE(TEventScheduler::HasTargetOverlap(targets, {&targeted, &other, &untargeted}));
    EXPECT_EQ(targets, (QList<DeviceRecord *>{&d3, &d2}));
}

// ---------------------------------------------------------------------------------------------
// Spread

TEST(EventQueries, SpreadEmptyDay)
{
    TEventScheduler s;
    EXPECT_EQ(SpreadOf(s, 0, 1, 60), Periods(0, 24 * 60, 60));
    const QStringList gap45 = SpreadOf(s, 0, 1, 45);
    ASSERT_GE(gap45.size(), 3);
    EXPECT_EQ(gap45.mid(0, 3),
              (QStringList{u"[00:00:00-00:44:30]"_s, u"[00:45:00-00:59:30]"_s, u"[01:00:00-01:44:30]"_s}));
    EXPECT_EQ(gap45.size(), 48);
    EXPECT_EQ(gap45.last(), u"[23:45:00-23:59:30]"_s);
}

TEST(EventQueries, SpreadGap60AroundOneEvent)
{
    TEventScheduler s;
    Make(s, 1, 2, T(10, 15), T(10, 45));
    Make(s, 1, 3, T(10, 15), T(10, 45)); // other day
    QStringList want = Periods(0, 10 * 60, 60);
    want << u"[10:00:00-10:14:30]"_s << u"10:15:00-10:45:30"_s << u"[10:46:00-10:59:30]"_s;
    want << Periods(11 * 60, 24 * 60, 60);
    EXPECT_EQ(SpreadOf(s, 2, 1, 60), want);
}

TEST(EventQueries, SpreadGap30AfterAnEventEndingOnTheHalfMinute)
{
    TEventScheduler s;
    Make(s, 1, 2, T(9, 0), T(10, 0));
    const QStringList got = SpreadOf(s, 2, 1, 30);
    const qsizetype at = got.indexOf(u"09:00:00-10:00:30"_s);
    ASSERT_GE(at, 0);
    EXPECT_EQ(got.at(at - 1), u"[08:30:00-08:59:30]"_s);
    EXPECT_EQ(got.at(at + 1), u"[10:01:00-10:29:30]"_s);
    EXPECT_EQ(got.at(at + 2), u"[10:30:00-10:59:30]"_s);
}

TEST(EventQueries, SpreadOverlappingEventsAndDayEdges)
{
    TEventScheduler s;
    Make(s, 1, 0, T(0, 0), T(0, 10));
    Make(s, 1, 0, T(1, 0), T(3, 0));
    Make(s, 1, 0, T(2, 0), T(2, 30)); // inside the previous one: e follows this stop
    Make(s, 1, 0, T(23, 30), T(23, 59));
    EXPECT_EQ(SpreadOf(s, 0, 1, 60),
              (QStringList{u"00:00:00-00:10:30"_s, u"[00:11:00-00:59:30]"_s, u"01:00:00-03:00:30"_s,
                           u"02:00:00-02:30:30"_s, u"[02:31:00-02:59:30]"_s, u"[03:00:00-03:59:30]"_s} +
               Periods(4 * 60, 23 * 60, 60) + QStringList{u"[23:00:00-23:29:30]"_s, u"23:30:00-23:59:30"_s}));
}

TEST(EventQueries, SpreadClampsTheGap)
{
    TEventScheduler s;
    Make(s, 1, 0, T(0, 3), T(23, 57));
    const QStringList one{u"[00:00:00-00:00:30]"_s, u"[00:01:00-00:01:30]"_s, u"[00:02:00-00:02:30]"_s,
                          u"00:03:00-23:57:30"_s,   u"[23:58:00-23:58:30]"_s, u"[23:59:00-23:59:30]"_s};
    EXPECT_EQ(SpreadOf(s, 0, 1, 0), one);
    EXPECT_EQ(SpreadOf(s, 0, 1, -5), one);
    EXPECT_EQ(SpreadOf(s, 0, 1, 1), one);
    EXPECT_EQ(SpreadOf(s, 0, 1, 500), SpreadOf(s, 0, 1, 60));
}
