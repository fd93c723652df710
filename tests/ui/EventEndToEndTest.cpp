// The operator's road: a new event typed into the dialog reaches a simulated
// encoder when the schedule's clock comes to its minute.

#include "../support/SimulatedSchedule.h"
#include "CommandTestUtil.h"

#include "common/CallSign.h"
#include "ui/EditEvent.h"
#include "ui/RdsLineEdit.h"

#include <QComboBox>
#include <QTest>
#include "ui/TimeEdit.h"

#include <chrono>

class EventEndToEndTest : public CommandTest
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
    std::vector<std::string> PSSent() const { return FRun.PSSent(0); }

    void StartSchedule()
    {
        FRun.CreateScheduler(testrun::RecordsOf(*FDb)).Start();
    }
    // A device of group AGroup on simulated encoder 0, with PS defaults only.
    TDevicePhysicalDescriptor *SimDevice(TGroupDescriptor *AGroup)
    {
        TDevicePhysicalDescriptor *d = NewDevice(AGroup);
        d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString("DEFAULTS");
        FRun.Connect(d, 0);
        return d;
    }
    // Elements of code AMEC the encoder received, in order.
    std::vector<std::vector<std::uint8_t>> Received(std::uint8_t AMEC) const
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (const encsim::TSimElementRecord &el : FRun.ElementsSent(0, AMEC))
            out.push_back(el.Data);
        return out;
    }

    std::string ReceivedCodes() const
    {
        std::string out = "received:";
        for (const encsim::TSimFrameRecord &f : FSim->Frames(0))
            for (const encsim::TSimElementRecord &el : f.Elements)
                out += " " + std::to_string(el.MEC);
        return out;
    }

    testrun::TSimulatedSchedule FRun;
    TEventScheduler &FEvents = FRun.Events;
    TTestClock &FClock = FRun.Clock;
    std::unique_ptr<encsim::TSimHarness> &FSim = FRun.Sim;
    std::unique_ptr<TEventSchedulerThread> &FSched = FRun.Sched;
};

// The same path on loopback and over a slow link (every answer of the encoder delayed).
class EventEndToEndLinks : public EventEndToEndTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(EventEndToEndLinks, EventCreatedInTheDialogGoesOnAirAtItsMinute)
{
    FSim = std::make_unique<encsim::TSimHarness>(1, [](encsim::TSimConfig &c) { c.Base.Faults.DelayMs = GetParam(); });
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    SimDevice(g);

    FCtx->Events = &FEvents;
    FCtx->Page = mpTimeline;
    FCtx->Selector = g;
    FCtx->Day = 0;
    SetNextMessageAnswer(QMessageBox::No);
    TDialogScript script;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        f->SetTimes(10 * 60, 10 * 60 + 30);
        f->ed_D_PS->setFocus();
        QTest::keyClicks(f->ed_D_PS, QStringLiteral("ON AIR"));
        f->ed_D_PI->selectAll(); // typing replaces the "----" shown for no PI
        QTest::keyClicks(f->ed_D_PI, QStringLiteral("c201"));
        EXPECT_EQ(f->ed_D_Call->text(), PIToCall(0xC201));
        ADialog->show();
        ADialog->accept();
        return ADialog->result();
    });
    Actions().EventNew();
    ASSERT_TRUE(script.Done());
    ASSERT_EQ(FEvents.Count(), 1);

    StartSchedule();
    ASSERT_TRUE(Pump([&] { return PSSent().size() == 1; }));
    EXPECT_EQ(PSSent().back(), "DEFAULTS");

    FClock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent().size() == 2; }));
    EXPECT_EQ(PSSent().back(), "ON AIR  ");
    std::vector<std::uint8_t> pi;
    for (const encsim::TSimFrameRecord &f : FSim->Frames(0))
        for (const encsim::TSimElementRecord &el : f.Elements)
            if (el.MEC == 0x01)
                pi = el.Data;
    EXPECT_EQ(pi, (std::vector<std::uint8_t>{0xC2, 0x01}));
    FSched->Stop();
    ASSERT_TRUE(Pump([&] { return FSched->State() == essIdle && PSSent().size() == 3; }));
}

// An encoder that starts refusing one element (the radio text) after the defaults went on air: the
// event's batch is refused, the refusal is the device's state with the element and the code, the
// batch is never confirmed, and the schedule still stops cleanly.
TEST_P(EventEndToEndLinks, AnEncoderThatRefusesOneElementLeavesTheBatchUnconfirmed)
{
    constexpr std::uint8_t MEC_RT = 0x0A;
    constexpr std::uint8_t Code = 2;
    FSim = std::make_unique<encsim::TSimHarness>(1, [&](encsim::TSimConfig &c) { c.Base.Faults.DelayMs = GetParam(); });
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = SimDevice(g);
    auto *e = new TEventEntry(nullptr, -1);
    e->SetGID(qint32(g->ID));
    e->SetDay(0);
    e->SetStopTime(EventTime::Encode(10, 30, 30));
    e->SetStartTime(EventTime::Encode(10, 0, 0));
    e->SetEnabled(true);
    e->FPI = 0xC201;
    const QByteArray rt("NEWS AT TEN");
    std::copy(rt.begin(), rt.end(), e->FRT.RT.begin());
    FCtx->Events = &FEvents;
    FDb->InsertEvent(e, {});
    ASSERT_EQ(FEvents.Count(), 1);

    StartSchedule();
    ASSERT_TRUE(Pump([&] { return PSSent().size() == 1 && d->ReadySet.load(); })) << ReceivedCodes();
    auto *dev = dynamic_cast<TDevUECPa *>(d->DevRef);
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->Statuses().contains(duaNegAck));
    const std::size_t rtBefore = Received(MEC_RT).size();
    FSim->SetFaults(0, [&](encsim::TSimFaults &f) { f.Refuse[encsim::TSimRefuseKey{MEC_RT, -1}] = Code; });
    FClock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return dev->Statuses().contains(duaNegAck); }));
    EXPECT_GT(Received(MEC_RT).size(), rtBefore);
    EXPECT_EQ(dev->MECNACK(), MEC_RT);
    EXPECT_EQ(dev->NACK(), Code);
    EXPECT_TRUE(dev->Statuses().contains(duaFatalError));
    EXPECT_EQ(DuaStatusText(duaNegAck, dev->MECNACK(), dev->NACK()), QStringLiteral("Negative Ack - MEC:10, ACK:2"));
    EXPECT_FALSE(d->ReadySet.load()) << "a refused batch is never confirmed";
    FSched->Stop();
    ASSERT_TRUE(Pump([&] { return FSched->State() == essIdle; }, 60000));
}

INSTANTIATE_TEST_SUITE_P(Links, EventEndToEndLinks, ::testing::Values(0, 120),
                         [](const ::testing::TestParamInfo<int> &AInfo) {
                             return AInfo.param == 0 ? std::string("loopback") : std::string("slow");
                         });

