// A new event for a whole group starts from the values its encoders carry anyway, and the dialog
// marks every value that changes what their defaults put on air. On air: a simulated encoder.

#include "../support/SimulatedSchedule.h"
#include "CommandTestUtil.h"

#include "app/GuiBalloon.h"
#include "station/DefaultsOnAir.h"
#include "ui/EditEvent.h"
#include "ui/RdsLineEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Defaults an operator saved: TP on, PTY 10, stereo and static, "DEFAULTS" / "PTYNDEF", PI C201.
void SaveDefaults(TDevicePhysicalDescriptor *ADevice)
{
    TDevConfig *c = ADevice->DConfig.get();
    const auto set = [c](qint32 AID, qint32 AValue) { c->PropIG(AID, dcgDefaults)->SetAsInteger(AValue); };
    set(dciCCT, 0);
    set(dciPTY, 10);
    set(dciTA, 0);
    set(dciTP, 1);
    set(dciMS, 1);
    set(dciDIMS, 1);
    set(dciDIAH, 0);
    set(dciDICO, 0);
    set(dciDIDS, 0);
    set(dciDPSOn, 0);
    set(dciDPSParse, 0);
    set(dciPI, 0xC201);
    c->PropIG(dciPS, dcgDefaults)->SetAsAnsiString("DEFAULTS");
    c->PropIG(dciPTYN, dcgDefaults)->SetAsAnsiString("PTYNDEF");
}

class EventDefaultsTest : public CommandTest
{
protected:
    void TearDown() override
    {
        FRun.EndLinks(); // the scheduler and the devices go before the records they point at
        CommandTest::TearDown();
        FSim.reset();
    }
    bool Pump(const std::function<bool()> &APred, int ATimeoutMs = 20000)
    {
        return FRun.Pump(APred, ATimeoutMs, true);
    }
    std::vector<std::string> PSSent(int AIndex) const { return FRun.PSSent(AIndex); }
    void StartScheduler() { FRun.CreateScheduler(testrun::RecordsOf(*FDb)).Start(); }

    testrun::TSimulatedSchedule FRun;
    TEventScheduler &FEvents = FRun.Events;
    TTestClock &FClock = FRun.Clock;
    std::unique_ptr<encsim::TSimHarness> &FSim = FRun.Sim;
    std::unique_ptr<TEventSchedulerThread> &FSched = FRun.Sched;
};

class EventDefaultsLinks : public EventDefaultsTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

// The group's first device has nothing saved, the second has: the question names the second. Yes,
// then only PS typed: at the event's minute TP, PTY and DI stay what the defaults put on air.
TEST_P(EventDefaultsLinks, NewEventForTheGroupStartsFromTheFirstSavedDefaultsAndLeavesTheRestOnAir)
{
    FSim = std::make_unique<encsim::TSimHarness>(1, [](encsim::TSimConfig &c) { c.Base.Faults.DelayMs = GetParam(); });
    TGroupDescriptor *g = NewGroup(u"Coast"_s);
    TDevicePhysicalDescriptor *bare = NewDevice(g, {}, false); // disabled: never called
    TDevicePhysicalDescriptor *d = NewDevice(g);
    SaveDefaults(d);
    FRun.Connect(d, 0);

    FCtx->Events = &FEvents;
    FCtx->Page = mpTimeline;
    FCtx->Selector = g;
    FCtx->Day = 0;
    QueueMessageAnswers({QMessageBox::Yes});
    TDialogScript script;
    QStringList marked;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        // The defaults are in the fields before the operator types anything.
        EXPECT_EQ(f->ed_D_PS->text(), u"DEFAULTS"_s);
        EXPECT_EQ(f->cb_D_TP->currentIndex(), 1);
        EXPECT_TRUE(f->FieldsChangingDefaults().isEmpty()) << f->FieldsChangingDefaults().join(u' ').toStdString();
        f->SetTimes(10 * 60, 10 * 60 + 30);
        f->ed_D_PS->selectAll();
        f->ed_D_PS->setFocus();
        QTest::keyClicks(f->ed_D_PS, u"ON AIR"_s);
        marked = f->FieldsChangingDefaults();
        ADialog->show();
        ADialog->accept();
        return ADialog->result();
    });
    Actions().EventNew();
    ASSERT_TRUE(script.Done());
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().first().Text, u"Use Defaults from \"Device%1\"?"_s.arg(d->ID));
    EXPECT_NE(bare->ID, d->ID);
    EXPECT_EQ(marked, QStringList{u"ed_D_PS"_s});
    ASSERT_EQ(FEvents.Count(), 1);

    StartScheduler();
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 1; }));
    FClock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 2; }));
    EXPECT_EQ(PSSent(0).back(), "ON AIR  ");
    const encsim::TSimOnAir air = FSim->OnAir(0);
    EXPECT_EQ(air.TATP & 0x02, 0x02) << "TP stays on";
    EXPECT_EQ(air.PTY, 10);
    EXPECT_EQ(air.DI, 0x01) << "stereo, static";
    EXPECT_EQ(air.PTYN, "PTYNDEF ");
    FSched->Stop();
    ASSERT_TRUE(Pump([&] { return FSched->State() == essIdle && PSSent(0).size() == 3; }));
}

INSTANTIATE_TEST_SUITE_P(Links, EventDefaultsLinks, ::testing::Values(0, 120),
                         [](const ::testing::TestParamInfo<int> &AInfo) {
                             return AInfo.param == 0 ? std::string("loopback") : std::string("slow");
                         });

// Answering No leaves the fresh values; each field that differs from the defaults is marked, its
// caption names the device, and a group without saved defaults asks nothing.
TEST_F(EventDefaultsTest, FreshValuesMarkEveryFieldThatChangesTheDefaults)
{
    TGroupDescriptor *g = NewGroup(u"Coast"_s);
    TDevicePhysicalDescriptor *d = NewDevice(g);
    SaveDefaults(d);
    TGroupDescriptor *empty = NewGroup(u"Bare"_s);
    NewDevice(empty);
    FCtx->Events = &FEvents;
    FCtx->Page = mpTimeline;
    FCtx->Day = 0;

    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved defaults" : "none saved");
        FCtx->Selector = saved ? g : empty;
        ClearShownMessages();
        QueueMessageAnswers({QMessageBox::No});
        TDialogScript script;
        script.Then([&](QDialog *ADialog) {
            auto *f = qobject_cast<TEditEventForm *>(ADialog);
            const QStringList marked = f->FieldsChangingDefaults();
            if (saved) {
                // Fresh: TP off, PTY 0, DI dynamic, PS and PTYN empty, no PI.
                for (const char *name : {"cb_D_TP", "cb_D_PTY", "cb_D_PTYRBDS", "cb_D_DIDS", "ed_D_PS", "ed_D_PTYN"})
                    EXPECT_TRUE(marked.contains(QString::fromLatin1(name))) << name;
                for (const char *name : {"cb_D_TA", "cb_D_MS", "cb_D_DIMS", "cb_D_CCT", "ed_D_PI", "ed_D_RT"})
                    EXPECT_FALSE(marked.contains(QString::fromLatin1(name))) << name;
                auto *caption = f->findChild<QLabel *>(u"lb_cb_D_TP"_s);
                EXPECT_NE(caption, nullptr);
                if (caption) {
                    EXPECT_TRUE(caption->toolTip().endsWith(u"Device%1"_s.arg(d->ID)));
                }
                EXPECT_FALSE(f->lbChangesNote->isHidden());
                // Putting TP back to the default's value takes its mark away.
                f->cb_D_TP->setCurrentIndex(1);
                EXPECT_FALSE(f->FieldsChangingDefaults().contains(u"cb_D_TP"_s));
                if (caption) {
                    EXPECT_TRUE(caption->toolTip().isEmpty());
                }
            } else {
                // Nothing saved: the defaults put TP off and blanks; a PS of the event still changes them.
                EXPECT_FALSE(marked.contains(u"cb_D_TP"_s));
                EXPECT_FALSE(marked.contains(u"ed_D_PS"_s));
                f->ed_D_PS->setText(u"NEWS"_s);
                EXPECT_TRUE(f->FieldsChangingDefaults().contains(u"ed_D_PS"_s));
            }
            return int(QDialog::Rejected);
        });
        Actions().EventNew();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(ShownMessages().size(), saved ? 1 : 0);
    }
}

TEST_F(EventDefaultsTest, EventWithoutAGroupIsRefusedAndAClashNamesTheOtherEvent)
{
    TGroupDescriptor *g = NewGroup(u"Coast"_s);
    TEventEntry *other = FEvents.AddEvent();
    other->SetGID(qint32(g->ID));
    other->SetDay(0);
    other->SetStopTime(EventTime::Encode(10, 30, 30));
    other->SetStartTime(EventTime::Encode(10, 0, 0));
    std::fill(other->FPS.begin(), other->FPS.end(), quint8(' '));
    std::memcpy(other->FPS.data(), "NEWS", 4);
    FDb->AddEvent(other);

    QList<TGroupDescriptor *> groups{g};
    TEditEventForm f(*FDb);
    f.SetEditMode(demNew);
    f.SetEditContext(TEditEventForm::ctxGroups, &groups);
    f.SetEditContext(TEditEventForm::ctxScheduler, &FEvents);
    f.SetDay(0);
    f.SetTimes(10 * 60 + 15, 11 * 60);
    ClearShownBalloons();
    f.accept();
    EXPECT_NE(f.result(), int(QDialog::Accepted));
    ASSERT_EQ(ShownBalloons().size(), 1);
    EXPECT_EQ(ShownBalloons().last().Title, u"Error"_s);
    EXPECT_EQ(ShownBalloons().last().Text, u"Please Select Group!"_s);
    EXPECT_EQ(ShownBalloons().last().Target, u"cbGroup"_s);

    f.SelectGroup(g);
    f.accept();
    ASSERT_EQ(ShownBalloons().size(), 2);
    EXPECT_EQ(ShownBalloons().last().Text,
              u"Event already exists! Events must not overlap when targeting all devices!\r\n"
              u"Clashes with 10:00-10:30 \"NEWS\" (All Devices in Group)"_s);
    EXPECT_NE(f.result(), int(QDialog::Accepted));
}
