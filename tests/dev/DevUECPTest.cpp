// The UECP command device against the simulated encoder: one frame outstanding, answers paired by
// arrival, cyclic commands, markers, time-outs and the sequence counter.

#include "DevTestSupport.h"

#include "SimHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace devtest;

namespace {

struct TAnswer
{
    int UID = 0;
    bool HasFrame = false;
    std::vector<std::uint8_t> FirstElementMECs; // MEC of every answer element
    std::vector<std::uint8_t> FirstData;        // data of the first answer element
    int ReqMEC = -1;                            // MEC of the request element, -1 none
    std::thread::id Thread;
};

class DevUECPTest : public ::testing::Test
{
protected:
    // Declared before the rig: its destructor still runs the handlers that write into them.
    std::vector<TAnswer> Answers;
    std::vector<int> States;
    std::function<void(PUECPCommand, TUECPFrame *)> Handler; // optional extra work on each answer
    encsim::TSimHarness Sim{1};
    std::unique_ptr<TDeviceRig<TDevUECP>> Rig = std::make_unique<TDeviceRig<TDevUECP>>(Sim.Port(0));

    void SetUp() override
    {
        // The rig's dispatcher outlives its device, which may still call these while the rig goes.
        TTestMainThreadDispatcher *disp = &Rig->Disp;
        Rig->Dev->SetOnMessage([this, disp](TDevUECP *, TUECPFrame *F, TUECPMessage *M, PUECPCommand C) {
            TAnswer a;
            a.UID = C ? C->UID : 0;
            a.HasFrame = F != nullptr;
            if (F) {
                for (int i = 0; i < F->Count(); ++i)
                    a.FirstElementMECs.push_back(F->Items(i)->MEC());
                if (F->Count() > 0)
                    a.FirstData = F->Items(0)->Data();
            }
            a.ReqMEC = M ? M->MEC() : -1;
            a.Thread = std::this_thread::get_id();
            // Device thread: the extra work changes the command now; the record goes to the test's thread.
            if (Handler)
                Handler(C, F);
            disp->post([this, a] { Answers.push_back(a); });
        });
        Rig->Dev->SetOnState([this, disp](TDevUECP *, int S) { disp->post([this, S] { States.push_back(S); }); });
    }

    int AnswersFor(int AUID) const
    {
        int n = 0;
        for (const TAnswer &a : Answers)
            n += a.UID == AUID ? 1 : 0;
        return n;
    }
    bool WaitAnswers(std::size_t ACount, int ATimeoutMs = 5000)
    {
        return Rig->PumpUntil([&] { return Answers.size() >= ACount; }, ATimeoutMs);
    }
};

TEST_F(DevUECPTest, PairsEachAnswerWithItsCommandAndNumbersFramesInOrder)
{
    ASSERT_TRUE(Rig->ConnectAndWait());
    const std::string ps = "NEWPS123";
    Rig->Dev->AddCommand(50, UECP_MEC_PS, 0, 0, ctSET, ps.data(), int(ps.size()), false);
    Rig->Dev->AddCommand(51, UECP_MEC_PS, 0, 0, ctREQ, TByteDynArray{0, 0}, false);
    Rig->Dev->AddCommand(52, UECP_MEC_PI, 0, 0, ctREQ, TByteDynArray{0, 0}, false);
    Rig->Dev->AddCommand(53, UECP_SUB_READ_SERIAL, 0, 0, ctMSC, nullptr, 0, false);
    Rig->Dev->AddCommand(54, 0, 0, 0, ctSYS, TByteDynArray{0}, false);
    ASSERT_TRUE(WaitAnswers(5));

    ASSERT_EQ(Answers.size(), 5u);
    const std::thread::id me = std::this_thread::get_id();
    for (const TAnswer &a : Answers)
        EXPECT_NE(a.Thread, me) << "answer handlers run in the device thread, not waiting for the main one";
    EXPECT_EQ(Answers[0].UID, 50);
    EXPECT_EQ(Answers[0].FirstElementMECs, std::vector<std::uint8_t>{UECP_MEC_ACK});
    EXPECT_EQ(Answers[0].FirstData[0], 0) << "the set was acknowledged";
    EXPECT_EQ(Answers[0].ReqMEC, UECP_MEC_PS);
    EXPECT_EQ(Answers[1].UID, 51);
    EXPECT_EQ(Answers[1].FirstElementMECs, std::vector<std::uint8_t>{UECP_MEC_PS});
    EXPECT_EQ(std::string(Answers[1].FirstData.begin(), Answers[1].FirstData.end()), ps);
    EXPECT_EQ(Answers[1].ReqMEC, UECP_MEC_REQUEST);
    EXPECT_EQ(Answers[2].UID, 52);
    EXPECT_EQ(Answers[2].FirstElementMECs, std::vector<std::uint8_t>{UECP_MEC_PI});
    EXPECT_EQ(Answers[3].UID, 53);
    EXPECT_EQ(Answers[3].FirstElementMECs, std::vector<std::uint8_t>{UECP_MEC_MANUFACTURER});
    EXPECT_EQ(Answers[3].ReqMEC, UECP_MEC_MANUFACTURER);
    // The marker sends nothing and reports itself without a frame.
    EXPECT_EQ(Answers[4].UID, 54);
    EXPECT_FALSE(Answers[4].HasFrame);
    EXPECT_EQ(Answers[4].ReqMEC, -1);

    const auto frames = Sim.Frames(0);
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].SQC, i) << "frame " << i;
        EXPECT_EQ(frames[i].Address, 0);
        EXPECT_TRUE(frames[i].CRCOk);
    }
    EXPECT_EQ(WireHex(frames[0].Raw).substr(0, 15), "FE 00 00 00 0B ");
    // A request for the PI: Request element 17 03 01 00 00.
    EXPECT_NE(Hex(frames[2].Raw).find("17 03 01 00 00"), std::string::npos) << Hex(frames[2].Raw);
    // A manufacturer read of the serial number: 2D 03 4E 42 10.
    EXPECT_NE(Hex(frames[3].Raw).find("2D 03 4E 42 10"), std::string::npos) << Hex(frames[3].Raw);
    EXPECT_EQ(Rig->Dev->Sequence(), 4);
    // The marker leaves the list once its handler has returned.
    EXPECT_TRUE(Rig->PumpUntil([&] { return Rig->Dev->PendingCommands() == 0 && Rig->Dev->State() == uecpIdle; }));
}

TEST_F(DevUECPTest, BuildsTheNextFrameOnlyAfterTheAnswer)
{
    Sim.SetFaults(0, [](encsim::TSimFaults &f) { f.DelayMs = 300; });
    ASSERT_TRUE(Rig->ConnectAndWait());
    Rig->Dev->AddCommand(1, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{1}, false);
    Rig->Dev->AddCommand(2, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{0}, false);
    ASSERT_TRUE(WaitAnswers(2));
    const auto frames = Sim.Frames(0);
    ASSERT_EQ(frames.size(), 2u);
    // The encoder holds each answer 300 ms; the second frame cannot come earlier.
    EXPECT_GE(frames[1].Time - frames[0].Time, 0.29);
    EXPECT_EQ(frames[1].SQC, frames[0].SQC + 1);
}

TEST_F(DevUECPTest, FrameDelayKeepsAMinimumGapBetweenSends)
{
    // Timed where the device hands each frame to the connection: arrival times at the encoder also
    // carry the scheduling delays of a loaded machine and may come closer together than the sends.
    struct TSends
    {
        std::mutex Lock;
        std::vector<std::chrono::steady_clock::time_point> Times;
    };
    auto sends = std::make_shared<TSends>(); // shared: the handler stays with the device after the test
    Rig->Dev->SetOnDeviceData([sends](TCustomDevice *, const void *, int, TDataDirection ADir, bool &AProceed) {
        AProceed = true;
        if (ADir == ddOutgoing) {
            std::lock_guard<std::mutex> guard(sends->Lock);
            sends->Times.push_back(std::chrono::steady_clock::now());
        }
    });
    Rig->Dev->SetFrameDelay(150);
    ASSERT_TRUE(Rig->ConnectAndWait());
    for (int i = 0; i < 3; ++i)
        Rig->Dev->AddCommand(i, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{1}, false);
    ASSERT_TRUE(WaitAnswers(3));
    ASSERT_EQ(Sim.Frames(0).size(), 3u);
    std::lock_guard<std::mutex> guard(sends->Lock);
    const auto &t = sends->Times;
    ASSERT_EQ(t.size(), 3u);
    // The device counts whole milliseconds: one of them may be lost to rounding.
    EXPECT_GE(t[1] - t[0], std::chrono::milliseconds(149));
    EXPECT_GE(t[2] - t[1], std::chrono::milliseconds(149));
}

TEST_F(DevUECPTest, CyclicCommandIsUpdatedThroughTheServedCopyUntilEnded)
{
    Sim.SetOnAir(0, [](encsim::TSimOnAir &a) { a.RT = {{0, "one"}, {0, "two"}, {0, "three"}}; });
    Handler = [](PUECPCommand C, TUECPFrame *F) {
        if (C->UID != 60)
            return;
        const bool text = F && F->Count() > 0 && F->Items(0)->MEC() == UECP_MEC_RT && !F->Items(0)->Data().empty();
        if (text)
            ++C->Data[2];
        else
            C->Cycle = false;
    };
    ASSERT_TRUE(Rig->ConnectAndWait());
    Rig->Dev->AddCommand(60, UECP_MEC_RT, 0, 0, ctREQ, TByteDynArray{0, 0, 0}, true);
    Rig->Dev->AddCommand(61, UECP_MEC_PS, 0, 0, ctREQ, TByteDynArray{0, 0}, false);
    ASSERT_TRUE(WaitAnswers(5));

    EXPECT_EQ(AnswersFor(60), 4);
    EXPECT_EQ(AnswersFor(61), 1);
    EXPECT_EQ(Answers.back().UID, 61);
    const auto frames = Sim.Frames(0);
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(frames[i].Elements.size(), 1u);
        EXPECT_EQ(frames[i].Elements[0].Data, (std::vector<std::uint8_t>{UECP_MEC_RT, 0, 0, std::uint8_t(i)}))
            << "request " << i << " asks for text " << i;
    }
    EXPECT_EQ(Rig->Dev->PendingCommands(), 0u);
}

TEST_F(DevUECPTest, CyclicCommandNeverEndedBlocksEverythingBehindIt)
{
    ASSERT_TRUE(Rig->ConnectAndWait());
    Rig->Dev->AddCommand(70, UECP_MEC_PI, 0, 0, ctREQ, TByteDynArray{0, 0}, true);
    Rig->Dev->AddCommand(71, UECP_MEC_PS, 0, 0, ctREQ, TByteDynArray{0, 0}, false);
    ASSERT_TRUE(WaitAnswers(6));
    EXPECT_EQ(AnswersFor(71), 0);
    for (const auto &f : Sim.Frames(0))
        EXPECT_EQ(f.Elements[0].Data, (std::vector<std::uint8_t>{UECP_MEC_PI, 0, 0}));
    EXPECT_EQ(Rig->Dev->PendingCommands(), 2u);

    // A disconnection discards the list and restarts the sequence counter.
    ASSERT_TRUE(Rig->DisconnectAndWait());
    EXPECT_EQ(Rig->Dev->PendingCommands(), 0u);
    EXPECT_EQ(Rig->Dev->Sequence(), 0);
    EXPECT_EQ(Rig->Dev->State(), uecpIdle);
}

TEST_F(DevUECPTest, SequenceCounterWrapsAndRestartsAfterReconnection)
{
    ASSERT_TRUE(Rig->ConnectAndWait());
    Rig->Dev->SetSequence(250);
    for (int i = 0; i < 8; ++i)
        Rig->Dev->AddCommand(i, UECP_MEC_CCT, 0, 0, ctSET, TByteDynArray{0}, false);
    ASSERT_TRUE(WaitAnswers(8));
    std::vector<int> sqc;
    for (const auto &f : Sim.Frames(0))
        sqc.push_back(f.SQC);
    EXPECT_EQ(sqc, (std::vector<int>{250, 251, 252, 253, 254, 255, 0, 1}));

    ASSERT_TRUE(Rig->DisconnectAndWait());
    Sim.ClearFrames();
    ASSERT_TRUE(Rig->ConnectAndWait());
    Rig->Dev->AddCommand(9, UECP_MEC_CCT, 0, 0, ctSET, TByteDynArray{0}, false);
    ASSERT_TRUE(WaitAnswers(9));
    ASSERT_EQ(Sim.Frames(0).size(), 1u);
    EXPECT_EQ(Sim.Frames(0)[0].SQC, 0);
}

TEST_F(DevUECPTest, MissingAnswerTimesOutAndHoldsTheListUntilDisconnected)
{
    Sim.SetFaults(0, [](encsim::TSimFaults &f) { f.TimeoutAfter = 0; });
    Rig->Dev->SetFrameTimeout(200);
    ASSERT_TRUE(Rig->ConnectAndWait());
    const auto start = std::chrono::steady_clock::now();
    Rig->Dev->AddCommand(80, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{1}, false);
    Rig->Dev->AddCommand(81, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{0}, false);
    ASSERT_TRUE(Rig->PumpUntil([&] { return Rig->Dev->State() == uecpTimeout; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ASSERT_GE(States.size(), 2u);
    EXPECT_EQ(States[States.size() - 2], uecpWaitResponse);
    EXPECT_EQ(States.back(), uecpTimeout);

    // The device neither retries nor goes on by itself.
    Rig->PumpFor(300);
    EXPECT_EQ(Sim.Frames(0).size(), 1u);
    EXPECT_EQ(Rig->Dev->PendingCommands(), 1u);
    EXPECT_TRUE(Answers.empty());

    ASSERT_TRUE(Rig->DisconnectAndWait());
    EXPECT_EQ(Rig->Dev->State(), uecpIdle);
    EXPECT_EQ(Rig->Dev->PendingCommands(), 0u);
}

TEST_F(DevUECPTest, TimeOutNeedsMoreThanTheLimitAcrossTheTickWrap)
{
    // The tick counter wraps between the send and the limit: only the unsigned difference is right.
    std::atomic<std::uint32_t> tick{0xFFFFFF00u};
    Rig->Dev->SetTickSource([&tick] { return tick.load(); });
    Rig->Dev->SetFrameTimeout(5000);
    Sim.SetFaults(0, [](encsim::TSimFaults &f) { f.TimeoutAfter = 0; });
    ASSERT_TRUE(Rig->ConnectAndWait());
    Rig->Dev->AddCommand(90, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{1}, false);
    ASSERT_TRUE(Rig->PumpUntil([&] { return Rig->Dev->State() == uecpWaitResponse; }));

    tick = 0xFFFFFF00u + 300u; // past the wrap
    Rig->Dev->WakeUp();
    Rig->PumpFor(60);
    EXPECT_EQ(Rig->Dev->State(), uecpWaitResponse);
    tick = 0xFFFFFF00u + 5000u; // exactly the limit
    Rig->Dev->WakeUp();
    Rig->PumpFor(60);
    EXPECT_EQ(Rig->Dev->State(), uecpWaitResponse) << "exactly the time-out is not yet a time-out";
    tick = 0xFFFFFF00u + 5001u;
    Rig->Dev->WakeUp();
    EXPECT_TRUE(Rig->PumpUntil([&] { return Rig->Dev->State() == uecpTimeout; }, 2000))
        << UECPStateName(Rig->Dev->State());
    Rig.reset(); // the device reads the tick above until it stops
}

TEST_F(DevUECPTest, MarkersSendNothing)
{
    Rig->Dev->SetFrameTimeout(200);
    ASSERT_TRUE(Rig->ConnectAndWait());
    // A cancel removes itself unseen; a wait awaits an answer that never comes and times out.
    Rig->Dev->AddCommand(100, 0, 0, 0, ctCANCEL, nullptr, 0, true);
    Rig->Dev->AddCommand(101, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{1}, false);
    Rig->Dev->AddCommand(102, 0, 0, 0, ctSYS, nullptr, 0, false);
    Rig->Dev->AddCommand(103, 0, 0, 0, ctWAIT, nullptr, 0, false);
    ASSERT_TRUE(Rig->PumpUntil([&] { return Rig->Dev->State() == uecpTimeout; }));
    ASSERT_EQ(Answers.size(), 2u);
    EXPECT_EQ(Answers[0].UID, 101);
    EXPECT_EQ(Answers[1].UID, 102);
    EXPECT_FALSE(Answers[1].HasFrame);
    EXPECT_EQ(Sim.Frames(0).size(), 1u);
    EXPECT_EQ(Rig->Dev->PendingCommands(), 0u);
}

TEST(DevUECPRawPeerTest, UnsolicitedFramesAreDroppedAndBrokenAnswersBecomeStates)
{
    TRawPeer peer;
    std::vector<int> uids; // before the rig, whose destructor may still run the handlers
    std::vector<int> states;
    std::atomic<int> packets{0}; // answer frames cut by the parser, counted in the device thread
    TDeviceRig<TDevUECP> rig(peer.Port());
    rig.Dev->SetOnMessage([&](TDevUECP *, TUECPFrame *, TUECPMessage *, PUECPCommand C) {
        rig.Disp.post([&uids, uid = C->UID] { uids.push_back(uid); });
    });
    rig.Dev->SetOnState([&](TDevUECP *, int S) { rig.Disp.post([&states, S] { states.push_back(S); }); });
    rig.Dev->SetOnDevicePacketAsync(TDevicePacketEvent::FromFunction(
        &packets, [&packets](TCustomDevice *, TCustomAutomata *A) { packets += A->PacketCount(); }));
    rig.Dev->Connect();
    ASSERT_TRUE(rig.PumpUntil([&] { return peer.TryAccept() && rig.StatusSeen(stConnected) > 0; }));

    // An acknowledgement frame in wire form, optionally with a broken CRC.
    auto ackWire = [](bool ABreakCRC) {
        TUECPFrame f;
        auto m = std::make_unique<TUECPMessage>(UECP_MEC_ACK);
        m->SetData(TByteDynArray{0, 0});
        f.AddMessage(std::move(m));
        TByteDynArray stuffed, raw;
        f.GetFrame(stuffed);
        TUECPFrame::Unstuff(stuffed.data(), stuffed.size(), raw);
        if (ABreakCRC)
            raw.back() ^= 0x55;
        std::vector<std::uint8_t> wire{0xFE};
        TUECPFrame::Stuff(raw.data(), raw.size(), wire);
        wire.push_back(0xFF);
        return wire;
    };
    const auto good = ackWire(false);
    rig.Dev->AddCommand(1, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{1}, false);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(rig.PumpUntil([&] {
        peer.TryRead(got);
        return !got.empty() && got.back() == 0xFF;
    }));
    std::vector<std::uint8_t> two = good;
    two.insert(two.end(), good.begin(), good.end());
    peer.Write(two);
    ASSERT_TRUE(rig.PumpUntil([&] { return uids.size() == 1; }));
    // Both frames received and the queue emptied: the second one has been looked at and dropped.
    ASSERT_TRUE(rig.PumpUntil([&] { return packets.load() >= 2 && rig.Dev->ResponseCount() == 0; }));
    EXPECT_EQ(uids, std::vector<int>{1}) << "the second frame arrived while idle";
    EXPECT_EQ(rig.Dev->ResponseCount(), 0u);

    // Next exchange: the answer fails its CRC.
    got.clear();
    rig.Dev->AddCommand(2, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{0}, false);
    ASSERT_TRUE(rig.PumpUntil([&] {
        peer.TryRead(got);
        return !got.empty() && got.back() == 0xFF;
    }));
    peer.Write(ackWire(true));
    // The state changes in the device thread before its handler has run in the main thread.
    ASSERT_TRUE(rig.PumpUntil([&] { return !states.empty() && states.back() == uecpErrorFrameCRC; }));
    EXPECT_EQ(rig.Dev->State(), uecpErrorFrameCRC);
    EXPECT_EQ(uids, std::vector<int>{1});

    // The error state holds further commands until the connection reports in.
    rig.Dev->AddCommand(3, UECP_MEC_MS, 0, 0, ctSET, TByteDynArray{0}, false);
    got.clear();
    rig.PumpFor(100);
    peer.TryRead(got);
    EXPECT_TRUE(got.empty());
}

} // namespace
