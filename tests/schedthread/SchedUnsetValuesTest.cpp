// An event whose selectors were left without a choice (stored as 255) reaches a simulated encoder
// without any of those raw bytes.

#include "SchedTestUtil.h"

using namespace schedtest;

class SchedUnsetValues : public SchedFixture
{
};

TEST_F(SchedUnsetValues, EventBatchCarriesNoUnsetByte)
{
    StartSim(1);
    AddGroup(1);
    AddDevice(11, 1, 0);
    TEventEntry *ev = AddEvent(1, 0, 10, 0, 11, 0, "UNSET");
    ev->FCCT = 255;
    ev->FPTY = 255;
    ev->FTA = 255;
    ev->FTP = 1;
    ev->FMS = 255;
    ev->FDIMS = 255;
    ev->FDIDS = 1;
    ev->FDPSON = 255;
    ev->FDPSParse = 255;
    CreateScheduler();
    Sched->Start();
    ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); }));
    Clock.Set(0, 10, 0, 0);
    ASSERT_TRUE(Pump([&] { return PSSent(0).size() == 2; }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(PSSent(0).back(), "UNSET   ");

    // The fresh defaults set no CCT, PTY or MS either, so none may have reached the encoder.
    EXPECT_TRUE(ElementsSent(0, 0x2F).empty());
    EXPECT_TRUE(ElementsSent(0, 0x07).empty());
    EXPECT_TRUE(ElementsSent(0, 0x05).empty());
    const auto tatp = ElementsSent(0, 0x03);
    ASSERT_EQ(tatp.size(), 2u);
    EXPECT_EQ(tatp.back().Data, std::vector<std::uint8_t>{0x02});
    const auto di = ElementsSent(0, 0x04);
    ASSERT_EQ(di.size(), 2u);
    EXPECT_EQ(di.back().Data, std::vector<std::uint8_t>{0x08});
    const auto pi = ElementsSent(0, 0x01);
    ASSERT_EQ(pi.size(), 1u);
    EXPECT_EQ(pi.back().Data, (std::vector<std::uint8_t>{0x12, 0x34}));
    Sched->Stop();
    ASSERT_TRUE(Pump([&] { return Seen(essStopped) && Sched->State() == essIdle; }));
}
