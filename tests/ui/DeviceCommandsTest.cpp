// The device commands against a real repository and the simulated encoder: New Device inspects at
// once, a typed group name makes a group, an address change resets the configuration and inspects,
// a move to another group disables the events left without targets, Clone starts a fresh identity,
// Remove asks first.

#include "../support/RecordSource.h"
#include "CommandTestUtil.h"
#include "DeviceTestRig.h"

#include "SimHarness.h"
#include "ui/DeviceInspection.h"
#include "ui/Device_Form.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerThread.h"
#include "ui/EditDevice.h"
#include "ui/RadioTextGrid.h"
#include "ui/RdsLineEdit.h"

#include <QHash>
#include <QPushButton>
#include <QTest>

#include "data/FbApi.h"
#include "scheduler/EventEntry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

using namespace uitest;

namespace {

// Closes a device window as soon as it shows, as an operator who leaves the defaults for later.
// With an operator set, the operator works in the window first.
class TWindowCloser : public QObject
{
public:
    // Counts every Show the filter sees, including windows it only hides.
    int Shows = 0;
    // Optional; when empty, a shown window is only hidden.
    std::function<void(TDeviceForm *)> Operator;

protected:
    // The work is queued, so it runs on a later event-loop pass, after the show has finished, and
    // Qt still delivers the Show event itself because the base filter's result is returned.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Show) {
            ++Shows;
            QMetaObject::invokeMethod(
                AWatched,
                [this, w = static_cast<QWidget *>(AWatched)] {
                    // qobject_cast gives null for a watched widget that is not a device form; such
                    // a widget is only hidden.
                    if (auto *form = qobject_cast<TDeviceForm *>(w); form && Operator)
                        Operator(form);
                    w->hide();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

// The fake window with real devices: a device manager, the inspection and the device windows.
class TDeviceContext : public TFakeContext
{
public:
    // Disp is declared before Mgr and Mgr before Inspector, so each exists before the member built
    // on it takes it.
    explicit TDeviceContext(TDBMFB *ARepository) : TFakeContext(ARepository), Mgr(&Disp), Inspector(Mgr, nullptr) {}
    // Devices are cleared in the destructor body, before any member, the Closer installed on their
    // forms included, is destroyed.
    ~TDeviceContext() override { Mgr.Clear(); }

    // As the main window: every stored record gets its device object, every removed one loses it.
    void DeviceAdded(TDevicePhysicalDescriptor *ADevice) override
    {
        // A null record or one that already has a device is skipped, so a repeated notice does not
        // make a second device object.
        if (!ADevice || ADevice->DevRef)
            return;
        TCustomDevice *dev = Mgr.CreateDevice<TDevUECPa, TConn1TCPfun, TpaUECP>(ADevice);
        // One connect attempt and a short reconnect timeout keep inspections against a refusing
        // encoder quick.
        dev->Conn()->SetConnectAttempts(1);
        dev->Conn()->SetReconnectTimeout(100);
        dev->SetSilent(false);
        InstallDeviceFormFactory(dev, [this](TDevicePhysicalDescriptor *ARec, bool) { FRepo->StoreDevice(ARec); });
        // The filter goes on only when the window is a TDeviceForm; other windows are never closed
        // automatically.
        if (auto *form = dynamic_cast<TDeviceForm *>(dev->Form()))
            form->installEventFilter(&Closer);
        ADevice->DevRef = dev;
        // Objects lets DeviceRemoved find the device by record ID; Device and Level make the new
        // device the current selection, and NewViaCommand reads Device.
        Objects.insert(ADevice->ID, dev);
        Device = ADevice;
        Level = nlDevice;
    }
    void DeviceRemoved(quint32 AID) override
    {
        // take() removes the entry; an unknown ID finds nothing and removes nothing.
        if (TCustomDevice *dev = Objects.take(AID))
            Mgr.RemoveDevice(dev);
    }
    void TestDevice(TDevicePhysicalDescriptor *ADevice) override
    {
        Calls << QStringLiteral("TestDevice");
        // The call is recorded before the real inspection runs; its result stays in Last for the
        // tests to check.
        Last = Inspector.TestDevice(ADevice);
    }

    QHash<quint32, TCustomDevice *> Objects;
    TQtMainThreadDispatcher Disp;
    TCustomDeviceManager Mgr;
    TDeviceInspector Inspector;
    TWindowCloser Closer;
    TInspectionResult Last;
};

class DeviceCommandsTest : public CommandTest
{
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        FCtx = std::make_unique<TDeviceContext>(FDb.get());
        // Any message box not otherwise answered gets OK.
        SetNextMessageAnswer(QMessageBox::Ok);
    }
    void TearDown() override
    {
        // The hook is cleared first, since its lambda captures this fixture and must not serve a
        // dialog after the test.
        SetDialogHook({});
        FActions.reset();
        FCtx.reset(); // devices go before the repository that holds their records
        CommandTest::TearDown();
    }
    TDeviceContext &Ctx() { return static_cast<TDeviceContext &>(*FCtx); }

    // The next device dialog gets these values and OK; its caption is kept.
    void AnswerDeviceDialog(const QString &AGroupText, const QString &AIP, int APort, bool AEnabled = true)
    {
        // Caption and ShownGroup are captured before anything is typed, so they show what the
        // dialog preselected. A null AGroupText leaves the group combo as it was.
        SetDialogHook([=, this](QDialog *ADialog) {
            auto *dlg = qobject_cast<TEditDeviceForm *>(ADialog);
            EXPECT_NE(dlg, nullptr);
            // A dialog of another type is rejected, so the command stops there and the EXPECT
            // above fails.
            if (!dlg)
                return int(QDialog::Rejected);
            Caption = dlg->windowTitle();
            ShownGroup = dlg->cbGroup->currentText();
            if (!AGroupText.isNull())
                dlg->cbGroup->setEditText(AGroupText);
            dlg->edIP->setText(AIP);
            dlg->edPort->setValue(APort);
            dlg->cbEnabled->setChecked(AEnabled);
            // Pressed as the operator does, so the dialog's own checks run.
            dlg->accept();
            // Returning the dialog's result means a value the dialog refuses gives Rejected rather
            // than a forced OK.
            return dlg->result();
        });
    }
    // A device made through New Device against encoder APort of group AGroup.
    TDevicePhysicalDescriptor *NewViaCommand(TGroupDescriptor *AGroup, int APort)
    {
        // Selecting the group first is what makes the dialog preselect it.
        SelectGroup(AGroup);
        AnswerDeviceDialog(QString(), QStringLiteral("127.0.0.1"), APort);
        Actions().DeviceNew();
        // Device is set by DeviceAdded, so if the command adds nothing, this returns whatever
        // device the context saw last.
        return FCtx->Device;
    }

    QString Caption;
    QString ShownGroup;
};

} // namespace

TEST_F(DeviceCommandsTest, NewDeviceIsStoredInspectedAndItsWindowOpens)
{
    // The encoder reports a known serial, so the test can see that the inspection copied it into
    // the configuration.
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Identity.Serial = "SN-NEW"; });
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = NewViaCommand(g, sim.Port(0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Caption, QStringLiteral("New Device"));
    EXPECT_EQ(ShownGroup, QStringLiteral("North")) << "the selected group is preselected";
    EXPECT_NE(d->ID, 0u);
    EXPECT_EQ(d->GROUPID, g->ID);
    EXPECT_EQ(d->DConfig->ID(), qint32(d->ID));
    EXPECT_EQ(FDb->FindDevice(d->ID), d);
    EXPECT_EQ(Ctx().Last.Outcome, ioReady);
    EXPECT_TRUE(ShownTexts().contains(QStringLiteral("Please, Setup Device Defaults")));
    // One Show means the successful inspection opened the device window exactly once.
    EXPECT_EQ(Ctx().Closer.Shows, 1);
    EXPECT_EQ(d->DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->AsAnsiString(), QByteArray("SN-NEW"));
    EXPECT_TRUE(FCtx->Calls.contains(QStringLiteral("DeviceAdded %1").arg(d->ID)));
    // In the file before any close: the row with its group and the configuration under its ID.
    auto other = OpenDb();
    ASSERT_NE(other->FindDevice(d->ID), nullptr);
    EXPECT_EQ(other->FindDevice(d->ID)->GROUPID, g->ID);
    EXPECT_EQ(other->FindDevice(d->ID)->DConfig->ID(), qint32(d->ID));
}

TEST_F(DeviceCommandsTest, TypedGroupNameMakesANewGroup)
{
    // The encoder refuses connections, so the inspection fails and its message is shown.
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    NewGroup(QStringLiteral("North"));
    // With nothing selected, the dialog has no group to preselect.
    FCtx->Level = nlNone;
    AnswerDeviceDialog(QStringLiteral("Coast"), QStringLiteral("127.0.0.1"), sim.Port(0));
    Actions().DeviceNew();
    TDevicePhysicalDescriptor *d = FCtx->Device;
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(ShownGroup.isEmpty()) << "nothing selected: no group preselected";
    TGroupDescriptor *made = FDb->FindGroup(d->GROUPID);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name, QStringLiteral("Coast"));
    EXPECT_TRUE(made->Enabled);
    // 2 means North plus the newly made Coast.
    EXPECT_EQ(FDb->GetGroupCount(), 2);
    // The status text, then which device and why.
    const QString shown = ShownTexts().last();
    // The message's lines are split at CRLF: the first is the status, the second names the device
    // and its address.
    EXPECT_EQ(shown.section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Unable to Connect"));
    EXPECT_EQ(shown.section(QStringLiteral("\r\n"), 1, 1),
              QStringLiteral("Device: Device%1 [ 127.0.0.1 : %2 ]").arg(d->ID).arg(sim.Port(0)));
    // The failed inspection opens no window.
    EXPECT_EQ(Ctx().Closer.Shows, 0);
}

TEST_F(DeviceCommandsTest, PortOnlyEditResetsTheConfigurationAndInspects)
{
    // Two encoders whose serials differ, so reading the second one shows a serial other than the
    // first.
    encsim::TSimHarness sim(2, [](encsim::TSimConfig &c) { c.Base.Identity.Serial = "SN-{i}"; });
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = NewViaCommand(g, sim.Port(0));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Ctx().Last.Outcome, ioReady);
    // Defaults and placement are set so the later port change can show they are forgotten.
    d->DConfig->GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString("OLD PS");
    d->DConfig->SetFormParameters(TFormParameters{1, 2, 800, 500, false});
    const QByteArray firstSerial = d->DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->AsAnsiString();

    // Only the enabled flag: neither reset nor inspection.
    FCtx->Calls.clear();
    SelectDevice(d);
    // Same address and port, only disabled: the configuration must stay and no inspection may run.
    AnswerDeviceDialog(QString(), d->IP, d->Port, false);
    Actions().DeviceEdit();
    EXPECT_EQ(Caption, QStringLiteral("Edit Device"));
    EXPECT_FALSE(d->Enabled);
    EXPECT_FALSE(FCtx->Calls.contains(QStringLiteral("TestDevice")));
    EXPECT_EQ(d->DConfig->GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("OLD PS"));

    // Only the port: the other encoder is read from scratch, the old defaults and placement forgotten.
    FCtx->Calls.clear();
    ClearShownMessages();
    // Only the port changes, to the second encoder.
    AnswerDeviceDialog(QString(), d->IP, sim.Port(1), true);
    Actions().DeviceEdit();
    EXPECT_EQ(d->Port, sim.Port(1));
    EXPECT_TRUE(FCtx->Calls.contains(QStringLiteral("TestDevice")));
    EXPECT_EQ(Ctx().Last.Outcome, ioReady) << "not a serial mismatch: the old identity was forgotten";
    EXPECT_TRUE(d->DConfig->GetPropIG(dciPS, dcgDefaults)->AsAnsiString().isEmpty());
    // A width of -1 is the placement a reset configuration has.
    EXPECT_EQ(d->DConfig->FormParameters().Width, -1);
    EXPECT_NE(d->DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->AsAnsiString(), firstSerial);

    // Stored at once: read by a second connection.
    auto other = OpenDb();
    const auto row =
        fb::ExecSql(other->Database(), "select PORT from DEVICES where ID=:ID", {{"ID", qint64(d->ID)}});
    // The fallback -1 never equals a real port, so a missing row fails.
    EXPECT_EQ(row.Int(0, "PORT", -1), sim.Port(1));
}

TEST_F(DeviceCommandsTest, MoveToAnotherGroupDisablesOnlyEventsLeftWithoutTargets)
{
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    TGroupDescriptor *north = NewGroup(QStringLiteral("North"));
    TGroupDescriptor *south = NewGroup(QStringLiteral("South"));
    TDevicePhysicalDescriptor *d = NewDevice(north);
    TDevicePhysicalDescriptor *other = NewDevice(north);
    // Builds events the same way as the helper in the support test, in group North, targeting the
    // given devices.
    auto event = [&](std::vector<TDevicePhysicalDescriptor *> ATargets) {
        auto *e = new TEventEntry(nullptr, -1);
        e->SetGID(qint32(north->ID));
        e->SetEnabled(true);
        FDb->AddEvent(e);
        for (TDevicePhysicalDescriptor *t : ATargets) {
            auto *tg = new TEventTarget(-1, e->ID(), qint32(t->ID));
            FDb->AddTarget(tg);
            e->AddTarget(tg);
        }
        return e;
    };
    TEventEntry *lone = event({d});
    TEventEntry *shared = event({d, other});
    TEventEntry *forAll = event({});

    // Cancel on the confirmation: nothing moves.
    SelectDevice(d);
    // The confirmation is cancelled, so the move must not happen.
    QueueMessageAnswers({QMessageBox::Cancel});
    AnswerDeviceDialog(QStringLiteral("South"), d->IP, d->Port);
    Actions().DeviceEdit();
    EXPECT_EQ(d->GROUPID, north->ID);
    EXPECT_TRUE(lone->Enabled());
    ASSERT_FALSE(ShownTexts().isEmpty());
    // The exact text of the confirmation the move asks.
    EXPECT_EQ(ShownTexts().last(), QStringLiteral("Some Events has this Device as Target. They will be disabled, because "
                                             "will remain with NO Targets.?\r\nProceed?"));

    // OK: the lone event is disabled, the device's targets go, the device moves.
    QueueMessageAnswers({QMessageBox::Ok});
    AnswerDeviceDialog(QStringLiteral("South"), d->IP, d->Port);
    Actions().DeviceEdit();
    EXPECT_EQ(d->GROUPID, south->ID);
    EXPECT_FALSE(lone->Enabled());
    EXPECT_TRUE(shared->Enabled());
    EXPECT_TRUE(forAll->Enabled());
    EXPECT_TRUE(FDb->FindTargetsByDevice(qint32(d->ID)).isEmpty());
    EXPECT_EQ(shared->Targets().size(), 1);
    // The test made these events, so it removes them from the repository and deletes them itself.
    for (TEventEntry *e : {lone, shared, forAll}) {
        FDb->RemoveEvent(e);
        delete e;
    }
}

TEST_F(DeviceCommandsTest, CloneStartsWithItsOwnIdentity)
{
    // A refusing encoder makes the clone's inspection fail, so no device window is involved.
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *src = NewDevice(g);
    src->DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-SRC");
    src->DConfig->GetPropIG(dciPS, dcgReadBack)->SetAsAnsiString("READ");
    src->DConfig->GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString("DEFAULT");
    // Source values in every kind: identity, read-back, defaults and placement, so each copy rule
    // is checked.
    src->DConfig->SetFormParameters(TFormParameters{5, 6, 900, 600, false});
    SelectDevice(src);
    AnswerDeviceDialog(QString(), QStringLiteral("127.0.0.1"), sim.Port(0));
    Actions().DeviceClone();
    TDevicePhysicalDescriptor *clone = FCtx->Device;
    ASSERT_NE(clone, src);
    EXPECT_EQ(Caption, QStringLiteral("New Device"));
    EXPECT_EQ(ShownGroup, QStringLiteral("North"));
    EXPECT_NE(clone->ID, src->ID);
    EXPECT_EQ(clone->DConfig->ID(), qint32(clone->ID));
    EXPECT_TRUE(clone->DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->AsAnsiString().isEmpty());
    EXPECT_TRUE(clone->DConfig->GetPropIG(dciPS, dcgReadBack)->AsAnsiString().isEmpty());
    EXPECT_EQ(clone->DConfig->GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("DEFAULT"));
    EXPECT_EQ(clone->DConfig->FormParameters().Width, 900);
    // dups is filled by FindDuplicateDevices; only the returned count is checked.
    QList<TDevicePhysicalDescriptor *> dups;
    EXPECT_EQ(FindDuplicateDevices(*FDb, &dups, true), 0) << "no duplicate of its source";
    // The clone's defaults are in the file before any close.
    auto other = OpenDb();
    ASSERT_NE(other->FindDevice(clone->ID), nullptr);
    // The clone's defaults are read back through a second connection, which sees committed rows
    // only.
    EXPECT_EQ(other->FindDevice(clone->ID)->DConfig->GetPropIG(dciPS, dcgDefaults)->AsAnsiString(),
              QByteArray("DEFAULT"));
}

TEST_F(DeviceCommandsTest, RemoveAsksThenDisablesLoneEventsAndRemoves)
{
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = NewViaCommand(g, sim.Port(0));
    ASSERT_NE(d, nullptr);
    const quint32 id = d->ID;
    auto *e = new TEventEntry(nullptr, -1);
    e->SetGID(qint32(g->ID));
    e->SetEnabled(true);
    FDb->AddEvent(e);
    auto *t = new TEventTarget(-1, e->ID(), qint32(id));
    FDb->AddTarget(t);
    e->AddTarget(t);

    SelectDevice(d);
    ClearShownMessages();
    // Cancel on the question: the device must still be there.
    QueueMessageAnswers({QMessageBox::Cancel});
    Actions().DeviceDel();
    EXPECT_EQ(ShownTexts(), QStringList{QStringLiteral("Remove Device?\r\nAre You Sure?")});
    EXPECT_NE(FDb->FindDevice(id), nullptr);

    ClearShownMessages();
    // Two OKs are queued; the test then expects two messages, the second after the first is
    // answered.
    QueueMessageAnswers({QMessageBox::Ok, QMessageBox::Ok});
    Actions().DeviceDel();
    EXPECT_EQ(ShownTexts().size(), 2);
    EXPECT_EQ(FDb->FindDevice(id), nullptr);
    EXPECT_EQ(Ctx().Mgr.Count(), 0);
    EXPECT_FALSE(e->Enabled());
    {
        // Gone from the file, with its target and configuration, and the event stored disabled.
        auto other = OpenDb();
        // The scheduler takes the events read here, so they are not leaked.
        TEventScheduler adopted;
        for (int i = 0; i < other->GetEventCount(); ++i)
            adopted.AddEvent(other->GetEvent(i));
        EXPECT_EQ(other->FindDevice(id), nullptr);
        EXPECT_TRUE(other->FindTargetsByDevice(qint32(id)).isEmpty());
        ASSERT_NE(other->FindEvent(e->ID()), nullptr);
        EXPECT_FALSE(other->FindEvent(e->ID())->Enabled());
        const auto cfg = fb::ExecSql(other->Database(), "select count(*) as N from DEVC where DPDID=:D",
                                     {{"D", qint64(id)}});
        // Unlike the other checks, no fallback is given here.
        EXPECT_EQ(cfg.Int(0, "N"), 0);
    }
    // The test made this event and removes and deletes it itself.
    FDb->RemoveEvent(e);
    delete e;
}

TEST_F(DeviceCommandsTest, RemoveEndsTheLinkOnlyOnceTheRecordIsGone)
{
    encsim::TSimHarness sim(1);
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = NewViaCommand(g, sim.Port(0));
    ASSERT_NE(d, nullptr);
    const quint32 id = d->ID;
    TCustomDevice *dev = d->DevRef;
    ASSERT_NE(dev, nullptr);
    // The link is opened here so the test can see when the removal ends it.
    dev->Connect(); // as the schedule holds it during a batch
    ASSERT_TRUE(PumpUntil([&] { return dev->Connected() && sim.OpenConnections(0) == 1; }));

    // The removal is refused (here the failure reaches the test; the window's command boundary makes
    // it a message): the record stays, and so does its link.
    SelectDevice(d);
    // A database failure is armed for the removal and disarmed right after, before the checks.
    FDb->Database().FailStep(1);
    EXPECT_ANY_THROW(Actions().DeviceDel());
    FDb->Database().FailStep(0);
    ASSERT_NE(FDb->FindDevice(id), nullptr);
    EXPECT_TRUE(dev->Connected());
    EXPECT_EQ(sim.OpenConnections(0), 1);

    // Stored: the link goes with the device.
    Actions().DeviceDel();
    EXPECT_EQ(FDb->FindDevice(id), nullptr);
    // The link closes asynchronously, so the test waits up to 5000 for the encoder to see it gone.
    EXPECT_TRUE(PumpUntil([&] { return sim.OpenConnections(0) == 0; }, 5000));
}

TEST_F(DeviceCommandsTest, NewDeviceDefaultsSavedThenScheduleStartSendsExactlyThem)
{
    encsim::TSimHarness sim(1);
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    bool saved = false;
    // Runs when the new device's window shows: the operator types the defaults and presses Save.
    Ctx().Closer.Operator = [&](TDeviceForm *AForm) {
        const TRdsValueControls &d = AForm->Defaults();
        AForm->Tabs()->setCurrentIndex(dftDefaults);
        d.CCT->setCurrentIndex(0);
        d.PS->clear();
        QTest::keyClicks(d.PS, QStringLiteral("CITY FM"));
        d.PTYN->clear();
        QTest::keyClicks(d.PTYN, QStringLiteral("NEWS"));
        // Every combo is reset to its first entry, then PTY alone is set to index 3.
        for (QComboBox *c : {d.PTY, d.TA, d.TP, d.MS, d.DIMS, d.DIAH, d.DICO, d.DIDS, d.DPSOn})
            c->setCurrentIndex(0);
        d.PTY->setCurrentIndex(3);
        d.PI->setText(QStringLiteral("D3C1"));
        d.Grid->ClearRows();
        auto *save = AForm->findChild<QPushButton *>(QStringLiteral("btnSave"));
        // The button must be enabled for the click to save; the test records that before clicking.
        saved = save->isEnabled();
        save->click();
    };
    TDevicePhysicalDescriptor *rec = NewViaCommand(g, sim.Port(0));
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(Ctx().Last.Outcome, ioReady);
    EXPECT_TRUE(saved);

    // Saved into the file at once: a second connection, which sees committed rows only, reads it.
    auto other = OpenDb();
    const auto row = fb::ExecSql(other->Database(), "select CFG from DEVC where DPDID=:D", {{"D", qint64(rec->ID)}});
    ASSERT_EQ(row.Rows.size(), 1u);
    TDevConfig stored;
    ASSERT_TRUE(stored.LoadFrom(row.Bytes(0, "CFG")));
    EXPECT_EQ(stored.GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("CITY FM"));
    EXPECT_EQ(stored.GetPropIG(dciPI, dcgDefaults)->AsInteger(), 0xD3C1);
    // The inspection's link must be closed and its frames cleared, so the frames checked below
    // come from the schedule only.
    ASSERT_TRUE(PumpUntil([&] { return !rec->DevRef->Connected(); }, 5000));
    sim.ClearFrames();

    TEventScheduler events;
    {
        TEventSchedulerThread sched(events, &Ctx().Disp);
        sched.SetRecordSource(testrun::RecordsOf(*FDb));
        sched.Start();
        // The test waits for the record's ReadySet flag before stopping the schedule.
        ASSERT_TRUE(PumpUntil([&] { return rec->ReadySet.load(); }, 20000));
        sched.Stop();
        // The schedule is stopped and the test waits for it to go idle before the thread object is
        // destroyed.
        PumpUntil([&] { return sched.State() == essIdle; }, 20000);
    }
    // Returns the data of the first element with the given code; {0xEE} stands in when there is
    // none, so a missing element fails its check.
    auto first = [&](std::uint8_t AMEC) {
        for (const auto &f : sim.Frames(0))
            for (const auto &el : f.Elements)
                if (el.MEC == AMEC)
                    return el.Data;
        return std::vector<std::uint8_t>{0xEE};
    };
    const auto text = [](const char *A) { return std::vector<std::uint8_t>(A, A + std::strlen(A)); };
    // "CITY FM" (7 characters) is padded with one space to 8; "NEWS" gets four spaces.
    EXPECT_EQ(first(0x02), text("CITY FM "));
    EXPECT_EQ(first(0x3E), text("NEWS    "));
    // PI 0xD3C1 goes as two bytes, high byte first.
    EXPECT_EQ(first(0x01), (std::vector<std::uint8_t>{0xD3, 0xC1}));
    // PTY index 3 is sent as the value 3.
    EXPECT_EQ(first(0x07), std::vector<std::uint8_t>{3});
    EXPECT_EQ(first(0x03), std::vector<std::uint8_t>{0});
    EXPECT_EQ(first(0x05), std::vector<std::uint8_t>{0});
    EXPECT_EQ(first(0x04), std::vector<std::uint8_t>{0});
}

TEST_F(DeviceCommandsTest, SetupShowsTheWindowModally)
{
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    TDevicePhysicalDescriptor *d = NewViaCommand(NewGroup(QStringLiteral("North")), sim.Port(0));
    ASSERT_NE(d, nullptr);
    // The failed inspection opened no window, so the Show counted next comes from Setup.
    EXPECT_EQ(Ctx().Closer.Shows, 0) << "the failed inspection opened no window";
    Qt::WindowModality modality = Qt::NonModal;
    // The operator reads the modality at show time, before the window is hidden.
    Ctx().Closer.Operator = [&](TDeviceForm *AForm) { modality = AForm->windowModality(); };
    SelectDevice(d);
    Actions().DeviceSetup();
    EXPECT_EQ(Ctx().Closer.Shows, 1);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_FALSE(d->DevRef->Form() == nullptr);
}
