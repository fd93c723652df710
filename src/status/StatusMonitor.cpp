#include "status/StatusMonitor.h"

#include "common/ListenAddress.h"
#include "status/StatusServer.h"

#include <QDateTime>

#include <algorithm>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
const QString EndpointTitle = u"Status endpoint"_s;
}

// The scheduler's callback reaches the monitor only through this: it may run while the monitor is
// being destroyed, so it checks under a lock whether anybody is still listening. At most one
// notice waits in the queue; the monitor reads the newest picture when it gets to it.
struct TStatusMonitor::TRelay
{
    std::mutex Lock;
    TStatusMonitor *Target = nullptr;
    std::atomic<bool> Pending{false};
};

TStatusMonitor::TStatusMonitor(const TSchedulerSnapshotHub &AHub, TSetOnSnapshot ASetOnSnapshot, QString AVersion,
                               std::function<void(const QString &)> ALog, TNotify ANotify, std::function<qint64()> ANow,
                               TSlowRetryAlerts::TOptions AAlertOptions)
    : FHub(AHub), FSetOnSnapshot(std::move(ASetOnSnapshot)), FVersion(std::move(AVersion)), FLog(std::move(ALog)),
      FNotify(std::move(ANotify)), FNow(std::move(ANow)), FRelay(std::make_shared<TRelay>()), FAlerts(AAlertOptions)
{
    if (!FNow)
        FNow = [] { return QDateTime::currentMSecsSinceEpoch(); };
    FDue.setSingleShot(true);
    connect(&FDue, &QTimer::timeout, this, &TStatusMonitor::ShowDueNotices);
    connect(this, &TStatusMonitor::SnapshotArrived, this, &TStatusMonitor::SnapshotPublished, Qt::QueuedConnection);
    FRelay->Target = this;
    FSetOnSnapshot([relay = FRelay] {
        if (relay->Pending.exchange(true))
            return;
        std::lock_guard<std::mutex> guard(relay->Lock);
        if (relay->Target)
            Q_EMIT relay->Target->SnapshotArrived();
    });
    // What is there already counts as the first picture.
    SnapshotPublished();
}

TStatusMonitor::~TStatusMonitor()
{
    FSetOnSnapshot({});
    {
        // A callback already past the scheduler's own guard finds nobody here; a notice already
        // queued goes with this object.
        std::lock_guard<std::mutex> guard(FRelay->Lock);
        FRelay->Target = nullptr;
    }
    FServer.reset(); // stops the endpoint: its thread is joined before this returns
}

bool TStatusMonitor::Apply(const QString &AListen)
{
    const QString text = AListen.trimmed();
    if (text == FApplied)
        return FServer != nullptr || text.isEmpty();
    FApplied = text;
    if (FServer) {
        FServer.reset();
        FLog(EndpointTitle + u" stopped"_s);
    }
    if (text.isEmpty())
        return true;

    TListenAddress address;
    QString why;
    if (!ParseListenAddress(text, address, &why)) {
        Report(EndpointTitle + u": cannot use \""_s + text + u"\": "_s + why + u"; the program runs without it."_s,
               true);
        return false;
    }
    auto server = std::make_unique<TStatusServer>(FHub, FVersion, FNow);
    if (!server->Start(address, &why)) {
        Report(EndpointTitle + u": cannot listen on "_s + address.Text() + u": "_s + why +
                   u"; the program runs without it."_s,
               true);
        return false;
    }
    FServer = std::move(server);
    FLog(EndpointTitle + u" listening on http://"_s + FServer->Bound().Text() + u" (/metrics, /status, /healthz)"_s);
    return true;
}

void TStatusMonitor::SnapshotPublished()
{
    FRelay->Pending = false;
    FAlerts.Update(*FHub.Current(), FNow());
    ShowDueNotices();
}

void TStatusMonitor::ShowDueNotices()
{
    const qint64 now = FNow();
    if (const std::optional<TAlertBalloon> b = FAlerts.Take(now)) {
        if (FNotify)
            FNotify(b->Title, b->Text, b->Warning);
        FLog(b->LogLine);
    }
    // One timer for the next held-back notice, none while nothing waits.
    if (const qint64 due = FAlerts.NextDue(); due != 0)
        FDue.start(int(std::clamp<qint64>(due - now, 0, 24LL * 3600 * 1000)));
    else
        FDue.stop();
}

void TStatusMonitor::Report(const QString &AText, bool AWarning)
{
    FLog(AText);
    if (FNotify)
        FNotify(EndpointTitle, AText, AWarning);
}
