#pragma once

// What the site's monitoring and the operator learn from the scheduler's published pictures: the
// HTTP status endpoint (when configured) and notices about devices in slow retry, which a desktop
// shows as balloons.

#include "status/SlowRetryAlerts.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class TSchedulerSnapshotHub;
class TStatusServer;

class TStatusMonitor : public QObject
{
    Q_OBJECT

public:
    // The scheduler's pictures come from AHub; ASetOnSnapshot installs (and, given an empty
    // function, removes) the callback the scheduler runs in its thread after each new one
    // (TEventSchedulerThread::SetOnSnapshot). ALog writes one line to MAIN.log; ANotify shows a
    // notice to the operator (null: nobody to show it to, the log line stays). ANow: milliseconds
    // since 1970 UTC (null: the system clock). AHub must outlive this object.
    using TSetOnSnapshot = std::function<void(std::function<void()>)>;
    using TNotify = std::function<void(const QString &ATitle, const QString &AText, bool AWarning)>;
    TStatusMonitor(const TSchedulerSnapshotHub &AHub, TSetOnSnapshot ASetOnSnapshot, QString AVersion,
                   std::function<void(const QString &)> ALog, TNotify ANotify, std::function<qint64()> ANow = {},
                   TSlowRetryAlerts::TOptions AAlertOptions = {});
    // Leaves the scheduler first, then stops the endpoint and joins its thread.
    ~TStatusMonitor() override;

    // Turns the endpoint on for "[ADDR:]PORT", moves it, or turns it off for an empty text; the
    // same text as before changes nothing. A text that does not parse or an address that cannot
    // be bound is one MAIN.log line and a notice, and the endpoint stays off.
    bool Apply(const QString &AListen);

    // Null while the endpoint is off.
    TStatusServer *Server() const { return FServer.get(); }

Q_SIGNALS:
    // Emitted from the scheduler thread; received queued in this object's thread.
    void SnapshotArrived();

private:
    struct TRelay;

    void SnapshotPublished();
    void ShowDueNotices();
    void Report(const QString &AText, bool AWarning);

    const TSchedulerSnapshotHub &FHub;
    TSetOnSnapshot FSetOnSnapshot;
    QString FVersion;
    std::function<void(const QString &)> FLog;
    TNotify FNotify;
    std::function<qint64()> FNow;
    std::shared_ptr<TRelay> FRelay;
    std::unique_ptr<TStatusServer> FServer;
    QString FApplied; // the text of the last Apply
    TSlowRetryAlerts FAlerts;
    QTimer FDue; // single shot, armed for the next notice that is held back
};
