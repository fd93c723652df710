#pragma once

// What the desktop announces about devices going into slow retry and coming back: given each new
// scheduler picture and the time, the balloons that are due. Changes are collected for a moment
// and balloons are spaced, so fifty encoders failing together make one summary, not fifty.

#include "scheduler/SchedulerSnapshot.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct TAlertBalloon
{
    QString Title;
    QString Text;         // short enough for a tray balloon
    QString LogLine;      // the same news for MAIN.log, naming every device
    bool Warning = false; // something went into slow retry (else only recoveries)
};

class TSlowRetryAlerts
{
public:
    struct TOptions
    {
        // How long the first change of a burst waits for the others.
        qint64 CollectMs = 5000;
        // The least time between two balloons.
        qint64 MinGapMs = 60000;
        // Device names a balloon lists before "and N more".
        int NamesShown = 3;
    };

    TSlowRetryAlerts() = default;
    explicit TSlowRetryAlerts(TOptions AOptions) : FOptions(AOptions) {}

    // Compares ASnapshot with the previous one and queues what changed. The first picture is
    // compared with an empty one.
    void Update(const TSchedulerSnapshot &ASnapshot, TEpochMs ANow);

    // The balloon due at ANow, if any; it leaves the queue.
    std::optional<TAlertBalloon> Take(TEpochMs ANow);

    // When the next balloon falls due; 0 when nothing waits.
    TEpochMs NextDue() const;

private:
    enum TChange
    {
        chEntered,
        chRecovered
    };
    struct TDeviceSeen
    {
        bool SlowRetry = false;
        QString Label; // "group / name (host:port)"
    };
    struct TPending
    {
        TChange Change = chEntered;
        QString Label;
        qint32 Retries = 0;
        TEpochMs NextAttempt = 0;
        qint64 Order = 0; // arrival, for a stable listing
    };

    TOptions FOptions;
    QHash<quint32, TDeviceSeen> FSeen; // by device ID
    QHash<quint32, TPending> FPending;
    qint64 FOrder = 0;
    TEpochMs FFirstPending = 0;
    TEpochMs FLastBalloon = 0;
    bool FAnyBalloon = false;
};
