// The endpoint's pages made from hand-made pictures: the Prometheus text (names, labels, escaping,
// the histogram), the JSON document and the health rule.

#include "StatusTestUtil.h"

#include "status/StatusRender.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace statustest;

namespace {

// Version passed to every render. It appears in the build label and in the JSON.
const QString Version = QStringLiteral("1.0.0.1");

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Names that go through every escape, and some that need none but look dangerous.
const QString HostileNames[] = {
    S("Site \"North\""), S("back\\slash"), S("two\nlines"), S("end\\"), S("\\\"\n"), S("} 1\nqs_device_up{x=\"y\"} 1"),
    S("Zürich ÄÖÜ ✓"),   S("tab\there"),   S(""),
};

} // namespace

// Only backslash, double quote and line feed are escaped, each with a backslash. Other characters
// pass through as UTF-8 bytes.
TEST(StatusRender, LabelValueEscapingTable)
{
    const struct
    {
        QString In;
        QByteArray Out;
    } cases[] = {
        {S("plain"), "plain"},
        {S("a\"b"), "a\\\"b"},
        {S("a\\b"), "a\\\\b"},
        {S("a\nb"), "a\\nb"},
        {S("\\n"), "\\\\n"}, // a backslash and an n, not a line feed
        {S("\r\t"), "\r\t"}, // only the three characters of the format are escaped
        {S("Zürich"), "Z\xc3\xbcrich"},
        {S(""), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeLabelValue(c.In), c.Out) << c.In.toStdString();
}

// Infinities and NaN take the exposition spellings. A small value gets a two-digit exponent, as
// 1e-9 gives 1e-09.
TEST(StatusRender, SampleValuesReadBackExactly)
{
    const struct
    {
        double In;
        const char *Out;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1e-9, "1e-09"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatSampleValue(c.In), QByteArray(c.Out)) << c.In;
    // Whatever the value, the text reads back to the same double.
    for (double v : {0.3, 1.0 / 3.0, 86400.001, 6.02214076e23})
        EXPECT_EQ(FormatSampleValue(v).toDouble(), v);
}

TEST(StatusRender, HostileDeviceNamesStayInsideTheirLabelAndReadBack)
{
    QList<TDeviceSnapshot> devices;
    quint32 id = 0;
    for (const QString &name : HostileNames) {
        ++id;
        // Each device gets its own address 10.0.0.N. The group name repeats the hostile name plus
        // " group", so both labels carry it.
        devices << Confirmed(Device(id, name + S(" group"), name, S("10.0.0.") + QString::number(id), 4001), Noon);
    }
    // The version itself holds a quote and a line feed, so qs_build_info's label must be escaped
    // as well.
    const QByteArray text = RenderMetrics(Running(Noon, devices), S("1.0 \"beta\"\n"));

    QString why;
    const auto samples = ParseExposition(text, &why);
    ASSERT_TRUE(samples) << why.toStdString() << "\n" << text.toStdString();
    // Nothing a name holds becomes a line of its own.
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    const qsizetype comments =
        std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith("# "); });
    EXPECT_EQ(lines.size(), comments + samples->size()) << text.toStdString();

    const auto up = SamplesOf(*samples, S("qs_device_up"));
    // One up series per device, in input order, which the index loop relies on.
    ASSERT_EQ(up.size(), std::size(HostileNames));
    for (qsizetype i = 0; i < up.size(); ++i) {
        // Exactly these three labels. Nothing a name holds becomes an extra label.
        EXPECT_EQ(up[i].Labels.keys(), (QStringList{S("address"), S("device"), S("group")}));
        EXPECT_EQ(up[i].Labels.value(S("device")), HostileNames[i]);
        EXPECT_EQ(up[i].Labels.value(S("group")), HostileNames[i] + S(" group"));
        EXPECT_EQ(up[i].Value, S("1"));
    }
    const auto build = SamplesOf(*samples, S("qs_build_info"));
    ASSERT_EQ(build.size(), 1);
    EXPECT_EQ(build[0].Labels.value(S("version")), S("1.0 \"beta\"\n"));
}

TEST(StatusRender, EveryFamilyOnceWithItsTypeBeforeItsSamples)
{
    // One confirmed device and one that was never tried, so every per-device family has two
    // samples.
    QList<TDeviceSnapshot> devices{Confirmed(Device(1, S("G"), S("A"), S("10.0.0.1"), 4001), Noon),
                                   Device(2, S("G"), S("B"), S("10.0.0.2"), 4001)};
    const QByteArray text = RenderMetrics(Running(Noon, devices), Version);
    const struct
    {
        const char *Family;
        const char *Type;
        int Samples;
    } expected[] = {
        {"qs_build_info", "gauge", 1},
        {"qs_schedule_running", "gauge", 1},
        {"qs_scheduler_cycle_timestamp_seconds", "gauge", 1},
        {"qs_device_enabled", "gauge", 2},
        {"qs_device_up", "gauge", 2},
        {"qs_device_retries", "gauge", 2},
        {"qs_device_last_success_timestamp_seconds", "gauge", 2},
        {"qs_device_slow_retry", "gauge", 2},
        {"qs_batches_total", "counter", 4},
        {"qs_batch_duration_seconds", "histogram", 13}, // 11 buckets, sum, count
    };
    // Walk the lines: each family's HELP and TYPE, then only its own samples.
    const QList<QByteArray> lines = text.split('\n');
    qsizetype at = 0;
    for (const auto &e : expected) {
        const QByteArray family(e.Family);
        ASSERT_LT(at + 1, lines.size());
        EXPECT_TRUE(lines[at].startsWith("# HELP " + family + ' ')) << lines[at].toStdString();
        EXPECT_EQ(lines[at + 1], "# TYPE " + family + ' ' + e.Type);
        at += 2;
        int n = 0;
        // A family's samples run until the next "#" line or the empty piece at the end.
        while (at < lines.size() && !lines[at].startsWith('#') && !lines[at].isEmpty()) {
            // startsWith also accepts the histogram's _bucket, _sum and _count lines under their
            // base family.
            EXPECT_TRUE(lines[at].startsWith(family)) << lines[at].toStdString() << " in " << e.Family;
            ++n;
            ++at;
        }
        EXPECT_EQ(n, e.Samples) << e.Family;
    }
    EXPECT_EQ(at, lines.size() - 1); // only the final empty piece after the last line feed
}

TEST(StatusRender, DeviceGaugesFollowThePicture)
{
    // Noon - 1500 ms is 1.5 s before Noon, which is where the .5 in its last-success gauge comes
    // from.
    TDeviceSnapshot ok = Confirmed(Device(1, S("North"), S("Hill"), S("10.0.0.1"), 4001), Noon - 1500);
    TDeviceSnapshot failing = Confirmed(Device(2, S("North"), S("Lake"), S("10.0.0.2"), 4002), Noon - 60000);
    failing.Retries = 2; // confirmed before, failing now
    // Seven retries, the next attempt 30 s after Noon and never a success, so its last-success
    // gauge is 0.
    TDeviceSnapshot slow = InSlowRetry(Device(3, S("South"), S("Peak"), S("fe80::1"), 4003), 7, Noon + 30000);
    TDeviceSnapshot off = Device(4, S("South"), S("Off"), S("10.0.0.4"), 4004);
    // The group is off, so enabled is 0. Never confirmed, it is also not up.
    off.GroupEnabled = false;
    TSchedulerSnapshot snap = Running(Noon - 250, {ok, failing, slow, off});
    const auto samples = ParseExposition(RenderMetrics(snap, Version));
    ASSERT_TRUE(samples);
    // Joins address=value for one family in series order. IPv6 addresses are bracketed, as in
    // [fe80::1]:4003.
    const auto values = [&](const char *AName) {
        QStringList out;
        for (const TSample &s : SamplesOf(*samples, S(AName)))
            out << s.Labels.value(S("address")) + u'=' + s.Value;
        return out.join(u' ');
    };
    // Up is 1 only for the confirmed device without retries. "failing" was confirmed once but has
    // 2 retries, so it shows 0.
    EXPECT_EQ(values("qs_device_up"), S("10.0.0.1:4001=1 10.0.0.2:4002=0 [fe80::1]:4003=0 10.0.0.4:4004=0"));
    EXPECT_EQ(values("qs_device_enabled"), S("10.0.0.1:4001=1 10.0.0.2:4002=1 [fe80::1]:4003=1 10.0.0.4:4004=0"));
    EXPECT_EQ(values("qs_device_retries"), S("10.0.0.1:4001=0 10.0.0.2:4002=2 [fe80::1]:4003=7 10.0.0.4:4004=0"));
    EXPECT_EQ(values("qs_device_slow_retry"), S("10.0.0.1:4001=0 10.0.0.2:4002=0 [fe80::1]:4003=1 10.0.0.4:4004=0"));
    EXPECT_EQ(values("qs_device_last_success_timestamp_seconds"),
              S("10.0.0.1:4001=1797155998.5 10.0.0.2:4002=1797155940 [fe80::1]:4003=0 10.0.0.4:4004=0"));
    // A cycle at Noon - 250 ms shows as .75 seconds.
    EXPECT_EQ(SamplesOf(*samples, S("qs_scheduler_cycle_timestamp_seconds"))[0].Value, S("1797155999.75"));
    EXPECT_EQ(SamplesOf(*samples, S("qs_schedule_running"))[0].Value, S("1"));
    // A stopped schedule renders 0 on a line of its own.
    snap.Running = false;
    EXPECT_TRUE(RenderMetrics(snap, Version).contains("\nqs_schedule_running 0\n"));
}

TEST(StatusRender, SameGroupNameAndAddressTwiceStillMakesDistinctSeries)
{
    const TDeviceSnapshot a = Device(7, S("G"), S("Twin"), S("10.0.0.1"), 4001);
    // Same group, name and address as a, and only the id differs.
    const TDeviceSnapshot b = Device(9, S("G"), S("Twin"), S("10.0.0.1"), 4001);
    const auto samples = ParseExposition(RenderMetrics(Running(Noon, {a, b}), Version));
    ASSERT_TRUE(samples);
    QSet<QString> seen;
    for (const TSample &s : SamplesOf(*samples, S("qs_device_up")))
        seen.insert(QStringList(s.Labels.values()).join(u'|'));
    EXPECT_EQ(seen.size(), 2);
    // The second twin's device label gains its id as " #9", which separates the two series.
    EXPECT_EQ(SamplesOf(*samples, S("qs_device_up"))[1].Labels.value(S("device")), S("Twin #9"));
}

TEST(StatusRender, BatchCountersAndACumulativeHistogram)
{
    TSchedulerSnapshot snap = Running(Noon);
    snap.Batches.Total[0][0] = 5; // defaults confirmed
    snap.Batches.Total[0][1] = 1; // defaults failed
    snap.Batches.Total[1][0] = 7; // event confirmed
    snap.Batches.Total[1][1] = 2; // event failed
    // Duplicate values count twice, and every duration lands in +Inf, for a count of 9.
    const double durations[] = {0.01, 0.05, 0.3, 0.3, 1, 4, 59, 61, 3600};
    double sum = 0;
    for (double d : durations) {
        snap.Batches.AddDuration(d);
        sum += d;
    }
    const auto samples = ParseExposition(RenderMetrics(snap, Version));
    ASSERT_TRUE(samples);

    QMap<QString, QString> batches;
    for (const TSample &s : SamplesOf(*samples, S("qs_batches_total"))) {
        ASSERT_EQ(s.Labels.size(), 2);
        batches.insert(s.Labels.value(S("task")) + u'/' + s.Labels.value(S("result")), s.Value);
    }
    EXPECT_EQ(batches, (QMap<QString, QString>{{S("defaults/confirmed"), S("5")},
                                               {S("defaults/failed"), S("1")},
                                               {S("event/confirmed"), S("7")},
                                               {S("event/failed"), S("2")}}));

    // Buckets count every duration up to their bound, the bound included, in rising order of bounds.
    const auto buckets = SamplesOf(*samples, S("qs_batch_duration_seconds_bucket"));
    // One bucket per bound, plus +Inf.
    ASSERT_EQ(buckets.size(), qsizetype(BatchDurationBounds.size() + 1));
    double lastBound = -1;
    qint64 lastCount = -1;
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        const QString le = buckets[i].Labels.value(S("le"));
        // le is parsed as a number, except for +Inf.
        const double bound = le == S("+Inf") ? std::numeric_limits<double>::infinity() : le.toDouble();
        EXPECT_GT(bound, lastBound);
        qint64 expected = 0;
        // The expected count is recomputed from the raw durations with an inclusive bound. For
        // example, a bound of 1 would count 5: 0.01, 0.05, 0.3, 0.3 and 1.
        for (double d : durations)
            expected += d <= bound ? 1 : 0;
        EXPECT_EQ(buckets[i].Value.toLongLong(), expected) << "le=" << le.toStdString();
        EXPECT_GE(buckets[i].Value.toLongLong(), lastCount);
        lastBound = bound;
        lastCount = buckets[i].Value.toLongLong();
    }
    EXPECT_EQ(buckets.back().Labels.value(S("le")), S("+Inf"));
    EXPECT_EQ(SamplesOf(*samples, S("qs_batch_duration_seconds_count"))[0].Value, S("9"));
    // DOUBLE_EQ allows a few ulps, since the renderer may sum the durations in another order.
    EXPECT_DOUBLE_EQ(SamplesOf(*samples, S("qs_batch_duration_seconds_sum"))[0].Value.toDouble(), sum);
}

TEST(StatusRender, EmptyPictureStillGivesEveryFamilyThatHasNoDevices)
{
    const auto samples = ParseExposition(RenderMetrics(TSchedulerSnapshot(), Version));
    ASSERT_TRUE(samples);
    EXPECT_EQ(SamplesOf(*samples, S("qs_device_up")).size(), 0);
    // All four task/result counters render even when zero, so the series exist before the first
    // batch.
    EXPECT_EQ(SamplesOf(*samples, S("qs_batches_total")).size(), 4);
    // A default picture has cycle time 0, rendered as 0.
    EXPECT_EQ(SamplesOf(*samples, S("qs_scheduler_cycle_timestamp_seconds"))[0].Value, S("0"));
}

TEST(StatusRender, StatusDocumentCarriesScheduleGroupsAndDevices)
{
    TDeviceSnapshot ok = Confirmed(Device(11, S("North"), S("Hill \"1\""), S("10.0.0.1"), 4001), Noon - 2000);
    // LastTask 2 renders as "event" in the JSON.
    ok.LastTask = 2;
    ok.CarriedEventID = 42;
    ok.CarriedEvent = S("Monday 10:00-11:00 MORNING");
    ok.LinkState = S("Idle");
    ok.Warnings = {S("RT not supported")};
    // Six retries, the next attempt 90 s after Noon and never a success.
    TDeviceSnapshot slow = InSlowRetry(Device(12, S("North"), S("Lake"), S("10.0.0.2"), 4002), 6, Noon + 90000);
    slow.Errors = {S("Connection refused"), S("second")};
    slow.LinkState = S("Connecting");
    TSchedulerSnapshot snap = Running(Noon - 500, {ok, slow});
    TGroupSnapshot g;
    g.ID = 1;
    g.Name = S("North");
    g.Enabled = true;
    g.HasRunning = true;
    // The fields are id, weekday, start seconds, stop seconds and text. Weekday 0 renders Monday,
    // 36000 s renders 10:00:00 and 39630 s renders 11:00:30. Weekday 6 in Next renders Sunday.
    g.Running = {42, 0, 10 * 3600, 11 * 3600 + 30, S("MORNING")};
    g.HasNext = true;
    g.Next = {43, 6, 23 * 3600 + 59 * 60, 23 * 3600 + 59 * 60 + 30, S("LATE")};
    // A group with neither a running nor a next event, whose event fields render as null.
    TGroupSnapshot quiet;
    quiet.ID = 2;
    quiet.Name = S("South");
    snap.Groups = {g, quiet};

    const QJsonObject doc = RenderStatus(snap, Version).object();
    EXPECT_EQ(doc[S("version")].toString(), Version);
    EXPECT_EQ(doc[S("taken")].toString(), S("2026-12-13T09:59:59.500Z"));
    const QJsonObject schedule = doc[S("schedule")].toObject();
    EXPECT_TRUE(schedule[S("running")].toBool());
    EXPECT_FALSE(schedule[S("idle")].toBool());
    EXPECT_EQ(schedule[S("state")].toString(), S("essWaitTime"));
    // Running sets Taken and CycleTime from the same time, so both strings are equal.
    EXPECT_EQ(schedule[S("cycle_time")].toString(), S("2026-12-13T09:59:59.500Z"));

    const QJsonArray groups = doc[S("groups")].toArray();
    ASSERT_EQ(groups.size(), 2);
    const QJsonObject running = groups[0].toObject()[S("running_event")].toObject();
    EXPECT_EQ(running[S("id")].toInt(), 42);
    EXPECT_EQ(running[S("weekday")].toString(), S("Monday"));
    EXPECT_EQ(running[S("start")].toString(), S("10:00:00"));
    EXPECT_EQ(running[S("stop")].toString(), S("11:00:30"));
    EXPECT_EQ(running[S("ps")].toString(), S("MORNING"));
    EXPECT_EQ(groups[0].toObject()[S("next_event")].toObject()[S("weekday")].toString(), S("Sunday"));
    EXPECT_TRUE(groups[1].toObject()[S("running_event")].isNull());
    EXPECT_TRUE(groups[1].toObject()[S("next_event")].isNull());

    const QJsonArray devices = doc[S("devices")].toArray();
    ASSERT_EQ(devices.size(), 2);
    const QJsonObject d0 = devices[0].toObject(), d1 = devices[1].toObject();
    EXPECT_EQ(d0[S("id")].toInt(), 11);
    EXPECT_EQ(d0[S("name")].toString(), S("Hill \"1\""));
    EXPECT_EQ(d0[S("group")].toString(), S("North"));
    // The address joins ip and port, and the port is also given on its own.
    EXPECT_EQ(d0[S("address")].toString(), S("10.0.0.1:4001"));
    EXPECT_EQ(d0[S("port")].toInt(), 4001);
    EXPECT_TRUE(d0[S("enabled")].toBool());
    EXPECT_TRUE(d0[S("up")].toBool());
    EXPECT_EQ(d0[S("link_state")].toString(), S("Idle"));
    EXPECT_EQ(d0[S("last_task")].toString(), S("event"));
    EXPECT_EQ(d0[S("last_result")].toString(), S("confirmed"));
    EXPECT_EQ(d0[S("last_task_time")].toString(), S("2026-12-13T09:59:58.000Z"));
    EXPECT_EQ(d0[S("carried_event")].toObject()[S("id")].toInt(), 42);
    EXPECT_EQ(d0[S("carried_event")].toObject()[S("text")].toString(), S("Monday 10:00-11:00 MORNING"));
    EXPECT_TRUE(d0[S("next_attempt")].isNull());
    EXPECT_EQ(d0[S("warnings")].toArray(), QJsonArray{S("RT not supported")});
    // No errors gives an empty array, not null.
    EXPECT_EQ(d0[S("errors")].toArray(), QJsonArray{});

    EXPECT_FALSE(d1[S("up")].toBool());
    EXPECT_TRUE(d1[S("slow_retry")].toBool());
    EXPECT_EQ(d1[S("retries")].toInt(), 6);
    EXPECT_EQ(d1[S("last_result")].toString(), S("failed"));
    EXPECT_EQ(d1[S("next_attempt")].toString(), S("2026-12-13T10:01:30.000Z"));
    // Never confirmed, so there is no last-success time.
    EXPECT_TRUE(d1[S("last_success_time")].isNull());
    EXPECT_TRUE(d1[S("carried_event")].isNull());
    EXPECT_EQ(d1[S("link_state")].toString(), S("Connecting"));
    EXPECT_EQ(d1[S("errors")].toArray(), (QJsonArray{S("Connection refused"), S("second")}));
}

TEST(StatusRender, HealthTable)
{
    // A stopped schedule whose picture and cycle are an hour old. Because it is stopped, its age
    // must not count against health.
    const auto stopped = [] {
        TSchedulerSnapshot s;
        s.Taken = Noon - 3600000;
        s.CycleTime = Noon - 3600000; // an idle schedule's cycle time does not age
        s.State = QStringLiteral("essIdle");
        return s;
    };
    const struct
    {
        const char *Case;
        TSchedulerSnapshot Snap;
        TEpochMs Now;
        bool Ok;
        const char *ReasonStart;
    } cases[] = {
        {"nothing published yet", TSchedulerSnapshot(), Noon, false, "not ready"},
        {"stopped an hour ago", stopped(), Noon, true, "ok: the schedule is stopped"},
        {"running, cycle now", Running(Noon), Noon, true, "ok: the schedule runs"},
        {"running, cycle at the limit", Running(Noon - HealthFreshMs), Noon, true, "ok"},
        {"running, cycle just past the limit", Running(Noon - HealthFreshMs - 1), Noon, false, "scheduler stuck"},
        {"running, cycle a minute old", Running(Noon - 60000), Noon, false, "scheduler stuck: last cycle 60.0 s ago"},
        {"running, clock set back", Running(Noon + 3600000), Noon, true, "ok"},
        {"running, never cycled", Running(0), Noon, false, "scheduler stuck"},
    };
    // A running picture whose Taken is 0, such as Running(0), would read as never published.
    // Setting Taken to Noon leaves the cycle-time rule to decide.
    for (const auto &c : cases) {
        TSchedulerSnapshot snap = c.Snap;
        if (c.Snap.Running && snap.Taken == 0)
            snap.Taken = Noon;
        // The cycle age is Now minus CycleTime. An age up to HealthFreshMs is ok and 1 ms more is
        // stuck. A cycle ahead of Now, as after the clock is set back, counts as ok.
        const THealth h = CheckHealth(snap, c.Now);
        EXPECT_EQ(h.Ok, c.Ok) << c.Case;
        EXPECT_TRUE(h.Reason.startsWith(c.ReasonStart)) << c.Case << ": " << h.Reason.toStdString();
        // The reason stays on one line, so it fits a single health-check answer.
        EXPECT_FALSE(h.Reason.contains('\n')) << c.Case;
    }
    // The stuck answer names the limit and where the scheduler stands.
    const THealth stuck = CheckHealth(Running(Noon - 60000), Noon);
    EXPECT_TRUE(stuck.Reason.contains("limit 10.0 s")) << stuck.Reason.toStdString();
    EXPECT_TRUE(stuck.Reason.contains("essWaitTime")) << stuck.Reason.toStdString();
}
