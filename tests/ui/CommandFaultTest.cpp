// Every command that changes data, with the database refusing its first, second, ... step (a
// statement or the commit) until the command goes through. After each refusal the program runs on:
// the operator got one box naming the command and the database's reason, MAIN.log the same line,
// memory is as it was, the scheduler's list holds exactly the stored events, and a second connection
// loads from the file exactly what memory holds.

#include "CommandTestUtil.h"

#include "data/FbApi.h"
#include "data/GroupExport.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "ui/EditDevice.h"
#include "ui/EditEvent.h"
#include "ui/EditGroup.h"
#include "ui/RdsLineEdit.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <map>

#include <unistd.h>

// Readable differences in the failure messages.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << AText.toStdString();
}

namespace {

// The whole repository as text: groups and devices in their order, events and targets by ID.
QString Dump(const ICustomDataBaseModule &ARepo)
{
    QStringList lines;
    for (int i = 0; i < ARepo.GetGroupCount(); ++i) {
        const TGroupDescriptor *g = ARepo.GetGroup(i);
        lines << QStringLiteral("G%1 %2 %3").arg(g->ID).arg(g->Name).arg(g->Enabled);
    }
    for (int i = 0; i < ARepo.GetDeviceCount(); ++i) {
        const TDevicePhysicalDescriptor *d = ARepo.GetDevice(i);
        lines << QStringLiteral("D%1 g%2 %3:%4 %5 cfg=%6")
                     .arg(d->ID)
                     .arg(d->GROUPID)
                     .arg(d->IP)
                     .arg(d->Port)
                     .arg(d->Enabled)
                     .arg(d->DConfig ? QString::fromLatin1(d->DConfig->SaveTo().toHex()) : QStringLiteral("-"));
    }
    std::map<qint32, QString> events;
    for (int i = 0; i < ARepo.GetEventCount(); ++i) {
        const TEventEntry *e = ARepo.GetEvent(i);
        QList<qint32> targets;
        for (const TEventTarget *t : e->Targets())
            targets << t->FDPDID;
        std::sort(targets.begin(), targets.end());
        QStringList t;
        for (qint32 id : targets)
            t << QString::number(id);
        events[e->ID()] = QStringLiteral("E%1 g%2 day%3 %4 [%5] %6")
                              .arg(e->ID())
                              .arg(e->GID())
                              .arg(e->Day())
                              .arg(e->Enabled())
                              .arg(t.join(u','))
                              .arg(QString::fromLatin1(e->SaveToBytes().toHex()));
    }
    for (const auto &[id, line] : events)
        lines << line;
    std::map<qint32, QString> targets;
    for (int i = 0; i < ARepo.GetTargetCount(); ++i) {
        const TEventTarget *t = ARepo.GetTarget(i);
        targets[t->FID] = QStringLiteral("T%1 e%2 d%3").arg(t->FID).arg(t->FEVID).arg(t->FDPDID);
    }
    for (const auto &[id, line] : targets)
        lines << line;
    return lines.join(u'\n');
}

// Per group and weekday, the events' IDs in list order: of two overlapping events, the order
// decides which one stays on air.
QMap<QPair<qint32, int>, QList<qint32>> DayOrder(const QList<const TEventEntry *> &AEvents)
{
    QMap<QPair<qint32, int>, QList<qint32>> out;
    for (const TEventEntry *e : AEvents)
        out[{e->GID(), e->Day()}] << e->ID();
    return out;
}

QMap<QPair<qint32, int>, QList<qint32>> DayOrder(const TEventScheduler &AEvents)
{
    QList<const TEventEntry *> list;
    for (int i = 0; i < AEvents.Count(); ++i)
        list << AEvents.getEvent(i);
    return DayOrder(list);
}

// In list order: of two overlapping events, the order decides which one stays on air.
// The day order as one text, to tell states apart.
QString OrderText(const QMap<QPair<qint32, int>, QList<qint32>> &AOrder)
{
    QStringList days;
    for (auto it = AOrder.cbegin(); it != AOrder.cend(); ++it) {
        QStringList ids;
        for (qint32 id : it.value())
            ids << QString::number(id);
        days << QStringLiteral("g%1/day%2: %3").arg(it.key().first).arg(it.key().second).arg(ids.join(u','));
    }
    return days.join(QStringLiteral("; "));
}

QList<qint32> EventIDs(const TEventScheduler &AEvents)
{
    QList<qint32> ids;
    for (int i = 0; i < AEvents.Count(); ++i)
        ids << AEvents.getEvent(i)->ID();
    return ids;
}

QList<qint32> EventIDs(const ICustomDataBaseModule &ARepo)
{
    QList<qint32> ids;
    for (int i = 0; i < ARepo.GetEventCount(); ++i)
        ids << ARepo.GetEvent(i)->ID();
    return ids;
}

// Presses OK the way the operator does, so the dialog's own checks run.
int PressOK(QDialog *ADialog)
{
    ADialog->show();
    ADialog->accept();
    return ADialog->result();
}

} // namespace

class CommandFaultTest;

struct TFaultCase
{
    const char *Name;
    // Stores more than one row: a kill between two of them must leave the old or the new state.
    bool MultiStep;
    // Selects what the command acts on and answers its dialogs, then runs it.
    std::function<void(CommandFaultTest &)> Run;
};

class CommandFaultTest : public CommandTest, public ::testing::WithParamInterface<TFaultCase>
{
public:
    // What a restart loads, per group's day. The events of a load belong to whoever loaded them:
    // freed once the repository is closed.
    QMap<QPair<qint32, int>, QList<qint32>> DayOrderOfAFreshLoad() const
    {
        QList<const TEventEntry *> loaded;
        {
            const std::unique_ptr<TDBMFB> db = OpenDb();
            for (int i = 0; i < db->GetEventCount(); ++i)
                loaded << db->GetEvent(i);
        }
        const auto order = DayOrder(loaded);
        qDeleteAll(loaded);
        return order;
    }
    using CommandTest::Actions;
    using CommandTest::FCtx;
    using CommandTest::FDb;
    using CommandTest::Root;

    void SetUp() override
    {
        CommandTest::SetUp();
        FCtx->Events = &FEvents;
        SetNextMessageAnswer(QMessageBox::Ok); // confirmations and error boxes
        if (QString root = qEnvironmentVariable(KillRootVariable); !root.isEmpty() ||
                                                                   !(root = qEnvironmentVariable(DiskFullRootVariable)).isEmpty()) {
            AttachAsChild(root);
            return;
        }
        // North: n1, n2; South: s1 (the same serial as n2: a duplicate).
        North = NewGroup(QStringLiteral("North"));
        South = NewGroup(QStringLiteral("South"));
        N1 = NewDevice(North);
        N2 = NewDevice(North);
        S1 = NewDevice(South);
        for (TDevicePhysicalDescriptor *d : {N2, S1}) {
            d->DConfig->PropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-DUP");
            FDb->StoreDevice(d);
        }
        // e1 targets n1 only, e2 n1 and n2, e3 every device of North.
        E1 = NewEvent(8, {N1});
        E2 = NewEvent(9, {N1, N2});
        E3 = NewEvent(10, {});
        FCtx->Calls.clear();
    }
    void TearDown() override
    {
        SetDialogHook({});
        SetNextFileName(std::nullopt);
        QueueMessageAnswers({});
        CommandTest::TearDown();
    }

    static constexpr const char *KillRootVariable = "QS_TEST_KILL_ROOT";
    static constexpr const char *DiskFullRootVariable = "QS_TEST_DISK_FULL_ROOT";
    static constexpr const char *KillStepVariable = "QS_TEST_KILL_STEP";

    // The child of a kill test: the seeded file of the parent, found again by names and times.
    void AttachAsChild(const QString &ARoot)
    {
        FDb.reset();
        FDb = std::make_unique<TDBMFB>(ARoot);
        FDb->OpenDB();
        FCtx->Follow(FDb.get());
        for (int i = 0; i < FDb->GetEventCount(); ++i)
            FEvents.AddEvent(FDb->GetEvent(i));
        for (int i = 0; i < FDb->GetGroupCount(); ++i)
            (FDb->GetGroup(i)->Name == QStringLiteral("North") ? North : South) = FDb->GetGroup(i);
        for (int i = 0; i < FDb->GetDeviceCount(); ++i) {
            TDevicePhysicalDescriptor *d = FDb->GetDevice(i);
            (d->IP.endsWith(u'1') ? N1 : d->IP.endsWith(u'2') ? N2 : S1) = d;
        }
        for (int i = 0; i < FDb->GetEventCount(); ++i) {
            TEventEntry *e = FDb->GetEvent(i);
            const int hour = EventTime::SecondOfDay(e->StartTime()) / 3600;
            (hour == 8 ? E1 : hour == 9 ? E2 : E3) = e;
        }
        FChildRoot = ARoot;
    }

    TEventEntry *NewEvent(int AHour, const QList<TDevicePhysicalDescriptor *> &ATargets)
    {
        auto *e = new TEventEntry(nullptr, -1);
        e->SetGID(qint32(North->ID));
        e->SetDay(1);
        e->SetStopTime(EventTime::Encode(AHour, 59, 30));
        e->SetStartTime(EventTime::Encode(AHour, 0, 0));
        e->SetEnabled(true);
        const QByteArray ps("NEWS    ");
        std::copy(ps.begin(), ps.end(), e->FPS.begin());
        e->FPI = 0x1234;
        QList<qint32> targets;
        for (const TDevicePhysicalDescriptor *d : ATargets)
            targets << qint32(d->ID);
        FDb->InsertEvent(e, targets); // the fake window puts it into FEvents
        return e;
    }

    void SelectGroupNode(TGroupDescriptor *AGroup)
    {
        FCtx->Page = mpDevices;
        SelectGroup(AGroup);
    }
    void SelectDeviceNode(TDevicePhysicalDescriptor *ADevice)
    {
        FCtx->Page = mpDevices;
        SelectDevice(ADevice);
    }
    void SelectEventRow(TEventEntry *AEvent)
    {
        FCtx->Page = mpTimeline;
        FCtx->Level = nlNone;
        FCtx->RowSelected = true;
        FCtx->Event = AEvent;
        FCtx->Selector = North;
        FCtx->Day = 1;
    }
    void Trigger(QAction *AAction)
    {
        Actions().UpdateActions();
        ASSERT_TRUE(AAction->isEnabled()) << AAction->objectName().toStdString();
        AAction->trigger();
    }
    // Every dialog of the command gets AAnswer.
    void Answer(std::function<int(QDialog *)> AAnswer) { SetDialogHook(std::move(AAnswer)); }

    // What a second connection reads from the file now.
    QString Loaded()
    {
        auto other = OpenDb();
        TEventScheduler adopted; // the events it loads are its list's
        for (int i = 0; i < other->GetEventCount(); ++i)
            adopted.AddEvent(other->GetEvent(i));
        return Dump(*other);
    }

    QString FChildRoot;
    TEventScheduler FEvents;
    TGroupDescriptor *North = nullptr;
    TGroupDescriptor *South = nullptr;
    TDevicePhysicalDescriptor *N1 = nullptr;
    TDevicePhysicalDescriptor *N2 = nullptr;
    TDevicePhysicalDescriptor *S1 = nullptr;
    TEventEntry *E1 = nullptr;
    TEventEntry *E2 = nullptr;
    TEventEntry *E3 = nullptr;
};

TEST_P(CommandFaultTest, EachStepFailsInTurnThenTheCommandGoesThrough)
{
    if (!FChildRoot.isEmpty())
        GTEST_SKIP() << "a kill test's child";
    ASSERT_EQ(Loaded(), Dump(*FDb)) << "the seed is stored";
    int failures = 0;
    for (int step = 1; step <= 60; ++step) {
        SCOPED_TRACE(step);
        const QString before = Dump(*FDb);
        ClearShownMessages();
        FCtx->Log.clear();
        FDb->Database().FailStep(step);
        GetParam().Run(*this);
        FDb->Database().FailStep(0);
        SetDialogHook({});
        ASSERT_LE(FCtx->Log.size(), 1) << FCtx->Log.join(u'\n').toStdString();
        // Whatever happened, memory is what the file holds, and the scheduler's list what the
        // repository lists.
        EXPECT_EQ(Loaded(), Dump(*FDb));
        EXPECT_EQ(EventIDs(FEvents), EventIDs(*FDb));
        // A restart keeps the order within each group's day.
        EXPECT_EQ(DayOrder(FEvents), DayOrderOfAFreshLoad());
        if (!FCtx->Log.isEmpty()) {
            ++failures;
            EXPECT_TRUE(FCtx->Log[0].contains(QStringLiteral("injected fault"))) << FCtx->Log[0].toStdString();
            ASSERT_FALSE(ShownMessages().isEmpty());
            EXPECT_EQ(ShownMessages().back().Icon, QMessageBox::Critical);
            EXPECT_EQ(QString(ShownMessages().back().Text).replace(u'\n', u' '), FCtx->Log[0]);
            EXPECT_EQ(Dump(*FDb), before) << "a refused command changes nothing";
            continue;
        }
        EXPECT_NE(Dump(*FDb), before) << "the command went through and changed something";
        EXPECT_GT(failures, 0) << "the command wrote nothing to refuse";
        EXPECT_EQ(failures, step - 1) << "every earlier step was refused with a message";
        return;
    }
    FAIL() << "still refused after 60 steps";
}

// The disk reports an I/O error at step N (a statement or the commit), from the first step on until
// the command goes through. Whichever way each attempt went, what the operator was told is what the
// file holds, and memory is what a restart loads.
void ExpectIoErrorsReadBack(CommandFaultTest &ATest, fb::TFbDatabase::TFault AFault);

TEST_P(CommandFaultTest, AnIoErrorAtEachStepLeavesMemoryAsTheFileHoldsIt)
{
    if (!FChildRoot.isEmpty())
        GTEST_SKIP() << "a kill test's child";
    ExpectIoErrorsReadBack(*this, fb::TFbDatabase::sfIoError);
}

// The same with a commit that the engine made and then reported as failed, as an engine that writes
// its cache out later does: the command is stored at its commit and says so.
TEST_P(CommandFaultTest, ACommitMadeThoughReportedFailedIsKeptAndSaid)
{
    if (!FChildRoot.isEmpty())
        GTEST_SKIP() << "a kill test's child";
    ExpectIoErrorsReadBack(*this, fb::TFbDatabase::sfIoErrorAfterCommit);
}

void ExpectIoErrorsReadBack(CommandFaultTest &ATest, fb::TFbDatabase::TFault AFault)
{
    TDBMFB &db = *ATest.FDb;
    auto &ctx = *ATest.FCtx;
    bool changed = false;
    for (int step = 1; step <= 60 && !changed; ++step) {
        SCOPED_TRACE(step);
        const QString before = Dump(db);
        ClearShownMessages();
        ctx.Log.clear();
        db.Database().FailStep(step, AFault);
        ATest.GetParam().Run(ATest);
        db.Database().FailStep(0);
        SetDialogHook({});
        EXPECT_EQ(ATest.Loaded(), Dump(db)) << "memory differs from the file";
        EXPECT_EQ(EventIDs(ATest.FEvents), EventIDs(db));
        EXPECT_EQ(DayOrder(ATest.FEvents), ATest.DayOrderOfAFreshLoad());
        ASSERT_LE(ctx.Log.size(), 1) << ctx.Log.join(u'\n').toStdString();
        changed = Dump(db) != before;
        if (ctx.Log.isEmpty()) {
            EXPECT_TRUE(changed) << "the command went through and changed nothing";
            continue;
        }
        ASSERT_FALSE(ShownMessages().isEmpty());
        if (changed) {
            // Stored after all: kept, and said as a warning.
            EXPECT_EQ(AFault, fb::TFbDatabase::sfIoErrorAfterCommit);
            EXPECT_TRUE(ctx.Log[0].contains(QStringLiteral("holds the change"))) << ctx.Log[0].toStdString();
            EXPECT_EQ(ShownMessages().back().Icon, QMessageBox::Warning);
        } else {
            // The import words its refusal its own way.
            EXPECT_TRUE(ctx.Log[0].contains(QStringLiteral("nothing was changed")) ||
                        ctx.Log[0].contains(QStringLiteral("cannot be imported. The database refused it")))
                << ctx.Log[0].toStdString();
            EXPECT_EQ(ShownMessages().back().Icon, QMessageBox::Critical);
        }
    }
    EXPECT_TRUE(changed) << "still refused after 60 steps";
}

// The child runs the command with a hook that kills the process before step N (a statement or the
// commit); the parent then loads the file. Every kill leaves the state before the command or the
// state after it, never a part of it. With N past the last step the child finishes: the new state.
TEST_P(CommandFaultTest, KilledAtEachStepLeavesTheOldOrTheNewState)
{
    if (!FChildRoot.isEmpty()) {
        const int killAt = qEnvironmentVariableIntValue(KillStepVariable);
        FDb->Database().FailStep(0); // counts from here
        FDb->Database().SetStepHook([killAt](int AStep, fb::TFbDatabase::TStepKind) {
            if (AStep == killAt)
                ::kill(::getpid(), SIGKILL);
        });
        GetParam().Run(*this);
        // The running program's list order, which a restart must load again.
        std::fputs(("ORDER " + OrderText(DayOrder(FEvents)).toStdString() + "\n").c_str(), stdout);
        std::fputs("DONE\n", stdout);
        std::fflush(stdout);
        // Ended without closing anything: only what the command committed is in the file.
        ::_exit(0);
    }
    if (!GetParam().MultiStep)
        GTEST_SKIP() << "one row: nothing to cut in half";

    // A state is the records and, per group's day, the events' order, which decides which of two
    // overlapping events stays on air.
    const QString old = Dump(*FDb) + u'\n' + OrderText(DayOrder(FEvents));
    FActions.reset();
    FCtx->Follow(nullptr);
    FDb.reset(); // the seed, closed the normal way
    const QString seed = Root() + QStringLiteral("/conf/tavisk.fdb");
    const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                         u'.' + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());

    QStringList states;
    QString newState;
    for (int step = 1; step <= 40 && newState.isEmpty(); ++step) {
        SCOPED_TRACE(step);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("conf"))));
        ASSERT_TRUE(QFile::copy(seed, dir.filePath(QStringLiteral("conf/tavisk.fdb"))));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(KillRootVariable), dir.path());
        env.insert(QString::fromLatin1(KillStepVariable), QString::number(step));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
        ASSERT_TRUE(child.waitForStarted(10000));
        // A child that hangs fails the test instead of the suite.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished(5000);
            FAIL() << "the child did not end";
        }
        const QByteArray out = child.readAllStandardOutput();
        const bool finished = child.exitStatus() == QProcess::NormalExit && out.contains("DONE\n");
        if (!finished) {
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString()
                                                               << child.readAllStandardError().toStdString();
        }
        TDBMFB after(dir.path());
        after.OpenDB();
        TEventScheduler adopted;
        for (int i = 0; i < after.GetEventCount(); ++i)
            adopted.AddEvent(after.GetEvent(i));
        const QString state = Dump(after) + u'\n' + OrderText(DayOrder(adopted));
        if (finished) {
            newState = state;
            const qsizetype at = out.indexOf("ORDER ");
            ASSERT_GE(at, 0) << out.toStdString();
            const QString running = QString::fromUtf8(out.mid(at + 6, out.indexOf('\n', at) - at - 6));
            EXPECT_EQ(running, OrderText(DayOrder(adopted))) << "the running program's order is not what a restart loads";
        } else {
            states << state;
        }
    }
    ASSERT_FALSE(newState.isEmpty()) << "the command never finished";
    EXPECT_NE(newState, old);
    EXPECT_GE(states.size(), 2) << "more than one step to kill at";
    for (qsizetype i = 0; i < states.size(); ++i)
        EXPECT_TRUE(states[i] == old || states[i] == newState) << "killed before step " << i + 1 << ":\n"
                                                               << states[i].toStdString();
}

namespace {

TDialogScript::TStep GroupAnswer(const QString &AName, bool AEnabled)
{
    return [=](QDialog *ADialog) {
        auto *f = qobject_cast<TEditGroupForm *>(ADialog);
        if (!f)
            return int(QDialog::Rejected);
        f->edName->setText(AName);
        f->cbEnabled->setChecked(AEnabled);
        return PressOK(f);
    };
}

TDialogScript::TStep DeviceAnswer(const QString &AGroup, const QString &AIP, int APort)
{
    return [=](QDialog *ADialog) {
        auto *f = qobject_cast<TEditDeviceForm *>(ADialog);
        if (!f)
            return int(QDialog::Rejected);
        if (const int at = f->cbGroup->findText(AGroup); !AGroup.isEmpty() && at >= 0)
            f->cbGroup->setCurrentIndex(at);
        else if (!AGroup.isEmpty())
            f->cbGroup->setEditText(AGroup); // a new group, typed in
        f->edIP->setText(AIP);
        f->edPort->setValue(APort);
        return PressOK(f);
    };
}

TDialogScript::TStep EventAnswer(std::function<void(TEditEventForm *)> AFill)
{
    return [=](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        if (!f)
            return int(QDialog::Rejected);
        AFill(f);
        return PressOK(f);
    };
}

using T = CommandFaultTest;

const TFaultCase CASES[] = {
    {"NewGroup", false,
     [](T &t) {
         t.SelectGroupNode(t.North);
         t.Answer(GroupAnswer(QStringLiteral("East"), true));
         t.Trigger(t.Actions()._ac_GroupNew);
     }},
    {"EditGroup", false,
     [](T &t) {
         t.SelectGroupNode(t.North);
         t.Answer(GroupAnswer(QStringLiteral("Nord"), false));
         t.Trigger(t.Actions()._ac_GroupEdit);
     }},
    {"EnableDisableGroup", false,
     [](T &t) {
         t.SelectGroupNode(t.South);
         t.Trigger(t.Actions()._ac_GroupEnableDisable);
     }},
    {"RemoveGroup", true,
     [](T &t) {
         t.SelectGroupNode(t.North);
         t.Trigger(t.Actions()._ac_GroupDel);
     }},
    {"MoveGroupUp", true,
     [](T &t) {
         t.SelectGroupNode(t.South);
         t.Trigger(t.Actions()._ac_MoveUp);
     }},
    {"MoveDeviceDown", true,
     [](T &t) {
         t.SelectDeviceNode(t.N1);
         t.Trigger(t.Actions()._ac_MoveDown);
     }},
    {"NewDevice", true,
     [](T &t) {
         t.SelectGroupNode(t.South);
         t.Answer(DeviceAnswer(QString(), QStringLiteral("10.9.9.9"), 4002));
         t.Trigger(t.Actions()._ac_DeviceNew);
     }},
    {"CloneDevice", true,
     [](T &t) {
         t.SelectDeviceNode(t.N2);
         t.Answer(DeviceAnswer(QString(), QStringLiteral("10.9.9.8"), 4003));
         t.Trigger(t.Actions()._ac_DeviceClone);
     }},
    // Another group and another port: the lone event is disabled, the targets go, the record goes
    // last in the order and its configuration back to defaults, all in one transaction.
    {"EditDeviceIntoAnotherGroup", true,
     [](T &t) {
         t.SelectDeviceNode(t.N1);
         t.Answer(DeviceAnswer(QStringLiteral("South"), t.N1->IP, 4099));
         t.Trigger(t.Actions()._ac_DeviceEdit);
     }},
    // A group typed into the dialog is stored with the device, in its transaction.
    {"NewDeviceInATypedGroup", true,
     [](T &t) {
         t.SelectGroupNode(t.South);
         t.Answer(DeviceAnswer(QStringLiteral("West"), QStringLiteral("10.9.9.7"), 4004));
         t.Trigger(t.Actions()._ac_DeviceNew);
     }},
    {"CloneDeviceIntoATypedGroup", true,
     [](T &t) {
         t.SelectDeviceNode(t.N2);
         t.Answer(DeviceAnswer(QStringLiteral("West"), QStringLiteral("10.9.9.6"), 4005));
         t.Trigger(t.Actions()._ac_DeviceClone);
     }},
    {"EditDeviceIntoATypedGroup", true,
     [](T &t) {
         t.SelectDeviceNode(t.N1);
         t.Answer(DeviceAnswer(QStringLiteral("West"), t.N1->IP, 4099));
         t.Trigger(t.Actions()._ac_DeviceEdit);
     }},
    {"EnableDisableDevice", false,
     [](T &t) {
         t.SelectDeviceNode(t.N2);
         t.Trigger(t.Actions()._ac_DeviceEnableDisable);
     }},
    {"RemoveDevice", true,
     [](T &t) {
         t.SelectDeviceNode(t.N1);
         t.Trigger(t.Actions()._ac_DeviceDel);
     }},
    {"NewEvent", true,
     [](T &t) {
         t.SelectEventRow(nullptr);
         t.FCtx->RowSelected = false;
         t.Answer(EventAnswer([](TEditEventForm *f) {
             f->SetTimes(12 * 60, 12 * 60 + 30);
             f->ed_D_PS->setText(QStringLiteral("NOON"));
         }));
         t.Trigger(t.Actions()._ac_EventNew);
     }},
    {"CloneEventWithItsTargets", true,
     [](T &t) {
         t.SelectEventRow(t.E2);
         t.Answer(EventAnswer([](TEditEventForm *f) { f->SetTimes(14 * 60, 14 * 60 + 30); }));
         t.Trigger(t.Actions()._ac_EventClone);
     }},
    {"EditEventReplacesItsTargets", true,
     [](T &t) {
         t.SelectEventRow(t.E2);
         t.Answer(EventAnswer([](TEditEventForm *f) { f->ed_D_PS->setText(QStringLiteral("EDITED")); }));
         t.Trigger(t.Actions()._ac_EventEdit);
     }},
    {"EnableDisableEvent", false,
     [](T &t) {
         t.SelectEventRow(t.E3);
         t.Trigger(t.Actions()._ac_EventEnableDisable);
     }},
    {"RemoveEvent", true,
     [](T &t) {
         t.SelectEventRow(t.E2);
         t.Trigger(t.Actions()._ac_EventDel);
     }},
    // Start with duplicates, Cancel, then OK to "Disable duplicated Devices?".
    {"DisableDuplicatesAtStart", false,
     [](T &t) {
         t.FCtx->Page = mpDevices;
         QueueMessageAnswers({QMessageBox::Cancel, QMessageBox::Ok});
         t.Trigger(t.Actions()._ac_SchStartStop);
         QueueMessageAnswers({});
     }},
    {"ImportGroup", true,
     [](T &t) {
         const QString file = t.Root() + QStringLiteral("/north.xml");
         if (!QFile::exists(file)) {
             SetNextFileName(file);
             t.SelectGroupNode(t.North);
             t.Trigger(t.Actions()._ac_GroupExport);
         }
         t.SelectGroupNode(t.North);
         SetNextFileName(file);
         // The name is taken: the group dialog asks for another.
         t.Answer(GroupAnswer(QStringLiteral("North 2"), true));
         t.Trigger(t.Actions()._ac_GroupImport);
         SetNextFileName(std::nullopt);
     }},
};

} // namespace

// The real engine under a disk that runs full. The child runs the command with the database file's
// writes and flushes failing (a preloaded library: ENOSPC inside the engine's own I/O), lets writes
// through again, makes one more change (a group "After"), says what memory holds, and is killed.
// What a restart loads is exactly that: what the operator was told.
TEST_P(CommandFaultTest, UnderADiskThatRunsFullARestartShowsWhatTheOperatorWasTold)
{
    const QString full = qEnvironmentVariable("QS_IOFAULT_SWITCH");
    if (!FChildRoot.isEmpty() && !full.isEmpty()) {
        QFile(full).open(QIODevice::WriteOnly); // the disk is full from here
        GetParam().Run(*this);
        SetDialogHook({});
        ASSERT_TRUE(QFile::remove(full)); // and has room again
        const QString told = FCtx->Log.isEmpty() ? QStringLiteral("-") : FCtx->Log.join(u' ');
        SelectGroupNode(South);
        Answer(GroupAnswer(QStringLiteral("After"), true));
        Trigger(Actions()._ac_GroupNew);
        SetDialogHook({});
        const QString state = Dump(*FDb) + u'\n' + OrderText(DayOrder(FEvents));
        std::fputs(("TOLD " + told.toStdString() + "\nSTATE\n" + state.toStdString() + "\nEND\n").c_str(), stdout);
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    }
    if (!FChildRoot.isEmpty())
        GTEST_SKIP() << "a kill test's child";
    const QString shim = QStringLiteral(QS_BIN_DIR "/libqs_iofault.so");
    ASSERT_TRUE(QFile::exists(shim)) << shim.toStdString();

    FActions.reset();
    FCtx->Follow(nullptr);
    FDb.reset(); // the seed, closed the normal way
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("conf"))));
    ASSERT_TRUE(QFile::copy(Root() + QStringLiteral("/conf/tavisk.fdb"), dir.filePath(QStringLiteral("conf/tavisk.fdb"))));
    const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                         u'.' + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(DiskFullRootVariable), dir.path());
    env.insert(QStringLiteral("LD_PRELOAD"), shim);
    env.insert(QStringLiteral("QS_IOFAULT_FILE"), QStringLiteral("tavisk.fdb"));
    env.insert(QStringLiteral("QS_IOFAULT_SWITCH"), dir.filePath(QStringLiteral("disk-full")));
    // The preloaded library comes before the sanitizers' runtime; the child is killed, not ended.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForStarted(10000));
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the child did not end";
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype told = out.indexOf(QStringLiteral("TOLD "));
    const qsizetype state = out.indexOf(QStringLiteral("\nSTATE\n"));
    const qsizetype end = out.indexOf(QStringLiteral("\nEND\n"));
    ASSERT_TRUE(told >= 0 && state > told && end > state) << out.toStdString()
                                                          << child.readAllStandardError().toStdString();
    const QString said = out.mid(told + 5, state - told - 5);
    const QString running = out.mid(state + 7, end - state - 7);

    TDBMFB after(dir.path());
    after.OpenDB();
    TEventScheduler adopted;
    for (int i = 0; i < after.GetEventCount(); ++i)
        adopted.AddEvent(after.GetEvent(i));
    EXPECT_EQ(Dump(after) + u'\n' + OrderText(DayOrder(adopted)), running)
        << "told: " << said.toStdString();
    // The disk refused the command's writes: it was refused or, read back, kept; either way said.
    EXPECT_NE(said, QStringLiteral("-")) << "nothing was said of the full disk";
    EXPECT_TRUE(Dump(after).contains(QStringLiteral(" After "))) << "the later change is lost";
    std::printf("told: %s\n", said.toStdString().c_str());
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandFaultTest, ::testing::ValuesIn(CASES),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });
