// The operator's first day, on the real window over a temporary data folder: what the window shows
// before there is anything, the questions asked before the encoders are changed (against simulated
// encoders), the marks and hints of the views, the help window and the layout at the first-start size.

#include "MainFormFixture.h"

#include "../support/DayLogs.h"
#include "../support/SimRecords.h"
#include "SimHarness.h"
#include "_conn/DevManager.h"
#include "app/GuiBalloon.h"
#include "app/GuiHelp.h"
#include "data/DBModule.h"
#include "data/RepositoryNotifier.h"
#include "ui/Actions.h"
#include "ui/DayViewModel.h"
#include "ui/Device_Form.h"
#include "ui/EditDevice.h"
#include "ui/EditEvent.h"
#include "ui/EditGroup.h"
#include "ui/SchedulePage.h"
#include "ui/SelectedEventPanel.h"
#include "ui/StatusModel.h"
#include "ui/TimelinePage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>

#include <chrono>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class FirstDayTest : public MainFormFixture
{
protected:
    void TearDown() override
    {
        SetDialogHook({});
        SetShellOpenHook({});
        QueueMessageAnswers({});
        MainFormFixture::TearDown();
        FSim.reset();
    }
    TActionsForm *Actions() const { return FForm->Actions(); }
    // A group "Coast" with one enabled device per simulated encoder, added to the seeded folder.
    void AddSimGroup(int ACount, const std::function<void(TDevicePhysicalDescriptor *, int)> &AChange = {})
    {
        FSim = std::make_unique<encsim::TSimHarness>(ACount);
        // The events the repository loads belong to whoever loaded them, after it has written them back.
        QList<TEventEntry *> loaded;
        const auto freeLoaded = qScopeGuard([&loaded] { qDeleteAll(loaded); });
        TDBM db(FRoot.path());
        ASSERT_TRUE(db.Compatible());
        for (int i = 0; i < db.GetEventCount(); ++i)
            loaded << db.GetEvent(i);
        auto *coast = new TGroupDescriptor{0, true, u"Coast"_s};
        db.AddGroup(coast);
        testrun::AddSimRecords(db, *coast, *FSim, "DEFAULTS", AChange);
    }
    // The PS texts the simulated encoder AIndex received, in order.
    std::vector<std::string> PSSent(int AIndex) const
    {
        std::vector<std::string> out;
        for (const encsim::TSimFrameRecord &f : FSim->Frames(AIndex))
            for (const encsim::TSimElementRecord &el : f.Elements)
                if (el.MEC == 0x02)
                    out.emplace_back(el.Data.begin(), el.Data.end());
        return out;
    }
    QString MainLog() const { return testrun::DayLogs(FRoot.path(), u"MAIN.log"_s); }
    bool WaitFor(const std::function<bool()> &APred, int AMs = 20000)
    {
        return QTest::qWaitFor(APred, AMs);
    }
    // Returns once the scheduler has reported its first step after the start.
    void StartSchedule()
    {
        ClearShownMessages();
        Actions()->_ac_SchStartStop->trigger();
        ASSERT_TRUE(WaitFor([&] { return Actions()->_ac_SchStartStop->text() == u"Stop Schedule"_s; }));
    }
    QModelIndex GroupNode(const QString &AName) const
    {
        const QAbstractItemModel *m = FForm->DevicesPage()->Model();
        for (int g = 0; g < m->rowCount(); ++g)
            if (m->index(g, 0).data().toString() == AName)
                return m->index(g, 0);
        return {};
    }

    std::unique_ptr<encsim::TSimHarness> FSim;
};

QStringList MessageTexts()
{
    QStringList out;
    for (const TShownMessage &m : ShownMessages())
        out << m.Text;
    return out;
}

} // namespace

// --- the questions before the encoders change ---

TEST_F(FirstDayTest, ExitWhileRunningAsksAndOnlyYesSendsTheDefaultsAndCloses)
{
    AddSimGroup(1);
    Start();
    StartSchedule();
    ASSERT_TRUE(WaitFor([&] { return PSSent(0).size() == 1; })) << "defaults at the start";

    // No: the window stays, the schedule runs on, the encoder hears nothing.
    QueueMessageAnswers({QMessageBox::No});
    ClearShownMessages();
    FForm->close();
    EXPECT_EQ(MessageTexts(), QStringList{u"The schedule is running. Exit and send the encoders their defaults?"_s});
    EXPECT_FALSE(FForm->IsClosed());
    EXPECT_NE(FForm->SchedulerState(), essIdle);
    // Not a guessed wait: two whole cycles of the schedule pass after the answer, and a stop asked
    // for would have ended the first of them.
    const auto cycle = [this] { return FForm->ESCHED()->Snapshots().Current()->CycleTime; };
    const TEpochMs answered = cycle();
    ASSERT_TRUE(WaitFor([&] { return cycle() > answered; }));
    const TEpochMs first = cycle();
    ASSERT_TRUE(WaitFor([&] { return cycle() > first; }));
    EXPECT_NE(FForm->SchedulerState(), essIdle);
    EXPECT_EQ(PSSent(0).size(), 1u);

    // Yes: closed, and the shutdown sends the defaults once more.
    QueueMessageAnswers({QMessageBox::Yes});
    ClearShownMessages();
    Actions()->_ac_Exit->trigger();
    EXPECT_EQ(ShownMessages().size(), 1);
    EXPECT_TRUE(FForm->IsClosed());
    FForm.reset(); // CleanUp: the stop sequence
    ASSERT_EQ(PSSent(0).size(), 2u);
    EXPECT_EQ(PSSent(0).back(), "DEFAULTS");
}

// The program as it runs: while the window is busy (a long import, a big repaint, a slow disk), an
// event still goes on air at its second; the window catches up with the log afterwards.
// Two events by the real clock the schedule runs on, a minute apart (events start on the minute and
// end at its half): the first goes on air with the window free, which gives the usual time on this
// machine; the second starts while the window is busy for ten seconds with the device's own window
// open, and must not take much longer.
TEST_F(FirstDayTest, EventGoesOnAirWhileTheWindowIsBusyForTenSeconds)
{
    using TSteady = std::chrono::steady_clock;
    QDateTime now = QDateTime::currentDateTime();
    if (now.time().secsTo(QTime(23, 55)) < 0)
        GTEST_SKIP() << "too close to midnight for the events in the same day";
    AddSimGroup(1);
    // The moments the events are due are taken from the same reading of both clocks.
    TSteady::time_point firstAt, secondAt;
    {
        QList<TEventEntry *> loaded;
        const auto freeLoaded = qScopeGuard([&loaded] { qDeleteAll(loaded); });
        TDBM db(FRoot.path());
        for (int i = 0; i < db.GetEventCount(); ++i)
            loaded << db.GetEvent(i);
        TGroupDescriptor *coast = db.GetGroup(db.GetGroupCount() - 1);
        const auto addEvent = [&](QTime AStart, QTime AStop, const char *APS) {
            const QTime stop = AStop;
            auto *e = new TEventEntry(nullptr, -1);
            e->SetGID(qint32(coast->ID));
            e->SetDay(quint8(now.date().dayOfWeek() - 1));
            e->SetStopTime(EventTime::Encode(stop.hour(), stop.minute(), stop.second()));
            e->SetStartTime(EventTime::Encode(AStart.hour(), AStart.minute(), AStart.second()));
            e->SetEnabled(true);
            e->FPS.fill(' ');
            std::memcpy(e->FPS.data(), APS, std::strlen(APS));
            db.AddEvent(e);
            loaded << e;
        };
        const TSteady::time_point steadyNow = TSteady::now();
        now = QDateTime::currentDateTime();
        // The first whole minute at least ten seconds away, for the start batch to end before it.
        const QTime soonest = now.time().addSecs(10);
        QTime first(soonest.hour(), soonest.minute());
        if (first < soonest)
            first = first.addSecs(60);
        const QTime second = first.addSecs(60);
        firstAt = steadyNow + std::chrono::milliseconds(now.time().msecsTo(first));
        secondAt = steadyNow + std::chrono::milliseconds(now.time().msecsTo(second));
        addEvent(first, first.addSecs(30), "USUAL");
        addEvent(second, second.addSecs(150), "BUSY OK");
    }
    Start();
    StartSchedule();
    ASSERT_TRUE(WaitFor([&] { return PSSent(0).size() == 1; })) << "defaults at the start";
    ASSERT_LT(TSteady::now(), firstAt - std::chrono::seconds(1)) << "the start batch took too long to try";

    // The usual time, with the window serving as it does.
    ASSERT_TRUE(WaitFor([&] { return PSSent(0).size() == 2; }, 90000));
    const double usual = std::chrono::duration<double>(TSteady::now() - firstAt).count();
    ASSERT_EQ(PSSent(0).back(), "USUAL   ");
    ASSERT_GE(usual, 0.0) << "the first event went on air before its start";
    ASSERT_TRUE(WaitFor([&] { return PSSent(0).size() == 3; }, 60000)) << "the first event's end";
    ASSERT_EQ(PSSent(0).back(), "DEFAULTS");

    // The device's own window is open, and it asks nothing of the link that would wait for it.
    TDevicePhysicalDescriptor *device = FForm->DataModule()->GetDevice(FForm->DataModule()->GetDeviceCount() - 1);
    ASSERT_NE(device->DevRef, nullptr);
    auto *deviceWindow = dynamic_cast<QWidget *>(device->DevRef->Form());
    ASSERT_NE(deviceWindow, nullptr);
    deviceWindow->show();
    EXPECT_EQ(device->DevRef->PacketListenerCount(), 0);

    // The window is busy from a second before the second event until ten seconds after it: no event
    // of its loop, no queued call, runs meanwhile.
    ASSERT_TRUE(WaitFor([&] { return TSteady::now() >= secondAt - std::chrono::seconds(1); }, 90000));
    ASSERT_EQ(PSSent(0).size(), 3u) << "the second event went on air before the window was busy";
    TSteady::time_point onAir{};
    while (TSteady::now() < secondAt + std::chrono::seconds(10)) {
        if (onAir == TSteady::time_point{} && PSSent(0).size() == 4)
            onAir = TSteady::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const QDateTime busyEnded = QDateTime::currentDateTime();
    ASSERT_NE(onAir, TSteady::time_point{}) << "the event waited for the window";
    EXPECT_EQ(PSSent(0).back(), "BUSY OK ");
    const double busy = std::chrono::duration<double>(onAir - secondAt).count();
    EXPECT_GE(busy, 0.0) << "on air before its start";
    EXPECT_LT(busy, 2 * usual + 1.5) << "usual " << usual << " s, while busy " << busy << " s";
    std::printf("on air after %.2f s as usual, %.2f s with the window busy\n", usual, busy);
    deviceWindow->hide();

    // Once free, the window writes what the scheduler said meanwhile, stamped when it was said.
    QString log;
    ASSERT_TRUE(WaitFor([&] {
        QDirIterator it(FRoot.path(), {u"SCH.log"_s}, QDir::Files, QDirIterator::Subdirectories);
        QFile f(it.hasNext() ? it.next() : QString());
        log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        return log.count(u"Device Task Completion: "_s) >= 4;
    })) << log.toStdString();
    const qsizetype at = log.lastIndexOf(u"Device Task Completion: "_s);
    const qsizetype stamp = log.lastIndexOf(u'[', at);
    ASSERT_GE(stamp, 0);
    const QTime written = QTime::fromString(log.mid(stamp + 13, 12), u"hh:mm:ss.zzz"_s);
    ASSERT_TRUE(written.isValid()) << log.mid(stamp, 30).toStdString();
    EXPECT_LT(written, busyEnded.time().addSecs(-5)) << "stamped when the batch ended, not when written";
}

TEST_F(FirstDayTest, StopScheduleAsksTheSameWay)
{
    AddSimGroup(1);
    Start();
    StartSchedule();
    ASSERT_TRUE(WaitFor([&] { return PSSent(0).size() == 1; }));

    QueueMessageAnswers({QMessageBox::No});
    ClearShownMessages();
    Actions()->_ac_SchStartStop->trigger();
    EXPECT_EQ(MessageTexts(), QStringList{u"The schedule is running. Stop it and send the encoders their defaults?"_s});
    EXPECT_NE(FForm->SchedulerState(), essIdle);

    QueueMessageAnswers({QMessageBox::Yes});
    Actions()->_ac_SchStartStop->trigger(); // returns once the stop sequence is over
    EXPECT_EQ(FForm->SchedulerState(), essIdle);
    ASSERT_EQ(PSSent(0).size(), 2u);
    EXPECT_EQ(PSSent(0).back(), "DEFAULTS");

    // After the stop the page shows the state as it is: nothing counts down any more.
    const TStatusModel *status = FForm->SchedulePage()->Model();
    EXPECT_TRUE(status->Stopped());
    const QModelIndex coast = status->index(status->rowCount() - 1, 0);
    const QModelIndex device = status->index(0, 0, coast);
    ASSERT_TRUE(device.isValid());
    EXPECT_EQ(status->index(0, 0, device).data().toString(), u"Schedule Stopped"_s);
}

TEST_F(FirstDayTest, TerminationEndsWithoutAQuestionAndStillSendsTheDefaults)
{
    AddSimGroup(1);
    Start();
    StartSchedule();
    ASSERT_TRUE(WaitFor([&] { return PSSent(0).size() == 1; }));
    // A question would be answered No and keep the window: none may come.
    SetNextMessageAnswer(QMessageBox::No);
    ClearShownMessages();
    FForm->CloseForTermination();
    EXPECT_TRUE(ShownMessages().isEmpty());
    EXPECT_TRUE(FForm->IsClosed());
    FForm.reset();
    EXPECT_EQ(PSSent(0).size(), 2u);
}

TEST_F(FirstDayTest, AutoStartDisablesADuplicateAndSaysWhichRecords)
{
    // Both records answer with the simulator's one serial number once inspected.
    AddSimGroup(2, [](TDevicePhysicalDescriptor *ADevice, int) {
        ADevice->DConfig->PropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-1");
    });
    WriteIni([](TConfigData &ACfg) { ACfg.SCH_AutoStart = true; });
    ClearShownBalloons();
    Start();
    ASSERT_TRUE(WaitFor([&] { return FForm->SchedulerState() != essIdle; }));
    TDBM *db = FForm->DataModule();
    const TDevicePhysicalDescriptor *first = db->GetDevice(3);
    const TDevicePhysicalDescriptor *second = db->GetDevice(4);
    EXPECT_TRUE(first->Enabled);
    EXPECT_FALSE(second->Enabled);
    const QString line = u"Device%1 [ 127.0.0.1 : %2 ] has the Serial Number SN-1 of Device%3 [ 127.0.0.1 : %4 ]"_s
                             .arg(second->ID)
                             .arg(second->Port)
                             .arg(first->ID)
                             .arg(first->Port);
    ASSERT_EQ(ShownBalloons().size(), 1);
    EXPECT_EQ(ShownBalloons().first().Text, u"Disabled at start as duplicates:\r\n"_s + line);
    EXPECT_EQ(ShownBalloons().first().Target, u"vtrStatus"_s);

    const QString log = MainLog();
    EXPECT_TRUE(log.contains(u"Disabled at start as a duplicate: "_s + line)) << log.toStdString();
}

TEST_F(FirstDayTest, RestartKeepsEncodersWhoseSerialNumbersShareAPrefix)
{
    // Three encoders of one maker (SIM000001 to SIM000003) and a second record of the first one.
    AddSimGroup(4, [this](TDevicePhysicalDescriptor *ADevice, int AIndex) {
        if (AIndex == 3)
            ADevice->Port = FSim->Port(0);
    });
    WriteIni([](TConfigData &ACfg) { ACfg.SCH_AutoStart = true; });
    const auto serial = [this](int AIndex) {
        return FForm->DataModule()->GetDevice(3 + AIndex)->DConfig->IdentityText(dciSerialNumber);
    };
    const QStringList expected{u"SIM000001"_s, u"SIM000002"_s, u"SIM000003"_s, u"SIM000001"_s};

    // The first start knows no serial number yet: every record is inspected and keeps what it read.
    ClearShownBalloons();
    Start();
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i < 4; ++i)
            if (serial(i) != expected.at(i))
                return false;
        return true;
    }));
    EXPECT_TRUE(ShownBalloons().isEmpty());
    FForm->CloseForTermination();
    FForm.reset();

    // After the restart only the second record of the first encoder is a duplicate, and the log
    // names its number as the encoder gave it.
    ClearShownBalloons();
    Start();
    ASSERT_TRUE(WaitFor([&] { return FForm->SchedulerState() != essIdle; }));
    TDBM *db = FForm->DataModule();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(serial(i), expected.at(i)) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(db->GetDevice(3 + i)->Enabled) << i;
    const TDevicePhysicalDescriptor *first = db->GetDevice(3);
    const TDevicePhysicalDescriptor *twin = db->GetDevice(6);
    EXPECT_FALSE(twin->Enabled);
    const QString line = u"%1 [ 127.0.0.1 : %2 ] has the Serial Number SIM000001 of %3 [ 127.0.0.1 : %2 ]"_s
                             .arg(DeviceDisplayName(*twin))
                             .arg(first->Port)
                             .arg(DeviceDisplayName(*first));
    ASSERT_EQ(ShownBalloons().size(), 1);
    EXPECT_EQ(ShownBalloons().first().Text, u"Disabled at start as duplicates:\r\n"_s + line);
    const QString log = MainLog();
    EXPECT_EQ(log.count(u"Disabled at start as a duplicate: "_s), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Disabled at start as a duplicate: "_s + line)) << log.toStdString();
}

// --- first start, and why commands are grey ---

TEST_F(FirstDayTest, EmptyDatabaseOpensOnTheDevicesPageWithFirstStepsAndNewGroup)
{
    // A data folder with settings only; the automatic start is on, as on a fresh install.
    ASSERT_TRUE(QFile::remove(FRoot.filePath(u"conf/tavisk.fdb"_s)));
    WriteIni([](TConfigData &ACfg) { ACfg.SCH_AutoStart = true; });
    Start();
    EXPECT_EQ(FForm->SchedulerState(), essIdle);
    EXPECT_EQ(FForm->CurrentPage(), int(mpDevices));
    EXPECT_TRUE(Actions()->_ac_GroupNew->isEnabled());
    QLabel *steps = FForm->DevicesPage()->FirstSteps();
    EXPECT_FALSE(steps->isHidden());
    EXPECT_TRUE(steps->text().contains(u"New Group"_s));

    SetDialogHook([](QDialog *ADialog) {
        auto *dlg = qobject_cast<TEditGroupForm *>(ADialog);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->edName->setText(u"Coast"_s);
        // OK as the operator presses it: the dialog's own checks decide.
        dlg->show();
        dlg->accept();
        return dlg->result();
    });
    Actions()->_ac_GroupNew->trigger();
    EXPECT_TRUE(steps->isHidden());
    // The timeline shows the new group's day at once.
    ASSERT_NE(FForm->SelectedTimelineGroup(), nullptr);
    EXPECT_EQ(FForm->SelectedTimelineGroup()->Name, u"Coast"_s);
}

TEST_F(FirstDayTest, EditingCommandsSayWhyTheyAreGreyWhileTheScheduleRuns)
{
    Start();
    EXPECT_EQ(Actions()->_ac_GroupNew->toolTip(), u"New Group"_s);
    StartSchedule();
    for (QAction *a : {Actions()->_ac_GroupNew, Actions()->_ac_DeviceNew, Actions()->_ac_EventNew,
                       Actions()->_ac_MoveUp}) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_FALSE(a->isEnabled());
        EXPECT_EQ(a->toolTip(), u"Stop the schedule to edit"_s);
        EXPECT_EQ(a->statusTip(), u"Stop the schedule to edit"_s);
    }
    EXPECT_EQ(Actions()->_ac_SchStartStop->toolTip(), u"Stop Schedule"_s);
    QueueMessageAnswers({QMessageBox::Yes});
    Actions()->_ac_SchStartStop->trigger();
    ASSERT_EQ(FForm->SchedulerState(), essIdle);
    FForm->ShowPage(mpDevices);
    EXPECT_EQ(Actions()->_ac_GroupNew->toolTip(), u"New Group"_s);
    EXPECT_EQ(Actions()->_ac_GroupNew->statusTip(), u"New Group"_s);
}

TEST_F(FirstDayTest, EventCommandsFollowTheRowThatShowsSelected)
{
    AddSimGroup(1); // a second group to switch to
    Start();
    FForm->ShowPage(mpTimeline);
    QComboBox *groups = FForm->TimelinePage()->GroupSelector();
    ASSERT_GE(groups->count(), 2);
    QTreeView *dayView = FForm->TimelinePage()->DayView();
    const int north = groups->findText(u"North"_s);
    groups->setCurrentIndex(north);
    ASSERT_GT(dayView->model()->rowCount(), 0);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));

    // Nothing selected: the grey commands say what they wait for, in the menu as on the tool bar.
    QAction *edit = Actions()->_ac_EventEdit;
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), u"Select an Event in the list first"_s);
    auto *menu = FForm->findChild<QMenu *>(u"mnSchedule"_s);
    ASSERT_NE(menu, nullptr);
    menu->popup(FForm->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(edit);
    EXPECT_EQ(FForm->statusBar()->currentMessage(), u"Select an Event in the list first"_s);
    menu->hide();
    FForm->ShowPage(mpDevices);
    EXPECT_EQ(edit->statusTip(), u"Open the Timeline page to use this command"_s);
    FForm->ShowPage(mpTimeline);

    const auto clickRow = [&](int ARow) {
        const QRect r = dayView->visualRect(dayView->model()->index(ARow, 1));
        QTest::mouseClick(dayView->viewport(), Qt::LeftButton, {}, r.center());
    };
    clickRow(0);
    ASSERT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), edit->text());
    const TEventEntry *selected = FForm->SelectedEvent();
    ASSERT_NE(selected, nullptr);

    // The rows built again, as a stop of the schedule does: the same event stays selected, and the
    // commands with it.
    FForm->TimelinePage()->FixTimes();
    EXPECT_EQ(FForm->SelectedEvent(), selected);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(Actions()->_ac_EventDel->isEnabled());

    // Another group and back: nothing shows selected, and the commands are grey with it.
    groups->setCurrentIndex(north == 0 ? 1 : 0);
    groups->setCurrentIndex(north);
    EXPECT_TRUE(dayView->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(edit->isEnabled());
    // A click on the row that is current but not selected selects it, and the commands follow.
    dayView->selectionModel()->setCurrentIndex(dayView->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    clickRow(0);
    EXPECT_EQ(dayView->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(Actions()->_ac_EventClone->isEnabled());
}

// --- marks and hints of the views ---

TEST_F(FirstDayTest, DeviceWithoutSavedDefaultsCarriesAWarningMarkInTheTree)
{
    Start();
    const QAbstractItemModel *m = FForm->DevicesPage()->Model();
    const QModelIndex north = GroupNode(u"North"_s);
    const QModelIndex device = m->index(0, 0, north);
    EXPECT_TRUE(device.data(vrNoDefaults).toBool());
    EXPECT_FALSE(device.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(device.data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(north.data(vrNoDefaults).toBool());
    EXPECT_FALSE(m->index(0, 0, device).data(vrNoDefaults).toBool()); // information rows carry none

    // One saved value is a saved default; the node follows the announced change.
    TDevicePhysicalDescriptor *rec = FForm->DataModule()->GetDevice(0);
    rec->DConfig->PropIG(dciTP, dcgDefaults)->SetAsInteger(1);
    FForm->DataModule()->Notifier()->RecordChanged(TRecordKind::Device, rec->ID, TRecordChange::Changed);
    EXPECT_FALSE(device.data(vrNoDefaults).toBool());
    EXPECT_TRUE(device.data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(m->index(1, 0, north).data(vrNoDefaults).toBool());

    // The status tree says the same of its device nodes, beside its usual warning mark.
    FForm->SchedulePage()->SchedulerStatus(essIdle);
    const TStatusModel *status = FForm->SchedulePage()->Model();
    const QModelIndex statusNorth = status->index(0, 0);
    ASSERT_EQ(status->rowCount(statusNorth), 2);
    EXPECT_FALSE(status->index(0, 0, statusNorth).data(TStatusModel::NoDefaultsRole).toBool());
    EXPECT_TRUE(status->index(0, 0, statusNorth).data(Qt::ToolTipRole).isNull());
    EXPECT_TRUE(status->index(1, 0, statusNorth).data(TStatusModel::NoDefaultsRole).toBool());
    EXPECT_FALSE(status->index(1, 0, statusNorth).data(Qt::ToolTipRole).toString().isEmpty());
}

TEST_F(FirstDayTest, SpreadChosenThroughAccessibilityRebuildsTheDay)
{
    Start();
    FForm->ShowPage(mpTimeline);
    const TDayViewModel *day = FForm->TimelinePage()->Model();
    ASSERT_EQ(day->rowCount(), 2); // Wednesday's two events, compact
    auto *spread = FForm->findChild<QRadioButton *>(u"rbSpread"_s);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(spread);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    const QStringList names = iface->actionInterface()->actionNames();
    const QString toggle = names.contains(QAccessibleActionInterface::toggleAction())
                               ? QAccessibleActionInterface::toggleAction()
                               : QAccessibleActionInterface::pressAction();
    iface->actionInterface()->doAction(toggle);
    EXPECT_TRUE(spread->isChecked());
    EXPECT_GT(day->rowCount(), 2) << "the free periods of the day are listed";
    // And back by keyboard on "Compact".
    auto *compact = FForm->findChild<QRadioButton *>(u"rbCompact"_s);
    compact->setChecked(true);
    EXPECT_EQ(day->rowCount(), 2);
}

TEST_F(FirstDayTest, ComboBoxesAreNamedByTheirCaption)
{
    Start();
    auto check = [](QWidget *ARoot) {
        const QList<QComboBox *> boxes = ARoot->findChildren<QComboBox *>();
        ASSERT_FALSE(boxes.isEmpty());
        for (QComboBox *box : boxes) {
            if (box->count() == 0)
                box->addItem(u"Item text"_s);
            box->setCurrentIndex(0);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
            ASSERT_NE(iface, nullptr);
            const QString name = iface->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << box->objectName().toStdString();
            EXPECT_NE(name, box->currentText()) << box->objectName().toStdString();
            EXPECT_EQ(iface->text(QAccessible::Value), box->currentText()) << box->objectName().toStdString();
        }
    };
    check(FForm.get());
    TEditEventForm editor(*FForm->DataModule(), FForm.get());
    check(&editor);
}

TEST_F(FirstDayTest, DeviceWindowClosesFromTheKeyboard)
{
    Start();
    TDevicePhysicalDescriptor *rec = FForm->DataModule()->GetDevice(0);
    auto *form = dynamic_cast<TDeviceForm *>(rec->DevRef->Form());
    ASSERT_NE(form, nullptr);
    // Esc runs the close sequence with its question: No keeps the window.
    form->show();
    QApplication::setActiveWindow(form);
    QueueMessageAnswers({QMessageBox::No});
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(MessageTexts().last(), u"Some fields are incomplete!\r\nExit Anyway?"_s);
    QueueMessageAnswers({QMessageBox::Yes});
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    // The close button does the same.
    form->show();
    QueueMessageAnswers({QMessageBox::Yes});
    ASSERT_NE(form->CloseButton(), nullptr);
    form->CloseButton()->click();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FirstDayTest, DeleteOnTheTimelineAsksBeforeRemovingTheEvent)
{
    Start();
    FForm->ShowPage(mpTimeline);
    QTreeView *dayView = FForm->TimelinePage()->DayView();
    dayView->selectionModel()->setCurrentIndex(dayView->model()->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int before = FForm->Events()->Count();
    QueueMessageAnswers({QMessageBox::Cancel});
    ClearShownMessages();
    QTest::keyClick(dayView, Qt::Key_Delete);
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_TRUE(ShownMessages().first().Text.startsWith(u"Remove Event?\r\nAre You Sure?"_s));
    // The times as the list shows them.
    const QString listed = dayView->model()->index(0, 1).data().toString() + u'-' +
                           dayView->model()->index(0, 2).data().toString();
    EXPECT_EQ(listed, u"08:00:00-08:29:30"_s);
    EXPECT_TRUE(ShownMessages().first().Text.endsWith(u' ' + listed)) << ShownMessages().first().Text.toStdString();
    EXPECT_EQ(FForm->Events()->Count(), before);
    QueueMessageAnswers({QMessageBox::Ok});
    QTest::keyClick(dayView, Qt::Key_Delete);
    EXPECT_EQ(FForm->Events()->Count(), before - 1);
}

TEST_F(FirstDayTest, HelpOpensInTheProgramsOwnWindowWhenNoProgramTakesIt)
{
    Start();
    int asked = 0;
    SetShellOpenHook([&asked](const QUrl &) {
        ++asked;
        return false;
    });
    ClearShownMessages();
    Actions()->_ac_Help->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ShownMessages().isEmpty());
    auto *browser = FForm->findChild<QTextBrowser *>(u"tbHelp"_s);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_EQ(browser->documentTitle(), u"Quintrel Scheduler Help"_s);
    EXPECT_TRUE(browser->toPlainText().contains(u"Compact"_s));
    browser->window()->close();
}

// --- layout at the first-start size ---

namespace {

// Every visible control whose text does not fit its rectangle, as "name: text" (the class for a
// control without a name). Qt's own parts (named "qt_...") are left out.
QStringList CutTexts(QWidget *ARoot)
{
    QStringList cut;
    const auto named = [](const QWidget *AWidget) {
        return AWidget->isVisible() && !AWidget->objectName().startsWith(u"qt_"_s);
    };
    const auto report = [&cut](const QWidget *AWidget, const QString &AText, int ANeed, int AHave) {
        const QString name = AWidget->objectName().isEmpty() ? QString::fromLatin1(AWidget->metaObject()->className())
                                                             : AWidget->objectName();
        if (ANeed > AHave)
            cut << u"%1: \"%2\" needs %3 px, has %4"_s.arg(name, AText).arg(ANeed).arg(AHave);
    };
    for (QLabel *l : ARoot->findChildren<QLabel *>()) {
        if (!named(l) || l->text().isEmpty() || Qt::mightBeRichText(l->text()))
            continue;
        // A caption bound to its field shows its shortcut underlined, not as "&".
        QString shown = l->text();
        if (l->buddy())
            shown.replace(u"&&"_s, u"\x01"_s).remove(u'&').replace(u'\x01', u'&');
        if (l->wordWrap()) {
            // A wrapped text needs the height its lines take at the width it has.
            report(l, shown + u" (wrapped)"_s, l->heightForWidth(l->width()), l->height());
            continue;
        }
        const QFontMetrics fm(l->font());
        const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        report(l, shown, fm.horizontalAdvance(shown), r.width());
        report(l, shown + u" (height)"_s, fm.height(), r.height());
    }
    for (QAbstractButton *b : ARoot->findChildren<QAbstractButton *>()) {
        if (!named(b) || b->text().isEmpty())
            continue;
        // A tool bar's icon-only buttons show no text.
        if (auto *tool = qobject_cast<QToolButton *>(b); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        const QString text = QString(b->text()).remove(u'&');
        const QFontMetrics fm(b->font());
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        QStyle *style = b->style();
        QRect room;
        if (auto *push = qobject_cast<QPushButton *>(b)) {
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.text = text;
            room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        } else if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = text;
            room = style->subElementRect(qobject_cast<QCheckBox *>(b) ? QStyle::SE_CheckBoxContents
                                                                        : QStyle::SE_RadioButtonContents,
                                         &opt, b);
        } else {
            room = b->rect().adjusted(3, 3, -3, -3);
        }
        report(b, text, fm.horizontalAdvance(text) + icon, room.width());
        report(b, text + u" (height)"_s, fm.height(), room.height() + 2);
    }
    for (QComboBox *c : ARoot->findChildren<QComboBox *>()) {
        if (!named(c) || c->currentText().isEmpty() || c->isEditable())
            continue;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = false;
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        report(c, c->currentText(), QFontMetrics(c->font()).horizontalAdvance(c->currentText()), field.width());
    }
    for (QLineEdit *e : ARoot->findChildren<QLineEdit *>()) {
        const QWidget *owner = qobject_cast<QComboBox *>(e->parentWidget()) ? e->parentWidget() : e;
        const QString text = e->text().isEmpty() ? e->placeholderText() : e->text();
        if (!named(owner) || text.isEmpty() || !e->isVisible())
            continue;
        const QRect r = e->contentsRect();
        const int frame = e->hasFrame() ? 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        report(owner, text, QFontMetrics(e->font()).horizontalAdvance(text), r.width() - frame - 4);
    }
    for (QTreeView *v : ARoot->findChildren<QTreeView *>()) {
        if (!named(v) || v->isHeaderHidden())
            continue;
        const QHeaderView *h = v->header();
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            const QString caption = v->model()->headerData(i, Qt::Horizontal).toString();
            report(v, caption, h->fontMetrics().horizontalAdvance(caption) + margin, h->sectionSize(i));
        }
    }
    return cut;
}

} // namespace

TEST_F(FirstDayTest, NothingTheOperatorNeedsIsCutAtTheFirstStartSize)
{
    // The first start takes its size from the screen; the offscreen screen is smaller than the one
    // aimed at, so the size is given here.
    Start();
    FForm->show();
    FForm->resize(TMainForm::FirstStartSize());
    QTest::qWait(50);
    EXPECT_EQ(FForm->size(), TMainForm::FirstStartSize());

    // The first day's commands lead the tool bar and are all on it; what may overflow behind the
    // extension button is in the menus as well.
    QToolBar *bar = FForm->findChild<QToolBar *>(u"tbCommands"_s);
    ASSERT_NE(bar, nullptr);
    const QList<QAction *> first = {Actions()->_ac_SchStartStop, Actions()->_ac_Settings, Actions()->_ac_GroupNew,
                                    Actions()->_ac_DeviceNew,    Actions()->_ac_DeviceInspectLogin,
                                    Actions()->_ac_DeviceSetup,  Actions()->_ac_EventNew,
                                    Actions()->_ac_EventEdit,    Actions()->_ac_EventDel};
    for (QAction *a : first) {
        QWidget *button = bar->widgetForAction(a);
        EXPECT_TRUE(button && button->isVisible() && bar->rect().contains(button->geometry()))
            << a->text().toStdString();
    }
    // At that width every command shows: the second row holds the device and group commands and
    // the moves.
    QToolBar *more = FForm->findChild<QToolBar *>(u"tbMoreCommands"_s);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(FForm->toolBarBreak(more), true);
    for (QToolBar *row : {bar, more})
        for (QAction *a : row->actions()) {
            if (a->isSeparator())
                continue;
            QWidget *button = row->widgetForAction(a);
            EXPECT_TRUE(button && button->isVisible() && row->rect().contains(button->geometry()))
                << a->text().toStdString();
        }
    QList<QAction *> onBars = bar->actions() + more->actions();
    for (QAction *a : FForm->findChildren<QAction *>()) {
        // Exit, About and Help are the menu bar's own, Restore the tray's; Inspect Device is on the bar in its
        // guarded form.
        const bool barCommand = a->objectName().startsWith(u"_ac_"_s) && a != Actions()->_ac_DeviceInspect &&
                                a != Actions()->_ac_Exit && a != Actions()->_ac_About && a != Actions()->_ac_Help &&
                                a != Actions()->_ac_Restore;
        if (barCommand) {
            EXPECT_TRUE(onBars.contains(a)) << a->objectName().toStdString();
        }
    }
    QList<QAction *> inMenus;
    for (QAction *entry : FForm->menuBar()->actions())
        if (entry->menu())
            inMenus << entry->menu()->actions();
    for (QAction *a : bar->actions()) {
        if (a->isSeparator() || (bar->widgetForAction(a) && bar->widgetForAction(a)->isVisible()))
            continue;
        EXPECT_TRUE(inMenus.contains(a) || a == Actions()->_ac_MoveUp || a == Actions()->_ac_MoveDown)
            << a->text().toStdString();
    }

    // A long group name, an event on air now (bold times) and the values of an event in the panel.
    TGroupDescriptor *north = FForm->DataModule()->GetGroup(0);
    north->Name = u"Coast FM Transmitters"_s;
    FForm->FillGroups();
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        FForm->ShowPage(page);
        if (page == 2) {
            TEventEntry *ev = FForm->Events()->getEvent(0);
            ev->FDIMS = 1;
            ev->FDIAH = 0;
            ev->FDICO = 0;
            ev->FDIDS = 1;
            FForm->SchedulePage()->EventPanel()->ShowSelectedEvent(ev);
        }
        QTest::qWait(20);
        const QStringList cut = CutTexts(FForm->Pages()->currentWidget());
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u"\n"_s).toStdString();
    }
    const QStringList cutBar = CutTexts(bar);
    EXPECT_TRUE(cutBar.isEmpty()) << cutBar.join(u"\n"_s).toStdString();
    // The bold times of the event on air now fit their columns.
    QFont bold = FForm->TimelinePage()->DayView()->font();
    bold.setBold(true);
    const QHeaderView *header = FForm->TimelinePage()->DayView()->header();
    for (int column : {1, 2})
        EXPECT_GE(header->sectionSize(column), QFontMetrics(bold).horizontalAdvance(u"08:29:30"_s) + 8);
    // On a window wider than the columns the last column (DI, the longest text) takes the room to its
    // right instead of staying cut.
    QTreeView *day = FForm->TimelinePage()->DayView();
    FForm->ShowPage(mpTimeline);
    FForm->resize(header->length() + 600, FForm->height());
    QTest::qWait(20);
    const int last = header->count() - 1;
    EXPECT_GE(header->sectionPosition(last) + header->sectionSize(last), day->viewport()->width());
}

TEST_F(FirstDayTest, StoredColumnWidthsStillWin)
{
    WriteIni([](TConfigData &ACfg) { ACfg.FRM_TIMELINE_COLS[11] = 61; });
    Start();
    const QHeaderView *header = FForm->TimelinePage()->DayView()->header();
    EXPECT_EQ(header->sectionSize(11), 61);
    // The stock width of another column grew to its caption.
    EXPECT_GT(header->sectionSize(0), 70);
}

TEST_F(FirstDayTest, DialogsShowTheirTextsWhole)
{
    Start();
    TEditDeviceForm device(FForm.get());
    device.show();
    QTest::qWait(20);
    QStringList cut = CutTexts(&device);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u"\n"_s).toStdString();

    TEditEventForm event(*FForm->DataModule(), FForm.get());
    event.show();
    QTest::qWait(20);
    cut = CutTexts(&event);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u"\n"_s).toStdString();

    // A desktop with a larger font: the device dialog's hints still show whole.
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    QFont large = before;
    large.setPointSizeF(before.pointSizeF() * 1.6);
    QApplication::setFont(large);
    TEditDeviceForm bigger(FForm.get());
    bigger.show();
    QTest::qWait(20);
    cut = CutTexts(&bigger);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u"\n"_s).toStdString();
}
