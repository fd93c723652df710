// A running schedule against simulated encoders: what the scheduler log and the status page show.

#include "../support/SimulatedSchedule.h"
#include "StatusTestUtil.h"

#include "station/DeviceFindings.h"
#include "station/SchedulerLogText.h"
#include "status/StatusRender.h"
#include "ui/SchedulePage.h"
#include "ui/SelectedDevicePanel.h"
#include "ui/StatusModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QTreeView>

#include <chrono>
#include <optional>

using namespace statustest;

namespace {

// The slow profile: every answer of the encoder comes late.
struct TLinkProfile
{
    const char *Name;
    // Copied into every simulated encoder's Faults.DelayMs by StartSim; 0 for Loopback, 40 for
    // Slow.
    int DelayMs;
};

class SchedulerLogTest : public StatusFixture, public ::testing::WithParamInterface<TLinkProfile>
{
protected:
    void TearDown() override
    {
        // The links end first, then the page goes while the records still point at their devices;
        // only after that are the records' DevRef pointers cleared.
        Run.EndLinks();
        Page.reset();
        // The records stay with the repository; their devices are gone.
        for (int i = 0; i < Db->GetDeviceCount(); ++i)
            Db->GetDevice(i)->DevRef = nullptr;
        Sim.reset();
    }

    void StartSim(int ACount)
    {
        // The lambda captures nothing yet can call GetParam, because gtest's
        // WithParamInterface::GetParam is static.
        Run.StartSim(ACount, [](encsim::TSimConfig &c) { c.Base.Faults.DelayMs = GetParam().DelayMs; });
    }

    TDevicePhysicalDescriptor *AddEncoder(const TGroupDescriptor *AGroup, int APort)
    {
        // Adds the record at APort. FullDefaults fills its defaults, so the default-values task
        // has values to send and the device starts without default warnings.
        TDevicePhysicalDescriptor *d = AddDevice(AGroup, APort);
        FullDefaults(*d->DConfig);
        testrun::TEncoderLink link;
        // A short reconnect wait, so that a recovering encoder comes back well within Pump's 20 s
        // limit.
        link.ReconnectTimeoutMs = 100;
        Run.Connect(d, -1, link);
        return d;
    }

    // The program's wiring: the scheduler's steps drive the page, its reports go to the log.
    void StartScheduler()
    {
        // CreateScheduler must come before the page. Sched is a reference to Run.Sched and is only
        // set here, and the page takes Sched->Snapshots() at construction.
        Run.CreateScheduler(testrun::RecordsOf(*Db));
        Page = std::make_unique<TSchedulePage>(*Db, Events, Clock, Sched->Snapshots());
        Page->SetTimeFormat(QStringLiteral("hh:nn:ss"), TFormatLocale::english());
        // As the window does: worded in the scheduler thread, written in the main thread.
        Sched->SetOnStatus([this](TEventSchedulerThread *, TCustomStateMachine *AContext) {
            // Read on the scheduler thread and posted as a plain int, so AContext is never touched
            // on the main thread.
            const int state = AContext->CurrentState()->ID();
            Disp.post([this, state] { Page->SchedulerStatus(state); });
        });
        Sched->SetOnLog([this](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *dpd,
                               TEventEntry *) {
            // Worded while AState and dpd are valid on the scheduler thread; only the copied lines
            // cross to the main thread.
            const QStringList lines = SchedulerLogLines(AState, dpd, *Db);
            // A device report in the essDevicesCheck state counts as a connection error;
            // UnreachableEncoderIsAConnectionError waits on this count.
            const bool error = AState->ID() == essDevicesCheck && dpd;
            Disp.post([this, lines, error] {
                for (const QString &line : lines)
                    Db->DoLog(line, lsScheduler);
                ConnectionErrors += error ? 1 : 0;
            });
        });
        Sched->SetOnNotice([this](TEventSchedulerThread *, TDevicePhysicalDescriptor *dpd, const TSchedulerNotice &n) {
            // Dereferences dpd, so each notice is expected to name a device.
            const QStringList lines = SchedulerNoticeLines(n, *dpd, *Db);
            Disp.post([this, lines] {
                for (const QString &line : lines)
                    Db->DoLog(line, lsScheduler);
                // SlowRetryIsLogged waits for 1 (slow retry begins) and 2 (back in schedule);
                // ThePageSays waits for 1.
                ++Notices;
            });
        });
        // As the station does: the page's findings texts, in the snapshot that /status reads. The
        // defaults are not edited while these tests run, so the scheduler thread may judge them.
        Sched->SetFindingsTexts([](const TDevicePhysicalDescriptor &ADevice, QStringList &AErrors,
                                   QStringList &AWarnings) {
            // A device without a DConfig is judged on its encoder findings alone, with an empty
            // defaults set.
            const TDefaultValueStatusSet defaults =
                ADevice.DConfig ? ADevice.DConfig->CheckDefaults() : TDefaultValueStatusSet();
            for (const TDeviceFinding &f : DeviceFindings(TEncoderFindings::Of(&ADevice), defaults))
                (f.Kind == TDeviceFinding::fkEncoderError ? AErrors : AWarnings) << f.Text;
        });
        Sched->SetSlowRetryPause(300, 1000);
        // Start comes after every callback is set, so reports from the first step already reach
        // them.
        Sched->Start();
    }

    // Pump returns false when the predicate is still false after the timeout, so ASSERT_TRUE fails
    // instead of hanging.
    bool Pump(const std::function<bool()> &APred, int ATimeoutMs = 20000) { return Run.Pump(APred, ATimeoutMs); }

    // The scheduler log's texts, without their time stamps.
    QStringList LogLines() const
    {
        QFile f(QDir(Temp.path()).filePath(QStringLiteral("logs/15_05_24/SCH.log")));
        // A log that is missing or can't be opened gives an empty list, which the tests'
        // ASSERT_FALSE or FindBlock then reject.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        // Lines end in CR LF.
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // Drops everything up to the first "] ". For example, "[stamp] Started" becomes
            // "Started"; a line without "] " is kept whole.
            const qsizetype at = line.indexOf(QStringLiteral("] "));
            out << (at < 0 ? line : line.mid(at + 2));
        }
        return out;
    }

    // Where ABlock starts in ALines as consecutive lines, or -1.
    static qsizetype FindBlock(const QStringList &ALines, const QStringList &ABlock, qsizetype AFrom = 0)
    {
        // For a 5-line log and a 2-line block, i runs from AFrom to 3. An empty block matches at
        // AFrom itself.
        for (qsizetype i = AFrom; i + ABlock.size() <= ALines.size(); ++i)
            if (ALines.mid(i, ABlock.size()) == ABlock)
                return i;
        return -1;
    }

    static QStringList DeviceLines(const TDevicePhysicalDescriptor *ADevice, int APort)
    {
        // Hard-coded, so it matches only devices in a group named "North" whose port is APort.
        return {QStringLiteral("- ") + DeviceDisplayName(*ADevice), QStringLiteral("-- Group: North"),
                QStringLiteral("-- Host: 127.0.0.1"), QStringLiteral("-- Port: %1").arg(APort)};
    }

    testrun::TSimulatedSchedule Run{&Events, &Clock};
    TTestMainThreadDispatcher &Disp = Run.Disp;
    std::unique_ptr<encsim::TSimHarness> &Sim = Run.Sim;
    std::unique_ptr<TEventSchedulerThread> &Sched = Run.Sched;
    std::unique_ptr<TSchedulePage> Page;
    int ConnectionErrors = 0;
    int Notices = 0;
};

TEST_P(SchedulerLogTest, EventTaskIsLoggedFromStartToCompletion)
{
    // One encoder and a Monday event from 10:00 to 10:05 (shown as 10:05:30). The clock starts 10
    // s before it.
    StartSim(1);
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = AddEncoder(g, Sim->Port(0));
    TEventEntry *e = AddEvent(g, 0, 10, 0, 10, 5, "ON AIR");
    Clock.Set(0, 9, 59, 50); // Monday, just before the event
    StartScheduler();
    // The task a device settled, as the scheduler's picture says: the record's own field is the
    // scheduler thread's.
    const auto lastTask = [&] {
        for (const TDeviceSnapshot &s : Sched->Snapshots().Current()->Devices)
            if (s.ID == d->ID)
                return s.LastTask;
        return -1;
    };
    // Task 1 is the defaults task, as SelectedPanelsTest shows "Default Values" for LastTaskID 1.
    // The start settles the defaults before the event begins.
    ASSERT_TRUE(Pump([&] { return lastTask() == 1 && d->ReadySet.load() && Sched->State() == essWaitTime; }));

    // Moving the clock to the event's start makes the scheduler run task 2, the event.
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return lastTask() == 2 && d->ReadySet.load() && Sched->State() == essWaitTime; }));

    // The page shows the device carrying the event, confirmed.
    TStatusModel *m = Page->Model();
    const QModelIndex device = m->DeviceIndex(d);
    ASSERT_TRUE(device.isValid());
    EXPECT_EQ(device.data(TStatusModel::MarksRole).value<QList<int>>(), (QList<int>{smDone, smTaskEvent}));
    // No foreground colour means the device row carries no error colour.
    EXPECT_FALSE(device.data(Qt::ForegroundRole).isValid());
    ASSERT_EQ(m->rowCount(device), 1);
    EXPECT_EQ(m->index(0, 0, device).data().toString(),
              QStringLiteral("Last Event: 10:00:00-10:05:30, Expire After: 00:05:30"));

    // Stopping and waiting for idle makes sure "Stopped" is in the file before it is read.
    Sched->Stop();
    ASSERT_TRUE(Pump([&] { return Sched->State() == essIdle; }));

    const QStringList log = LogLines();
    const QStringList dev = DeviceLines(d, Sim->Port(0));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("Started"));
    EXPECT_EQ(log.last(), QStringLiteral("Stopped"));
    // The block is the header, the four DeviceLines and the task type.
    const qsizetype start =
        FindBlock(log, QStringList{QStringLiteral("Device Task Start: ")} + dev +
                           QStringList{QStringLiteral("-- Task Type: Event Values")});
    ASSERT_GE(start, 0) << log.join(u'\n').toStdString();
    // Searching from start requires the completion block to come after the start block.
    const qsizetype done = FindBlock(
        log,
        QStringList{QStringLiteral("Device Task Completion: ")} + dev +
            QStringList{QStringLiteral("-- Task Type: Event Values"), QStringLiteral("-- Task Status: Completed"),
                        QStringLiteral("-- Task Values: ") + e->ToString()},
        start);
    // done can't equal start, because the two blocks begin with different headers. So GT here
    // means "found and later".
    EXPECT_GT(done, start) << log.join(u'\n').toStdString();
    // The defaults at the start were logged the same way.
    EXPECT_GE(FindBlock(log, QStringList{QStringLiteral("Device Task Completion: ")} + dev +
                                 QStringList{QStringLiteral("-- Task Type: Default Values"),
                                             QStringLiteral("-- Task Status: Completed"),
                                             QStringLiteral("-- Task Values: ") + d->DConfig->ToString(dcgDefaults)}),
              0)
        << log.join(u'\n').toStdString();
}

TEST_P(SchedulerLogTest, UnreachableEncoderIsAConnectionError)
{
    StartSim(1);
    // Set before the encoder is connected, so the very first attempt is refused.
    Sim->SetFaults(0, [](encsim::TSimFaults &f) { f.RefuseConnections = true; });
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = AddEncoder(g, Sim->Port(0));
    StartScheduler();
    // The start gives up on it, then the schedule runs (and forgets the count for the next round).
    ASSERT_TRUE(Pump([&] { return ConnectionErrors >= 1 && Sched->State() == essWaitTime; }));
    Sched->Stop();
    ASSERT_TRUE(Pump([&] { return Sched->State() == essIdle; }));

    const QStringList log = LogLines();
    const qsizetype at = FindBlock(log, QStringList{QStringLiteral("Device Connection Error: ")} +
                                            DeviceLines(d, Sim->Port(0)) +
                                            QStringList{QStringLiteral("-- Retry:  1"),
                                                        QStringLiteral("-- Error: Unable to Connect")});
    EXPECT_GE(at, 0) << log.join(u'\n').toStdString();
    // A device that never connected never gets a task started.
    EXPECT_EQ(log.filter(QStringLiteral("Device Task Start: ")).size(), 0);

    // The page lists the failure for the device.
    Page->vtrStatus()->selectionModel()->setCurrentIndex(Page->Model()->DeviceIndex(d),
                                                         QItemSelectionModel::ClearAndSelect);
    auto *errors = Page->findChild<QListWidget *>(QStringLiteral("lb_sd_Errors"));
    ASSERT_NE(errors, nullptr);
    ASSERT_GE(errors->count(), 1);
    EXPECT_EQ(errors->item(0)->text(), QStringLiteral("Error: Unable to Connect"));
    // Red is the colour FindingColor gives fkEncoderError in SelectedPanelsTest.
    EXPECT_EQ(errors->item(0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(Page->findChild<QLabel *>(QStringLiteral("lb_sd_Init"))->text(), QStringLiteral("Fail"));
}

TEST_P(SchedulerLogTest, SlowRetryIsLoggedWhenItBeginsAndWhenTheEncoderIsBack)
{
    StartSim(1);
    Sim->SetFaults(0, [](encsim::TSimFaults &f) { f.RefuseConnections = true; });
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = AddEncoder(g, Sim->Port(0));
    // One second before midnight, so the next attempt logged falls on the next day.
    Clock.Set(0, 23, 59, 59);
    StartScheduler();
    // The start fails, the first cycle's retry of the defaults reaches the limit (1).
    ASSERT_TRUE(Pump([&] { return Notices == 1; }));
    // Accepting connections again lets the encoder return. The second notice ("Back in Schedule")
    // and ReadySet then show that its defaults were sent.
    Sim->SetFaults(0, [](encsim::TSimFaults &f) { f.RefuseConnections = false; });
    ASSERT_TRUE(Pump([&] { return Notices == 2 && d->ReadySet.load(); }));
    Sched->Stop();
    ASSERT_TRUE(Pump([&] { return Sched->State() == essIdle; }));

    const QStringList log = LogLines();
    const QStringList dev = DeviceLines(d, Sim->Port(0));
    // Before its first inspection the encoder has no site name yet.
    QStringList uninspected = dev;
    // Only the first line changes: the name is "Device" followed by the ID, and group, host and
    // port stay as they are.
    uninspected[0] = QStringLiteral("- Device%1").arg(d->ID);
    // The next attempt's time wraps past midnight by the schedule's clock.
    const qsizetype slow =
        FindBlock(log, QStringList{QStringLiteral("Device Slow Retry: ")} + uninspected +
                           QStringList{QStringLiteral("-- Retry:  1"), QStringLiteral("-- Next Attempt: 00:00:00")});
    ASSERT_GE(slow, 0) << log.join(u'\n').toStdString();
    // Searched from slow, so the return must be logged after the slow retry began.
    const qsizetype back = FindBlock(log, QStringList{QStringLiteral("Device Back in Schedule: ")} + dev, slow);
    EXPECT_GT(back, slow) << log.join(u'\n').toStdString();
    // Repeated failures while already in slow retry are not logged again.
    EXPECT_EQ(log.filter(QStringLiteral("Device Slow Retry: ")).size(), 1);
}

TEST_P(SchedulerLogTest, ThePageSaysWhatStatusSaysOfADeviceInSlowRetry)
{
    StartSim(1);
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = AddEncoder(g, Sim->Port(0));
    TEventEntry *e = AddEvent(g, 0, 10, 0, 10, 1);
    // Gives nullopt until the first snapshot exists, or when the device isn't in it.
    const auto deviceFacts = [&]() -> std::optional<TDeviceSnapshot> {
        if (const auto snap = Sched->Snapshots().Current())
            for (const TDeviceSnapshot &ds : snap->Devices)
                if (ds.ID == d->ID)
                    return ds;
        return std::nullopt;
    };
    Clock.Set(0, 10, 0, 0);
    StartScheduler();
    ASSERT_TRUE(Pump([&] {
        const auto f = deviceFacts();
        return f && f->CarriedEventID == quint32(e->ID()) && f->LastResult == TSnapTaskResult::Confirmed;
    }));
    // The encoder starts refusing PS while it carries the event: the event's end queues the defaults,
    // which fail past the retry limit.
    Sim->SetFaults(0, [](encsim::TSimFaults &f) { f.Refuse[{0x02, -1}] = 5; });
    // 10:01:31 is one second past the event's end at 10:01:30.
    Clock.Set(0, 10, 1, 31);
    ASSERT_TRUE(Pump([&] { return Notices == 1; }));
    ASSERT_TRUE(Pump([&] {
        const auto f = deviceFacts();
        return f && f->SlowRetry && f->LastResult == TSnapTaskResult::Failed;
    }));

    // The same picture, read by /status and by the page with the device selected.
    const QJsonObject status = RenderStatus(*Sched->Snapshots().Current(), QStringLiteral("1.0.0.1")).object();
    QJsonObject device;
    for (const QJsonValue &v : status.value(QStringLiteral("devices")).toArray())
        if (quint32(v.toObject().value(QStringLiteral("id")).toInt()) == d->ID)
            device = v.toObject();
    // An empty object means the device was missing from "devices"; the whole document is printed
    // then.
    ASSERT_FALSE(device.isEmpty()) << QJsonDocument(status).toJson().toStdString();
    QTreeView *tree = Page->vtrStatus();
    tree->selectionModel()->setCurrentIndex(Page->Model()->DeviceIndex(d), QItemSelectionModel::ClearAndSelect);
    // Lets work posted to the main thread run before the panel labels are read.
    Disp.processPending(50);
    const auto panel = [&](const char *AName) {
        return Page->DevicePanel()->findChild<QLabel *>(QString::fromLatin1(AName))->text();
    };
    // Both name the same task.
    const QString task = device.value(QStringLiteral("last_task")).toString();
    // Maps /status task names onto the page's wording; any other name is expected as "Undefined".
    const QString pageTask = task == QStringLiteral("defaults") ? QStringLiteral("Default Values")
                             : task == QStringLiteral("event")  ? QStringLiteral("Event Values")
                                                                : QStringLiteral("Undefined");
    EXPECT_EQ(panel("lb_sd_LastTask"), pageTask) << task.toStdString();
    ASSERT_TRUE(device.value(QStringLiteral("slow_retry")).toBool());
    const QDateTime next =
        QDateTime::fromString(device.value(QStringLiteral("next_attempt")).toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(next.isValid());
    EXPECT_EQ(panel("lb_sd_NextAttempt"),
              FormatDateTimePattern(QStringLiteral("hh:nn:ss"), next.toLocalTime(), TFormatLocale::english()) +
                  QStringLiteral(" (slow retry)"));
    // The findings listed on the page are the errors and warnings /status gives.
    QStringList listed;
    auto *findings = Page->DevicePanel()->findChild<QListWidget *>(QStringLiteral("lb_sd_Errors"));
    for (int i = 0; i < findings->count(); ++i)
        listed << findings->item(i)->text();
    QStringList given;
    for (const char *key : {"errors", "warnings"})
        for (const QJsonValue &v : device.value(QString::fromLatin1(key)).toArray())
            given << v.toString();
    // Order counts here: every error, then every warning, just as SetFindingsTexts split them.
    EXPECT_EQ(listed, given);
}

// Two instantiations of every test: immediate answers, and answers 40 ms late.
INSTANTIATE_TEST_SUITE_P(Links, SchedulerLogTest,
                         ::testing::Values(TLinkProfile{"Loopback", 0}, TLinkProfile{"Slow", 40}),
                         [](const ::testing::TestParamInfo<TLinkProfile> &AInfo) {
                             return std::string(AInfo.param.Name);
                         });

} // namespace
