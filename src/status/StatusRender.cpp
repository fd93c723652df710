/*
 * Builds the status endpoint's three answers from one scheduler snapshot: the Prometheus text
 * page, the JSON status document and the health verdict. RenderMetrics writes HELP and TYPE
 * headers and samples through TMetricsWriter into one buffer and takes it at the end. DeviceLabels
 * computes each device's label set once, so every per-device family uses the same unique series.
 * EscapeLabelValue and FormatSampleValue shape every label and number. DeviceUp feeds both the
 * qs_device_up gauge and the JSON "up" field, so the two always agree.
 */
#include "status/StatusRender.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Index i of TaskLabel and ResultLabel names position i of TBatchCounters::Total, which is indexed
// [task][result] in RenderMetrics.
const char *const TaskLabel[2] = {"defaults", "event"};
const char *const ResultLabel[2] = {"confirmed", "failed"};
// Day 0 is Monday. EventJson checks the index and writes an empty weekday for a day outside 0..6.
const QString WeekdayName[7] = {u"Monday"_s, u"Tuesday"_s,  u"Wednesday"_s, u"Thursday"_s,
                                u"Friday"_s, u"Saturday"_s, u"Sunday"_s};

// host:port, an IPv6 address in brackets.
QString Address(const TDeviceSnapshot &ADevice)
{
    // A host containing a colon is bracketed so that the port stays separable: host ::1 and port
    // 8080 give "[::1]:8080".
    const QString host = ADevice.Host.contains(u':') ? u'[' + ADevice.Host + u']' : ADevice.Host;
    return host + u':' + QString::number(ADevice.Port);
}

// Seconds since 1970 to the millisecond, written exactly (no binary fraction noise).
QByteArray EpochSeconds(TEpochMs AMs)
{
    // Example: 1700000000120 gives s 1700000000 and ms 120. The fraction "120" is chopped to "12",
    // giving "1700000000.12".
    const qint64 s = AMs / 1000, ms = AMs % 1000;
    if (ms == 0)
        return QByteArray::number(s);
    // Padding to three digits keeps 5 ms as ".005" rather than ".5" before trailing zeros are
    // chopped.
    QByteArray frac = QByteArray::number(ms < 0 ? -ms : ms).rightJustified(3, '0');
    while (frac.endsWith('0'))
        frac.chop(1);
    return QByteArray::number(s) + '.' + frac;
}

QJsonValue IsoTime(TEpochMs AMs)
{
    // 0 means never and becomes JSON null rather than the 1970 epoch.
    if (AMs == 0)
        return QJsonValue::Null;
    // Always UTC with milliseconds, so the text does not depend on the host's time zone.
    return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString ClockText(int ASecondOfDay)
{
    // Example: 3725 gives "01:02:05". Hours are not wrapped, so 86400 gives "24:00:00".
    return u"%1:%2:%3"_s.arg(ASecondOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(ASecondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(ASecondOfDay % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject EventJson(const TEventBrief &AEvent)
{
    return QJsonObject{
        {u"id"_s, qint64(AEvent.ID)},
        {u"day"_s, AEvent.Day},
        {u"weekday"_s, AEvent.Day >= 0 && AEvent.Day < 7 ? WeekdayName[AEvent.Day] : QString()},
        {u"start"_s, ClockText(AEvent.StartSecond)},
        {u"stop"_s, ClockText(AEvent.StopSecond)},
        {u"ps"_s, AEvent.PS},
    };
}

// Task code 1 is defaults and 2 is event; any other value, 0 included, is reported as "none".
QString TaskName(qint32 ATask)
{
    switch (ATask) {
    case 1:
        return u"defaults"_s;
    case 2:
        return u"event"_s;
    default:
        return u"none"_s;
    }
}

QString ResultName(TSnapTaskResult AResult)
{
    switch (AResult) {
    case TSnapTaskResult::Confirmed:
        return u"confirmed"_s;
    case TSnapTaskResult::Failed:
        return u"failed"_s;
    default:
        return u"none"_s;
    }
}

QJsonArray Texts(const QStringList &ALines)
{
    QJsonArray out;
    for (const QString &line : ALines)
        out.append(line);
    return out;
}

// The label set of every device, unique: two records with the same group, name and address would
// make duplicate series, and Prometheus drops a whole scrape that has one. Later ones get their
// record ID after the name.
QList<QByteArray> DeviceLabels(const QList<TDeviceSnapshot> &ADevices)
{
    QList<QByteArray> out;
    out.reserve(ADevices.size());
    QSet<QByteArray> seen;
    for (const TDeviceSnapshot &d : ADevices) {
        // Group and address are escaped once and reused if the set has to be rebuilt with the ID
        // suffix.
        const QByteArray group = EscapeLabelValue(d.Group), address = EscapeLabelValue(Address(d));
        QByteArray labels =
            "{group=\"" + group + "\",device=\"" + EscapeLabelValue(d.Name) + "\",address=\"" + address + "\"}";
        if (seen.contains(labels))
            labels = "{group=\"" + group + "\",device=\"" + EscapeLabelValue(d.Name + u" #"_s + QString::number(d.ID)) +
                     "\",address=\"" + address + "\"}";
        seen.insert(labels);
        out.append(labels);
    }
    return out;
}

// Appends text-format lines to one buffer. A Family call must come before its samples, and Take
// moves the finished page out.
class TMetricsWriter
{
public:
    void Family(const char *AName, const char *AType, const char *AHelp)
    {
        FOut += "# HELP ";
        FOut += AName;
        FOut += ' ';
        FOut += AHelp;
        FOut += "\n# TYPE ";
        FOut += AName;
        FOut += ' ';
        FOut += AType;
        FOut += '\n';
    }
    // ALabels is written exactly as given, braces included; an empty array writes the bare metric
    // name.
    void Sample(const char *AName, const QByteArray &ALabels, const QByteArray &AValue)
    {
        FOut += AName;
        FOut += ALabels;
        FOut += ' ';
        FOut += AValue;
        FOut += '\n';
    }
    void Sample(const char *AName, const QByteArray &ALabels, double AValue)
    {
        Sample(AName, ALabels, FormatSampleValue(AValue));
    }
    QByteArray Take() { return std::move(FOut); }

private:
    QByteArray FOut;
};

} // namespace

QByteArray EscapeLabelValue(const QString &AValue)
{
    const QByteArray utf8 = AValue.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray FormatSampleValue(double AValue)
{
    if (std::isnan(AValue))
        return "NaN";
    if (std::isinf(AValue))
        return AValue > 0 ? "+Inf" : "-Inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, AValue);
    return QByteArray(buf, res.ptr - buf);
}

// All three conditions must hold: a device whose last batch was confirmed but that has retries
// pending, or is in slow retry, counts as down.
bool DeviceUp(const TDeviceSnapshot &ADevice)
{
    return ADevice.LastResult == TSnapTaskResult::Confirmed && ADevice.Retries == 0 && !ADevice.SlowRetry;
}

// Families come in a fixed order and devices in snapshot order, so the same snapshot gives the
// same bytes.
QByteArray RenderMetrics(const TSchedulerSnapshot &ASnapshot, const QString &AVersion)
{
    TMetricsWriter w;
    w.Family("qs_build_info", "gauge", "The program's version; always 1.");
    w.Sample("qs_build_info", "{version=\"" + EscapeLabelValue(AVersion) + "\"}", "1");
    w.Family("qs_schedule_running", "gauge", "1 while the schedule runs, 0 while it is stopped.");
    w.Sample("qs_schedule_running", {}, ASnapshot.Running ? "1" : "0");
    w.Family("qs_scheduler_cycle_timestamp_seconds", "gauge",
             "When the scheduler thread last finished a step (Unix time); 0 before the first one.");
    // A snapshot with no finished cycle writes "0", as the help text promises.
    w.Sample("qs_scheduler_cycle_timestamp_seconds", {}, EpochSeconds(ASnapshot.CycleTime));

    const QList<QByteArray> labels = DeviceLabels(ASnapshot.Devices);
    // AValue maps one device to its sample text. The family header is written once, followed by
    // one sample per device with its precomputed labels.
    const auto perDevice = [&](const char *AName, const char *AHelp, auto AValue) {
        w.Family(AName, "gauge", AHelp);
        for (qsizetype i = 0; i < ASnapshot.Devices.size(); ++i)
            w.Sample(AName, labels[i], AValue(ASnapshot.Devices[i]));
    };
    perDevice("qs_device_enabled", "1 when the device and its group are enabled.",
              [](const TDeviceSnapshot &d) -> QByteArray { return d.Enabled && d.GroupEnabled ? "1" : "0"; });
    perDevice("qs_device_up", "1 when the device's last batch was confirmed and it is not failing now.",
              [](const TDeviceSnapshot &d) -> QByteArray { return DeviceUp(d) ? "1" : "0"; });
    perDevice("qs_device_retries", "Failed connection attempts of the device's present task.",
              [](const TDeviceSnapshot &d) { return QByteArray::number(d.Retries); });
    perDevice("qs_device_last_success_timestamp_seconds",
              "When a batch was last confirmed by the device (Unix time); 0 when never.",
              [](const TDeviceSnapshot &d) { return EpochSeconds(d.LastSuccessTime); });
    perDevice("qs_device_slow_retry", "1 while the device is past its retry limit and tried again with a pause.",
              [](const TDeviceSnapshot &d) -> QByteArray { return d.SlowRetry ? "1" : "0"; });

    const TBatchCounters &b = ASnapshot.Batches;
    w.Family("qs_batches_total", "counter", "Batches sent to devices, by result and task.");
    // All four result and task pairs are written, zeros included, so every series exists from the
    // first scrape.
    for (int result = 0; result < 2; ++result)
        for (int task = 0; task < 2; ++task)
            w.Sample("qs_batches_total",
                     QByteArray("{result=\"") + ResultLabel[result] + "\",task=\"" + TaskLabel[task] + "\"}",
                     QByteArray::number(b.Total[task][result]));

    w.Family("qs_batch_duration_seconds", "histogram", "Time from a batch's connect to its confirmation or failure.");
    // One bucket per bound, labelled with the bound's shortest text. The last element of Buckets
    // is then written as the +Inf bucket. The counts go out as stored, and Prometheus reads bucket
    // counts as cumulative.
    for (std::size_t i = 0; i < BatchDurationBounds.size(); ++i)
        w.Sample("qs_batch_duration_seconds_bucket", "{le=\"" + FormatSampleValue(BatchDurationBounds[i]) + "\"}",
                 QByteArray::number(b.Buckets[i]));
    w.Sample("qs_batch_duration_seconds_bucket", "{le=\"+Inf\"}", QByteArray::number(b.Buckets.back()));
    // Sum is a double and goes through FormatSampleValue; the counts are integers written
    // directly.
    w.Sample("qs_batch_duration_seconds_sum", {}, b.Sum);
    w.Sample("qs_batch_duration_seconds_count", {}, QByteArray::number(b.Count));
    return w.Take();
}

// QJsonObject keeps its keys sorted, so the output lists keys alphabetically whatever order they
// are written in here.
QJsonDocument RenderStatus(const TSchedulerSnapshot &ASnapshot, const QString &AVersion)
{
    QJsonArray groups;
    for (const TGroupSnapshot &g : ASnapshot.Groups) {
        groups.append(QJsonObject{
            {u"id"_s, qint64(g.ID)},
            {u"name"_s, g.Name},
            {u"enabled"_s, g.Enabled},
            {u"running_event"_s, g.HasRunning ? QJsonValue(EventJson(g.Running)) : QJsonValue::Null},
            {u"next_event"_s, g.HasNext ? QJsonValue(EventJson(g.Next)) : QJsonValue::Null},
        });
    }
    QJsonArray devices;
    for (const TDeviceSnapshot &d : ASnapshot.Devices) {
        // The carried event is shown only when its ID is nonzero or its text is non-empty;
        // otherwise the field is null.
        QJsonObject carried{{u"id"_s, qint64(d.CarriedEventID)}, {u"text"_s, d.CarriedEvent}};
        // "up" uses DeviceUp, like the metric. "next_attempt" is null unless the device is in slow
        // retry, and times that are 0 become null through IsoTime.
        devices.append(QJsonObject{
            {u"id"_s, qint64(d.ID)},
            {u"group_id"_s, qint64(d.GroupID)},
            {u"group"_s, d.Group},
            {u"name"_s, d.Name},
            {u"host"_s, d.Host},
            {u"port"_s, d.Port},
            {u"address"_s, Address(d)},
            {u"enabled"_s, d.Enabled},
            {u"group_enabled"_s, d.GroupEnabled},
            {u"up"_s, DeviceUp(d)},
            {u"link_state"_s, d.LinkState},
            {u"last_task"_s, TaskName(d.LastTask)},
            {u"last_result"_s, ResultName(d.LastResult)},
            {u"last_task_time"_s, IsoTime(d.LastTaskTime)},
            {u"last_success_time"_s, IsoTime(d.LastSuccessTime)},
            {u"retries"_s, d.Retries},
            {u"slow_retry"_s, d.SlowRetry},
            {u"next_attempt"_s, d.SlowRetry ? IsoTime(d.NextAttempt) : QJsonValue::Null},
            {u"carried_event"_s,
             d.CarriedEventID != 0 || !d.CarriedEvent.isEmpty() ? QJsonValue(carried) : QJsonValue::Null},
            {u"errors"_s, Texts(d.Errors)},
            {u"warnings"_s, Texts(d.Warnings)},
        });
    }
    QJsonObject schedule{
        {u"running"_s, ASnapshot.Running},
        {u"idle"_s, ASnapshot.Idle},
        {u"state"_s, ASnapshot.State},
        {u"cycle_time"_s, IsoTime(ASnapshot.CycleTime)},
    };
    return QJsonDocument(QJsonObject{
        {u"version"_s, AVersion},
        {u"taken"_s, IsoTime(ASnapshot.Taken)},
        {u"schedule"_s, schedule},
        {u"groups"_s, groups},
        {u"devices"_s, devices},
    });
}

// Checks run in order: never published, deliberately idle, running without a finished cycle, then
// a stale cycle. Because idle is checked before the cycle time, a stopped schedule is healthy
// however old its last cycle is.
THealth CheckHealth(const TSchedulerSnapshot &ASnapshot, TEpochMs ANow)
{
    const auto seconds = [](qint64 AMs) { return QByteArray::number(double(AMs) / 1000.0, 'f', 1); };
    if (ASnapshot.Taken == 0)
        return {false, "not ready: the scheduler has not published its state yet"};
    if (ASnapshot.Idle)
        return {true, "ok: the schedule is stopped"};
    if (ASnapshot.CycleTime == 0)
        return {false, "scheduler stuck: the schedule runs but no cycle has finished yet"};
    const qint64 age = ANow - ASnapshot.CycleTime;
    // The limit is inclusive: an age of exactly 10000 ms still passes. Example: an age of 12345 ms
    // reports "last cycle 12.3 s ago (limit 10.0 s)" followed by the scheduler state.
    if (age > HealthFreshMs)
        return {false, "scheduler stuck: last cycle " + seconds(age) + " s ago (limit " + seconds(HealthFreshMs) +
                           " s), state " + ASnapshot.State.toUtf8()};
    // A clock set back makes the age negative: the cycle is as fresh as it gets.
    return {true, "ok: the schedule runs, last cycle " + seconds(std::max<qint64>(age, 0)) + " s ago"};
}
