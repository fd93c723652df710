#include "_UECP/UECPFrame.h"

#include "UECPTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Raw frame (ADD..MSG, no CRC) -> stuffed wire bytes between STA and STP with a correct CRC.
TByteDynArray Seal(TByteDynArray ARaw)
{
    const std::uint16_t crc = TUECPFrame::GetCRC(ARaw.data(), ARaw.size());
    ARaw.push_back(static_cast<std::uint8_t>(crc >> 8));
    ARaw.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    TByteDynArray out;
    TUECPFrame::Stuff(ARaw.data(), ARaw.size(), out);
    return out;
}

TEST(UECPCrc, CheckValueAndEmptyInput)
{
    const auto digits = Bytes("123456789");
    EXPECT_EQ(TUECPFrame::GetCRC(digits.data(), digits.size()), 0xD64E);
    EXPECT_EQ(TUECPFrame::GetCRC(nullptr, 0), 0);
    EXPECT_EQ(TUECPFrame::GetCRC(digits.data(), 0), 0);
    const auto pi = Hex("00 00 05 05 01 00 00 12 34");
    EXPECT_EQ(TUECPFrame::GetCRC(pi.data(), pi.size()), 0x64BC);
}

TEST(UECPStuffing, EscapesOnlyTheThreeReservedBytes)
{
    const auto raw = Hex("00 FC FD FE FF 7F 01");
    TByteDynArray out;
    TUECPFrame::Stuff(raw.data(), raw.size(), out);
    EXPECT_EQ(out, Hex("00 FC FD 00 FD 01 FD 02 7F 01"));
    TByteDynArray back;
    EXPECT_TRUE(TUECPFrame::Unstuff(out.data(), out.size(), back));
    EXPECT_EQ(back, raw);

    // The byte after an escape is added to 0xFD without further checks.
    const auto odd = Hex("FD 03 FD 7F");
    EXPECT_TRUE(TUECPFrame::Unstuff(odd.data(), odd.size(), back));
    EXPECT_EQ(back, Hex("00 7C"));

    const auto dangling = Hex("01 FD");
    EXPECT_FALSE(TUECPFrame::Unstuff(dangling.data(), dangling.size(), back));
    EXPECT_EQ(back, Hex("01"));
}

TEST(UECPFrame, PIFrameGoldenBytes)
{
    TUECPFrame f;
    f.SetSequence(5);
    ASSERT_NE(f.AddMessage(UECPMakePI(0x1234)), nullptr);
    TByteDynArray buf;
    f.GetFrame(buf);
    EXPECT_EQ(ToHex(buf), "00 00 05 05 01 00 00 12 34 64 BC");
    EXPECT_EQ(f.CRC(), 0x64BC);
    EXPECT_EQ(f.Size(), 11);
}

TEST(UECPFrame, InspectionFramesGoldenBytes)
{
    TUECPFrame mode;
    mode.AddMessage(UECPMakeCommMode());
    TByteDynArray buf;
    mode.GetFrame(buf);
    EXPECT_EQ(ToHex(buf), "00 00 00 02 2C 02 FC 46");

    TUECPFrame ports;
    ports.SetSequence(1);
    ports.AddMessage(UECPMakeNBRead(UECP_SUB_READ_PORTS));
    ports.GetFrame(buf);
    EXPECT_EQ(ToHex(buf), "00 00 01 05 2D 03 4E 42 16 B1 0A");
}

TEST(UECPFrame, AddressPacking)
{
    TUECPFrame f;
    f.SetSiteAddress(1023);
    f.SetEncoderAddress(63);
    EXPECT_EQ(f.Address(), 0xFFFF);
    TByteDynArray buf;
    f.GetFrame(buf);
    ASSERT_GE(buf.size(), 4u);
    EXPECT_EQ(ToHex(TByteDynArray(buf.begin(), buf.begin() + 4)), "FD 02 FD 02");

    TUECPFrame g;
    g.SetEncoderAddress(5);
    g.SetSiteAddress(0x155);
    EXPECT_EQ(g.Address(), (0x155 << 6) | 5);
    g.SetEncoderAddress(0xC7); // only the lower 6 bits are taken
    EXPECT_EQ(g.EncoderAddress(), 0x07);
    EXPECT_EQ(g.SiteAddress(), 0x155);
    g.SetSiteAddress(0);
    EXPECT_EQ(g.Address(), 0x07);
}

TEST(UECPFrame, ReservedDataBytesTravelStuffed)
{
    TUECPFrame f;
    auto tdc = std::make_unique<TUECPMessage>(UECP_MEC_TDC);
    tdc->SetData(Hex("FD FE FF"));
    f.AddMessage(std::move(tdc));
    TByteDynArray buf;
    f.GetFrame(buf);
    for (auto b : buf) {
        EXPECT_NE(b, 0xFE);
        EXPECT_NE(b, 0xFF);
    }
    EXPECT_NE(ToHex(buf).find("26 03 FD 00 FD 01 FD 02"), std::string::npos) << ToHex(buf);

    TUECPFrame back;
    ASSERT_EQ(back.LoadFrom(buf), TUECPFrame::LOAD_OK);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items(0)->Data(), Hex("FD FE FF"));
}

TEST(UECPFrame, OwnershipAndAccessors)
{
    TUECPFrame f;
    auto invalid = std::make_unique<TUECPMessage>(0x21);
    EXPECT_EQ(f.AddMessage(std::move(invalid)), nullptr);
    EXPECT_NE(invalid, nullptr); // refused: the caller keeps it
    EXPECT_EQ(f.AddMessage(nullptr), nullptr);
    EXPECT_EQ(f.AddMessage(Hex("0F 01")), nullptr);
    EXPECT_EQ(f.AddMessage(TByteDynArray{}), nullptr);
    TUECPMessage *ms = f.AddMessage(Hex("05 00 00 01"));
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->MS(), 1);
    EXPECT_EQ(f.Count(), 1);
    EXPECT_EQ(f.Items(0), ms);
    EXPECT_EQ(f.Items(1), nullptr);
    EXPECT_EQ(f.Items(-1), nullptr);
    EXPECT_EQ(f.Size(), 6 + 4);

    f.SetSequence(9);
    f.SetSiteAddress(3);
    TByteDynArray buf;
    f.GetFrame(buf);
    const std::uint16_t crc = f.CRC();
    f.Clear();
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f.Sequence(), 9);
    EXPECT_EQ(f.SiteAddress(), 3);
    EXPECT_EQ(f.CRC(), crc);
    EXPECT_EQ(f.STA(), 0xFE);
    EXPECT_EQ(f.STP(), 0xFF);
}

struct LoadCase
{
    const char *name;
    TByteDynArray wire;
    int result;
    int count;
};

TEST(UECPFrame, LoadFromTable)
{
    const auto emptyOk = Seal(Hex("00 00 00 00"));
    auto flipped = Seal(Hex("00 00 05 05 01 00 00 12 34"));
    flipped[7] ^= 0x01;
    auto trailingEscape = emptyOk;
    trailingEscape.push_back(0xFD);
    // MFL says 9 but the CRC position decides where the elements end.
    const auto wrongMfl = Seal(Hex("00 00 01 09 05 00 00 01"));

    const LoadCase cases[] = {
        {"empty packet", {}, TUECPFrame::LOAD_TOO_SHORT, 0},
        {"lone escape", Hex("FD"), TUECPFrame::LOAD_TOO_SHORT, 0},
        {"five bytes", Hex("00 00 01 00 00"), TUECPFrame::LOAD_TOO_SHORT, 0},
        {"five bytes after unstuffing", Hex("00 FD 02 01 00 00"), TUECPFrame::LOAD_TOO_SHORT, 0},
        {"six bytes with trailing escape", Hex("00 00 01 00 00 00 FD"), TUECPFrame::LOAD_CRC_MISMATCH, 0},
        {"empty message field", emptyOk, TUECPFrame::LOAD_OK, 0},
        {"valid frame then dangling escape", trailingEscape, TUECPFrame::LOAD_CRC_MISMATCH, 0},
        {"pi then unknown code", Seal(Hex("00 00 02 08 01 00 00 12 34 21 00 00")), TUECPFrame::LOAD_OK, 1},
        {"pi with bad crc", flipped, TUECPFrame::LOAD_CRC_MISMATCH, 1},
        {"mfl ignored", wrongMfl, TUECPFrame::LOAD_OK, 1},
        {"truncated element", Seal(Hex("00 00 00 04 01 00 00 12")), TUECPFrame::LOAD_OK, 1},
        {"unknown first code", Seal(Hex("00 00 00 05 0F 01 00 00 12")), TUECPFrame::LOAD_OK, 0},
        {"run of escapes", TByteDynArray(40, 0xFD), TUECPFrame::LOAD_CRC_MISMATCH, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TUECPFrame f;
        f.AddMessage(UECPMakeMS(1)); // replaced by the load
        EXPECT_EQ(f.LoadFrom(c.wire), c.result);
        EXPECT_EQ(f.Count(), c.count);
    }
}

TEST(UECPFrame, LoadFromReadsHeaderAndElements)
{
    TUECPFrame f;
    ASSERT_EQ(f.LoadFrom(Hex("00 00 05 05 01 00 00 12 34 64 BC")), TUECPFrame::LOAD_OK);
    EXPECT_EQ(f.Sequence(), 5);
    EXPECT_EQ(f.MFL(), 5);
    EXPECT_EQ(f.CRC(), 0x64BC);
    ASSERT_EQ(f.Count(), 1);
    EXPECT_EQ(f.Items(0)->PI(), 0x1234);

    // Short frames keep the header bytes they have.
    TUECPFrame g;
    EXPECT_EQ(g.LoadFrom(Hex("12 34 56")), TUECPFrame::LOAD_TOO_SHORT);
    EXPECT_EQ(g.Address(), 0x1234);
    EXPECT_EQ(g.Sequence(), 0x56);
    EXPECT_EQ(g.LoadFrom(nullptr, 0), TUECPFrame::LOAD_TOO_SHORT);
}

TEST(UECPFrame, RandomFramesRoundTrip)
{
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> mecs;
    for (const auto &d : UECP_DESCR_TABLE)
        if (d.MEC)
            mecs.push_back(d.MEC);
    for (int round = 0; round < 200; ++round) {
        TUECPFrame f;
        f.SetSiteAddress(static_cast<std::uint16_t>(rng() % 1024));
        f.SetEncoderAddress(static_cast<std::uint8_t>(rng() % 64));
        f.SetSequence(static_cast<std::uint8_t>(rng()));
        std::size_t total = 0;
        const int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            auto m = std::make_unique<TUECPMessage>(mecs[rng() % mecs.size()]);
            m->SetDSN(static_cast<std::uint8_t>(rng()));
            m->SetPSN(static_cast<std::uint8_t>(rng()));
            TByteDynArray data(m->Descr().MEL ? rng() % 40 : m->Descr().MED);
            for (auto &b : data)
                b = static_cast<std::uint8_t>(rng());
            m->SetData(data);
            total += m->Size();
            f.AddMessage(std::move(m));
        }
        TByteDynArray buf;
        f.GetFrame(buf);
        TUECPFrame back;
        ASSERT_EQ(back.LoadFrom(buf), TUECPFrame::LOAD_OK) << ToHex(buf);
        EXPECT_EQ(back.Address(), f.Address());
        EXPECT_EQ(back.Sequence(), f.Sequence());
        EXPECT_EQ(back.MFL(), total);
        EXPECT_EQ(back.CRC(), f.CRC());
        ASSERT_EQ(back.Count(), f.Count());
        for (int i = 0; i < f.Count(); ++i)
            EXPECT_EQ(*back.Items(i), *f.Items(i)) << i;
    }
}

} // namespace
