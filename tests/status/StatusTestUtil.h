/*
 * Hand-made device and scheduler snapshots, plus a strict reader of the Prometheus text format,
 * for the endpoint's tests. Device builds an enabled, idle device; Confirmed and InSlowRetry take
 * a copy of it and set its last-task fields; Running wraps a list of such devices into a running
 * schedule. ParseExposition turns a scrape body into TSample rows, and SamplesOf picks out one
 * family from them.
 */
#pragma once

// Hand-made scheduler pictures and a reader of the Prometheus text format, for the endpoint's tests.

#include "scheduler/SchedulerSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <optional>

namespace statustest {

// 13 Dec 2026 10:00:00 UTC.
inline constexpr TEpochMs Noon = 1797156000000;

inline TDeviceSnapshot Device(quint32 AID, const QString &AGroup, const QString &AName, const QString &AHost,
                              qint32 APort)
{
    TDeviceSnapshot d;
    d.ID = AID;
    // GroupID is 1 whatever AGroup says, so devices with different group names still share one
    // group id.
    d.GroupID = 1;
    d.Group = AGroup;
    d.Name = AName;
    d.Host = AHost;
    d.Port = APort;
    d.Enabled = true;
    d.GroupEnabled = true;
    d.LinkState = QStringLiteral("Idle");
    return d;
}

inline TDeviceSnapshot Confirmed(TDeviceSnapshot ADevice, TEpochMs AAt)
{
    // LastTaskTime and LastSuccessTime are both AAt, so a confirmed device's last success is as
    // old as its last task.
    ADevice.LastTask = 1;
    ADevice.LastResult = TSnapTaskResult::Confirmed;
    ADevice.LastTaskTime = AAt;
    ADevice.LastSuccessTime = AAt;
    return ADevice;
}

inline TDeviceSnapshot InSlowRetry(TDeviceSnapshot ADevice, qint32 ARetries, TEpochMs ANext)
{
    // Only the failure fields are set; LastTaskTime and LastSuccessTime keep whatever the passed
    // device held.
    ADevice.LastTask = 2;
    ADevice.LastResult = TSnapTaskResult::Failed;
    ADevice.Retries = ARetries;
    ADevice.SlowRetry = true;
    ADevice.NextAttempt = ANext;
    return ADevice;
}

// A running schedule whose last cycle was at ACycle.
inline TSchedulerSnapshot Running(TEpochMs ACycle, QList<TDeviceSnapshot> ADevices = {})
{
    TSchedulerSnapshot s;
    s.Running = true;
    s.Idle = false;
    s.State = QStringLiteral("essWaitTime");
    s.CycleTime = ACycle;
    // Taken equals the cycle time, so the picture counts as taken at the moment of its last cycle.
    s.Taken = ACycle;
    s.Devices = std::move(ADevices);
    return s;
}

// One sample line of the text format, its label values unescaped.
struct TSample
{
    QString Name;
    QMap<QString, QString> Labels;
    QString Value;
};

// Reads the exposition text strictly: every line is a comment ("# HELP", "# TYPE") or a sample
// "name{label="value",...} value" with the escapes \\, \" and \n only. Null when a line is not.
inline std::optional<QList<TSample>> ParseExposition(const QByteArray &AText, QString *AWhy = nullptr)
{
    // Anchored at the start only: the regex takes the metric name, and the rest of the line is
    // read by hand from index i.
    static const QRegularExpression nameRx(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*"));
    static const QRegularExpression labelNameRx(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*"));
    const auto fail = [&](const QString &AWhyText) -> std::optional<QList<TSample>> {
        if (AWhy)
            *AWhy = AWhyText;
        return std::nullopt;
    };
    // With the final line feed required, the split below ends in one empty piece, which the skip
    // of empty lines drops.
    if (!AText.endsWith('\n'))
        return fail(QStringLiteral("no final line feed"));
    QList<TSample> out;
    const QString text = QString::fromUtf8(AText);
    for (const QString &line : text.split(u'\n')) {
        // Only "# HELP " and "# TYPE " comments are skipped; any other line starting with '#'
        // fails the name match.
        if (line.isEmpty() || line.startsWith(QStringLiteral("# HELP ")) || line.startsWith(QStringLiteral("# TYPE ")))
            continue;
        TSample s;
        const QRegularExpressionMatch m = nameRx.match(line);
        if (!m.hasMatch())
            return fail(QStringLiteral("no metric name: ") + line);
        s.Name = m.captured();
        qsizetype i = s.Name.size();
        if (i < line.size() && line[i] == u'{') {
            ++i;
            // A comma after a label value is stepped over but not required, so a trailing comma
            // such as {a="1",} is taken.
            while (i < line.size() && line[i] != u'}') {
                const QRegularExpressionMatch ln = labelNameRx.match(line.mid(i));
                if (!ln.hasMatch())
                    return fail(QStringLiteral("bad label name: ") + line);
                const QString name = ln.captured();
                i += name.size();
                if (line.mid(i, 2) != QStringLiteral("=\""))
                    return fail(QStringLiteral("label without =\": ") + line);
                i += 2;
                QString value;
                for (;; ++i) {
                    if (i >= line.size())
                        return fail(QStringLiteral("unterminated label value: ") + line);
                    const QChar c = line[i];
                    if (c == u'"')
                        break;
                    if (c == u'\\') {
                        // A backslash at the very end of the line yields a null QChar and so fails
                        // as a bad escape.
                        const QChar e = i + 1 < line.size() ? line[i + 1] : QChar();
                        if (e == u'\\' || e == u'"')
                            value += e;
                        else if (e == u'n')
                            value += u'\n';
                        else
                            return fail(QStringLiteral("bad escape: ") + line);
                        // Steps over the escaped character; the loop's own ++i then moves past it.
                        ++i;
                    } else {
                        value += c;
                    }
                }
                ++i; // the closing quote
                if (s.Labels.contains(name))
                    return fail(QStringLiteral("label twice: ") + line);
                s.Labels.insert(name, value);
                if (i < line.size() && line[i] == u',')
                    ++i;
            }
            if (i >= line.size())
                return fail(QStringLiteral("unterminated label set: ") + line);
            ++i;
        }
        // The value is everything after one blank, so a sample followed by a timestamp fails the
        // number check below.
        if (i >= line.size() || line[i] != u' ')
            return fail(QStringLiteral("no blank before the value: ") + line);
        s.Value = line.mid(i + 1);
        bool ok = false;
        s.Value.toDouble(&ok);
        if (!ok && s.Value != QStringLiteral("+Inf") && s.Value != QStringLiteral("-Inf") &&
            s.Value != QStringLiteral("NaN"))
            return fail(QStringLiteral("bad value: ") + line);
        out.append(s);
    }
    return out;
}

// The samples named AName.
inline QList<TSample> SamplesOf(const QList<TSample> &ASamples, const QString &AName)
{
    QList<TSample> out;
    // Keeps the samples in their order within the scrape.
    for (const TSample &s : ASamples)
        if (s.Name == AName)
            out.append(s);
    return out;
}

} // namespace statustest
