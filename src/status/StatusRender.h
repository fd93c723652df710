#pragma once

// What the status endpoint answers, made from one scheduler snapshot. Pure functions: the same
// picture, version and time always give the same bytes.

#include "scheduler/SchedulerSnapshot.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// A cycle older than this makes /healthz answer 503 while the schedule runs. The scheduler steps at
// least once a second while it runs; a few missed steps are still a busy scheduler, not a stuck one.
inline constexpr qint64 HealthFreshMs = 10000;

// Prometheus text format 0.0.4.
inline constexpr char MetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the text format writes it between double quotes: backslash, double quote and line
// feed escaped.
QByteArray EscapeLabelValue(const QString &AValue);

// A number as Prometheus reads it: the shortest text that reads back to the same double, "+Inf",
// "-Inf", "NaN".
QByteArray FormatSampleValue(double AValue);

// The whole /metrics page.
QByteArray RenderMetrics(const TSchedulerSnapshot &ASnapshot, const QString &AVersion);

// The /status document.
QJsonDocument RenderStatus(const TSchedulerSnapshot &ASnapshot, const QString &AVersion);

struct THealth
{
    bool Ok = false;
    QByteArray Reason; // one line, also the body of the answer
};

// /healthz: healthy while the schedule is idle (deliberately stopped) or its last cycle is at most
// HealthFreshMs old at ANow (milliseconds since 1970 UTC).
THealth CheckHealth(const TSchedulerSnapshot &ASnapshot, TEpochMs ANow);

// The device is confirmed and not failing now (qs_device_up).
bool DeviceUp(const TDeviceSnapshot &ADevice);
