#include "_UECP/PAUECP.h"
#include "_UECP/UECPFrame.h"

#include "UECPTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Records what the automaton reports, the way a device would read it during the notification.
struct Receiver
{
    std::vector<TByteDynArray> packets;
    std::vector<TByteDynArray> unknown;
    int notifications = 0;

    void Attach(TCustomAutomata &A, bool AWithUnknown = true)
    {
        A.SetOnPacket([this](TCustomAutomata *S) {
            ++notifications;
            for (int i = 0; i < S->PacketCount(); ++i) {
                const TPack *p = S->GetPacket(i);
                packets.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
            }
        });
        if (AWithUnknown)
            A.SetOnUnknownData(
                [this](TCustomAutomata *, const std::uint8_t *D, int N) { unknown.emplace_back(D, D + N); });
    }
};

void Feed(TCustomAutomata &A, const TByteDynArray &ABytes)
{
    A.OnData(ABytes.data(), ABytes.size());
}

TEST(PAUECP, IdentityAndVersion)
{
    TpaUECP pa;
    EXPECT_EQ(pa.GetName(), "PA__UECP");
    EXPECT_EQ(pa.GetVer(), 0x106u);
    EXPECT_TRUE(AutomataVersionOk(pa.GetVer()));
    EXPECT_FALSE(AutomataVersionOk(0x105));
    EXPECT_EQ(pa.InnerState(), uecpisStart);
    EXPECT_EQ(pa.DataSkip(), 0);
    EXPECT_EQ(pa.PacketCount(), 0);
}

TEST(PAUECPDeathTest, WrongInterfaceLevelAsserts)
{
    EXPECT_DEATH(AssertAutomataVersion(0x107), "Automata Version Differs");
    AssertAutomataVersion(0x206); // lowest byte 6 passes
}

TEST(PAUECP, TwoFramesInOneChunkArriveTogether)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    Feed(pa, Hex("FE 01 FF FE 02 FF"));
    EXPECT_EQ(r.notifications, 1);
    ASSERT_EQ(r.packets.size(), 2u);
    EXPECT_EQ(r.packets[0], Hex("01"));
    EXPECT_EQ(r.packets[1], Hex("02"));
    EXPECT_EQ(pa.PacketCount(), 0); // freed after the notification
    EXPECT_TRUE(r.unknown.empty());
}

TEST(PAUECP, StartByteInsideFrameIsData)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    Feed(pa, Hex("FE 01 FE 02 FF"));
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0], Hex("01 FE 02"));
}

TEST(PAUECP, FrameSplitOverChunks)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    const auto wire = Hex("FE 00 00 05 05 01 00 00 12 34 64 BC FF");
    for (std::size_t i = 0; i < wire.size(); ++i) {
        pa.OnData(&wire[i], 1);
        EXPECT_EQ(r.packets.size(), i + 1 == wire.size() ? 1u : 0u);
    }
    ASSERT_EQ(r.packets.size(), 1u);
    TUECPFrame f;
    ASSERT_EQ(f.LoadFrom(r.packets[0]), TUECPFrame::LOAD_OK);
    ASSERT_EQ(f.Count(), 1);
    EXPECT_EQ(f.Items(0)->PI(), 0x1234);
}

TEST(PAUECP, BytesOutsideFramesAreUnknownData)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    Feed(pa, Hex("41 42 FE 07 FF 43"));
    ASSERT_EQ(r.unknown.size(), 1u);
    EXPECT_EQ(r.unknown[0], Hex("41 42 43"));
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(pa.UnknownDataSize(), 0);

    // Without a receiver they are dropped at the flush.
    TpaUECP quiet;
    Receiver q;
    q.Attach(quiet, false);
    Feed(quiet, TByteDynArray(3000, 0x55)); // grows the buffer past its first 1024 bytes
    EXPECT_EQ(quiet.UnknownDataSize(), 0);
    Feed(quiet, Hex("FE 09 FF"));
    ASSERT_EQ(q.packets.size(), 1u);
    EXPECT_EQ(q.packets[0], Hex("09"));
}

TEST(PAUECP, LargeUnknownChunkIsDeliveredWhole)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    TByteDynArray junk(2500);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(i % 250);
    Feed(pa, junk);
    ASSERT_EQ(r.unknown.size(), 1u);
    EXPECT_EQ(r.unknown[0], junk);
}

TEST(PAUECP, DataSkipDropsLeadingBytesOfEveryChunk)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    pa.SetDataSkip(2);
    Feed(pa, Hex("AA BB FE 01"));
    Feed(pa, Hex("CC DD 02 FF"));
    Feed(pa, Hex("EE")); // shorter than the skip: nothing processed
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0], Hex("01 02"));
    EXPECT_TRUE(r.unknown.empty());
}

TEST(PAUECP, NullOrEmptyInputDoesNothing)
{
    TpaUECP pa;
    int calls = 0;
    pa.SetOnPacket([&](TCustomAutomata *) { ++calls; });
    pa.OnData(nullptr, 10);
    const std::uint8_t b = 0xFE;
    pa.OnData(&b, 0);
    EXPECT_EQ(pa.InnerState(), uecpisStart);
    EXPECT_EQ(calls, 0);
}

TEST(PAUECP, ClearDropsHalfReceivedFrame)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    Feed(pa, Hex("FE 01 02 03"));
    EXPECT_EQ(pa.InnerState(), uecpisStop);
    EXPECT_EQ(pa.DataPos(), 3u);
    pa.Clear();
    EXPECT_EQ(pa.InnerState(), uecpisStart);
    EXPECT_EQ(pa.DataPos(), 0u);
    Feed(pa, Hex("04 FF FE 05 FF"));
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0], Hex("05"));
    ASSERT_EQ(r.unknown.size(), 1u);
    EXPECT_EQ(r.unknown[0], Hex("04 FF")); // a stop byte outside a frame is just unknown data
}

TEST(PAUECP, PacketsWaitWithoutReceiverAndAreFreedByFlush)
{
    TpaUECP pa;
    pa.ProcessByte(0xFE);
    pa.ProcessByte(0x11);
    pa.ProcessByte(0xFF);
    pa.ProcessByte(0xFE);
    pa.ProcessByte(0xFF);
    ASSERT_EQ(pa.PacketCount(), 2);
    EXPECT_EQ(pa.GetPacket(0)->DataSize, 1);
    EXPECT_EQ(pa.GetPacket(0)->Data[0], 0x11);
    EXPECT_GT(pa.GetPacket(0)->TimeStamp, 40000.0); // a date-time after 2009
    EXPECT_EQ(pa.GetPacket(0)->Info, nullptr);
    EXPECT_FALSE(pa.GetPacket(0)->Formatted);
    EXPECT_EQ(pa.GetPacket(1)->DataSize, 0); // FE FF: empty packet
    EXPECT_EQ(pa.GetPacket(2), nullptr);
    EXPECT_EQ(pa.GetPacket(-1), nullptr);
    pa.Flush();
    EXPECT_EQ(pa.PacketCount(), 0);
}

TEST(PAUECP, MalformedPacketsNeverLoadAsValidFrames)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    // An empty packet and a valid frame whose last stuffed byte is a dangling escape.
    TUECPFrame ok;
    ok.AddMessage(UECPMakeMS(1));
    TByteDynArray body;
    ok.GetFrame(body);
    TByteDynArray wire = Hex("FE FF FE");
    wire.insert(wire.end(), body.begin(), body.end());
    wire.push_back(0xFD);
    wire.push_back(0xFF);
    Feed(pa, wire);
    ASSERT_EQ(r.packets.size(), 2u);
    TUECPFrame f;
    EXPECT_EQ(f.LoadFrom(r.packets[0]), TUECPFrame::LOAD_TOO_SHORT);
    EXPECT_EQ(f.LoadFrom(r.packets[1]), TUECPFrame::LOAD_CRC_MISMATCH);
    r.packets[1].pop_back();
    EXPECT_EQ(f.LoadFrom(r.packets[1]), TUECPFrame::LOAD_OK);
}

TEST(PAUECP, LongestFrameIsAcceptedAndOverlongRunIsDropped)
{
    // 255 message bytes of 0xFF: every byte stuffed, the worst case.
    TUECPFrame big;
    big.SetSiteAddress(1023);
    big.SetEncoderAddress(63);
    big.SetSequence(0xFE);
    auto tdc = std::make_unique<TUECPMessage>(UECP_MEC_TDC);
    tdc->SetData(TByteDynArray(253, 0xFF));
    big.AddMessage(std::move(tdc));
    TByteDynArray body;
    big.GetFrame(body);
    EXPECT_GE(body.size(), 2u * 255u);

    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    TByteDynArray wire{0xFE};
    wire.insert(wire.end(), body.begin(), body.end());
    wire.push_back(0xFF);
    Feed(pa, wire);
    ASSERT_EQ(r.packets.size(), 1u);
    TUECPFrame back;
    ASSERT_EQ(back.LoadFrom(r.packets[0]), TUECPFrame::LOAD_OK);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items(0)->Data().size(), 253u);

    // A run longer than the cap is dropped; the next start byte begins a fresh frame.
    r.packets.clear();
    TByteDynArray flood{0xFE};
    flood.insert(flood.end(), TpaUECP::MAX_FRAME_DATA, 0x20);
    flood.push_back(0x21); // the first byte past the cap
    flood.push_back(0x22);
    flood.push_back(0xFE);
    flood.push_back(0x33);
    flood.push_back(0xFF);
    Feed(pa, flood);
    EXPECT_EQ(pa.OverflowCount(), 1u);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0], Hex("33"));
    ASSERT_FALSE(r.unknown.empty());
    EXPECT_EQ(r.unknown.back(), Hex("21 22"));

    // Exactly at the cap is still a packet.
    r.packets.clear();
    TByteDynArray full{0xFE};
    full.insert(full.end(), TpaUECP::MAX_FRAME_DATA, 0x20);
    full.push_back(0xFF);
    Feed(pa, full);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0].size(), TpaUECP::MAX_FRAME_DATA);
}

TEST(PAUECP, OverflowByteThatIsAStartByteOpensTheNextFrame)
{
    TpaUECP pa;
    Receiver r;
    r.Attach(pa);
    TByteDynArray flood{0xFE};
    flood.insert(flood.end(), TpaUECP::MAX_FRAME_DATA, 0x20);
    flood.push_back(0xFE);
    flood.push_back(0x44);
    flood.push_back(0xFF);
    Feed(pa, flood);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0], Hex("44"));
}

TEST(PAUECP, FormatCommandWrapsWithStartAndStop)
{
    TpaUECP pa;
    TUECPFrame f;
    f.SetSequence(5);
    f.AddMessage(UECPMakePI(0x1234));
    TByteDynArray body, wire;
    f.GetFrame(body);
    pa.FormatCommand(body.data(), body.size(), wire);
    EXPECT_EQ(ToHex(wire), "FE 00 00 05 05 01 00 00 12 34 64 BC FF");

    pa.FormatCommand(std::string("\x01\x02", 2), wire);
    EXPECT_EQ(wire, Hex("FE 01 02 FF"));
    pa.FormatCommand(nullptr, 0, wire);
    EXPECT_EQ(wire, Hex("FE FF"));
}

TEST(PAUECP, ReceiverMayFeedOrClearDuringNotification)
{
    TpaUECP pa;
    std::vector<TByteDynArray> seen;
    bool fedAgain = false;
    pa.SetOnPacket([&](TCustomAutomata *S) {
        for (int i = 0; i < S->PacketCount(); ++i) {
            const TPack *p = S->GetPacket(i);
            seen.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
        }
        if (!fedAgain) {
            fedAgain = true;
            const auto more = Hex("FE 02 FF");
            S->OnData(more.data(), more.size()); // nested flush is deferred
        }
    });
    Feed(pa, Hex("FE 01 FF"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(pa.PacketCount(), 1); // the nested packet waits for the next flush
    pa.Flush();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Hex("02"));

    TpaUECP clearing;
    int count = 0;
    clearing.SetOnPacket([&](TCustomAutomata *S) {
        count += S->PacketCount();
        S->Clear();
    });
    Feed(clearing, Hex("FE 01 FF FE 02 FF FE 03"));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(clearing.PacketCount(), 0);
    EXPECT_EQ(clearing.InnerState(), uecpisStart);
}

} // namespace
