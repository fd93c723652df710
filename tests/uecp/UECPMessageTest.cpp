#include "_UECP/UECPMessage.h"

#include "UECPTestUtil.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(UECPCatalogue, HasAllDescriptorsInOrderWithExactNames)
{
    ASSERT_EQ(UECP_DESCR_TABLE.size(), 69u);
    EXPECT_EQ(UECP_DESCR_TABLE[0].MEC, 0x00);
    EXPECT_STREQ(UECP_DESCR_TABLE[0].NAME, "Invalid");
    EXPECT_STREQ(UECP_DESCR_TABLE[68].NAME, "DVB-S: Rass - Radio screen show");
    EXPECT_EQ(UECP_DESCR_TABLE[68].MEC, 0xDA);

    // Codes strictly increase after the invalid entry, so every MEC is catalogued once.
    for (std::size_t i = 2; i < UECP_DESCR_TABLE.size(); ++i)
        EXPECT_GT(UECP_DESCR_TABLE[i].MEC, UECP_DESCR_TABLE[i - 1].MEC) << i;

    EXPECT_STREQ(UECPFindDescr(0x44).NAME, "ODA \"Burst Mode\" Control");
    EXPECT_STREQ(UECPFindDescr(0x45).NAME, "ODA \"Spinning Wheel\" timing Control");
    EXPECT_STREQ(UECPFindDescr(0x2D).NAME, "Manufacturer / Transmission operator specific command");
    EXPECT_STREQ(UECPFindDescr(0x18).NAME, "Message acknowledgment");
    EXPECT_STREQ(UECPFindDescr(0x11).NAME, "International paging call with numeric message (15 digits)");
}

struct DescrCase
{
    std::uint8_t mec;
    std::uint8_t dsn, psn, mel, med;
};

TEST(UECPCatalogue, FieldLayoutsOfSelectedElements)
{
    const DescrCase cases[] = {
        {0x01, 1, 1, 0, 2}, {0x02, 1, 1, 0, 8}, {0x0A, 1, 1, 1, 0}, {0x0B, 1, 0, 1, 0}, {0x11, 0, 0, 0, 12},
        {0x12, 1, 0, 0, 1}, {0x16, 1, 0, 1, 0}, {0x17, 0, 0, 1, 0}, {0x18, 0, 0, 0, 2}, {0x1A, 1, 0, 0, 2},
        {0x2E, 1, 1, 0, 2}, {0x31, 1, 0, 0, 5}, {0x3A, 0, 0, 0, 3}, {0x3E, 1, 1, 0, 8}, {0x3F, 1, 1, 0, 1},
        {0x40, 0, 0, 0, 7}, {0x47, 0, 0, 0, 4}, {0xAA, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        const UECP_DESCR &d = UECPFindDescr(c.mec);
        EXPECT_EQ(d.MEC, c.mec);
        EXPECT_EQ(d.DSN, c.dsn) << int(c.mec);
        EXPECT_EQ(d.PSN, c.psn) << int(c.mec);
        EXPECT_EQ(d.MEL, c.mel) << int(c.mec);
        EXPECT_EQ(d.MED, c.med) << int(c.mec);
    }
}

TEST(UECPCatalogue, UnknownCodesMapToInvalid)
{
    std::set<int> known;
    for (const auto &d : UECP_DESCR_TABLE)
        known.insert(d.MEC);
    for (int mec = 0; mec < 256; ++mec) {
        const UECP_DESCR &d = UECPFindDescr(static_cast<std::uint8_t>(mec));
        if (known.count(mec)) {
            EXPECT_EQ(d.MEC, mec);
        } else {
            EXPECT_EQ(&d, &UECP_DESCR_TABLE[0]) << mec;
        }
    }
    EXPECT_EQ(TUECPMessage(0x0F).MEC(), 0);
    EXPECT_EQ(TUECPMessage(0x21).MEC(), 0);
    EXPECT_EQ(TUECPMessage(Hex("0F 00 00"), 0).MEC(), 0);
    EXPECT_EQ(TUECPMessage(Hex("21 01"), 0).MEC(), 0);
}

TEST(UECPMessage, CreatedEmptyByKind)
{
    TUECPMessage ps(UECP_MEC_PS);
    EXPECT_EQ(ps.Data(), TByteDynArray(8, 0));
    EXPECT_EQ(ps.Size(), 11);
    TUECPMessage rt(UECPFindDescr(UECP_MEC_RT));
    EXPECT_TRUE(rt.Data().empty());
    EXPECT_EQ(rt.Size(), 4);
    EXPECT_STREQ(rt.Name(), "RT");
    TUECPMessage inv(0x00);
    EXPECT_FALSE(inv.IsValid());
    EXPECT_EQ(inv.Size(), 1);
}

TEST(UECPMessage, DSNAndPSNOnlyWhereTheElementHasThem)
{
    TUECPMessage req(UECP_MEC_REQUEST);
    req.SetDSN(5);
    req.SetPSN(7);
    EXPECT_EQ(req.DSN(), 0);
    EXPECT_EQ(req.PSN(), 0);
    req.SetData({0x01});
    TByteDynArray wire;
    req.SaveTo(wire);
    EXPECT_EQ(wire, Hex("17 01 01"));

    TUECPMessage gs(UECP_MEC_GROUP_SEQUENCE); // DSN only
    gs.SetDSN(3);
    gs.SetPSN(4);
    EXPECT_EQ(gs.DSN(), 3);
    EXPECT_EQ(gs.PSN(), 0);
    wire.clear();
    gs.SaveTo(wire);
    EXPECT_EQ(wire, Hex("16 03 00"));
}

TEST(UECPMessage, PIGoldenBytes)
{
    auto pi = UECPMakePI(0x1234);
    ASSERT_TRUE(pi);
    EXPECT_EQ(pi->Data(), Hex("12 34"));
    TByteDynArray wire;
    pi->SaveTo(wire);
    EXPECT_EQ(wire, Hex("01 00 00 12 34"));
    EXPECT_EQ(pi->PI(), 0x1234);
    EXPECT_EQ(UECPMakePI(0), nullptr);
    EXPECT_EQ(UECPMakePI(65536), nullptr);
    EXPECT_EQ(UECPMakePI(-1), nullptr);
    ASSERT_TRUE(UECPMakePI(65535));
    EXPECT_EQ(UECPMakePI(65535)->PI(), 0xFFFF);
}

TEST(UECPMessage, RadioTextSizes)
{
    std::uint8_t rec[65];
    rec[0] = 0x13;
    for (int i = 1; i < 65; ++i)
        rec[i] = static_cast<std::uint8_t>('A' + i % 26);
    auto rt = UECPMakeRT(rec);
    EXPECT_EQ(rt->Size(), 69);
    TByteDynArray wire;
    rt->SaveTo(wire);
    ASSERT_EQ(wire.size(), 69u);
    EXPECT_EQ(wire[0], 0x0A);
    EXPECT_EQ(wire[3], 65);
    EXPECT_EQ(wire[4], 0x13);

    wire.clear();
    UECPMakeEmptyRT()->SaveTo(wire);
    EXPECT_EQ(wire, Hex("0A 00 00 01 00"));
}

TEST(UECPMessage, RadioTextAnswerIsCutTo64AndMasked)
{
    TByteDynArray data{0xFB};
    for (int i = 0; i < 70; ++i)
        data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    TUECPMessage rt(UECP_MEC_RT);
    rt.SetData(data);
    EXPECT_EQ(rt.RTBufferControl(), 0xFB);
    std::uint8_t bc = 0;
    std::string text;
    ASSERT_TRUE(UECPReadRTAnswer(rt, bc, text));
    EXPECT_EQ(bc, 0x1B);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text, std::string(data.begin() + 1, data.begin() + 65));

    TUECPMessage none(UECP_MEC_RT);
    EXPECT_FALSE(UECPReadRTAnswer(none, bc, text)); // no further text
}

TEST(UECPMessage, FixedDataWriterKeepsLength)
{
    TUECPMessage ps(UECP_MEC_PS);
    ps.SetData(Bytes("RADIO ONE TWO"));
    EXPECT_EQ(ps.Data(), Bytes("RADIO ON"));
    ps.SetData(Bytes("AB")); // short source: the rest reads as zeros
    EXPECT_EQ(ps.Data(), Hex("41 42 00 00 00 00 00 00"));
    ps.CustomData(nullptr, 5);
    EXPECT_EQ(ps.Data(), TByteDynArray(8, 0));

    TUECPMessage tdc(UECP_MEC_TDC);
    tdc.SetData(Hex("01 02 03"));
    EXPECT_EQ(tdc.Data(), Hex("01 02 03"));
    tdc.SetData({});
    EXPECT_TRUE(tdc.Data().empty());
}

TEST(UECPMessage, SaveToAppendsNothingWhenTooLong)
{
    TByteDynArray wire = Hex("AA BB");
    TUECPMessage rt(UECP_MEC_RT); // 4 header bytes: 251 data bytes is the most that fits
    rt.SetData(TByteDynArray(251, 0x20));
    EXPECT_EQ(rt.Size(), 255);
    rt.SaveTo(wire);
    EXPECT_EQ(wire.size(), 2u + 255u);
    EXPECT_EQ(wire[2 + 3], 251);

    for (std::size_t n : {252u, 253u, 255u, 300u}) {
        TByteDynArray out = Hex("AA BB");
        rt.SetData(TByteDynArray(n, 0x20));
        EXPECT_EQ(rt.Size(), (4 + n) % 256);
        rt.SaveTo(out);
        EXPECT_EQ(out, Hex("AA BB")) << n;
    }
    // The clone of an over-long element stays whole.
    auto clone = rt.Clone();
    EXPECT_EQ(*clone, rt);
}

struct ParseCase
{
    const char *name;
    const char *bytes;
    std::size_t start;
    int mec;
    int dsn, psn;
    const char *data;
    std::size_t wireLength;
};

TEST(UECPMessage, ParsingTable)
{
    const ParseCase cases[] = {
        {"pi", "01 02 03 12 34", 0, 0x01, 2, 3, "12 34", 5},
        {"pi at offset", "FF 01 02 03 12 34 99", 1, 0x01, 2, 3, "12 34", 5},
        {"pi cut in data", "01 02 03 12", 0, 0x01, 2, 3, "12", 4},
        {"pi cut after dsn", "01 02", 0, 0x01, 2, 0, "", 3},
        {"pi only mec", "01", 0, 0x01, 0, 0, "", 3},
        {"rt", "0A 00 00 03 41 42 43", 0, 0x0A, 0, 0, "41 42 43", 7},
        {"rt length beyond end", "0A 00 00 09 41 42", 0, 0x0A, 0, 0, "41 42", 6},
        {"rt without length", "0A 00 00", 0, 0x0A, 0, 0, "", 4},
        {"rt zero length", "0A 01 02 00 77", 0, 0x0A, 1, 2, "", 4},
        {"request", "17 02 01 02", 0, 0x17, 0, 0, "01 02", 4},
        {"ack", "18 00 06", 0, 0x18, 0, 0, "00 06", 3},
        {"unknown mec", "21 00 00", 0, 0x00, 0, 0, "", 1},
        {"start past end", "01 00 00 12 34", 5, 0x00, 0, 0, "", 1},
        {"empty", "", 0, 0x00, 0, 0, "", 1},
        {"dab dl", "AA 02 10 20", 0, 0xAA, 0, 0, "10 20", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto buf = Hex(c.bytes);
        TUECPMessage m(buf, c.start);
        EXPECT_EQ(m.MEC(), c.mec);
        EXPECT_EQ(m.DSN(), c.dsn);
        EXPECT_EQ(m.PSN(), c.psn);
        EXPECT_EQ(m.Data(), Hex(c.data));
        EXPECT_EQ(m.WireLength(), c.wireLength);
        // The raw-memory form reads the same.
        TUECPMessage raw(buf.data(), buf.size(), c.start);
        EXPECT_EQ(raw, m);
    }
    TUECPMessage fromNull(nullptr, 10, 0);
    EXPECT_FALSE(fromNull.IsValid());
}

TEST(UECPMessage, EveryCatalogueElementRoundTrips)
{
    for (const auto &d : UECP_DESCR_TABLE) {
        if (d.MEC == 0)
            continue;
        SCOPED_TRACE(d.NAME);
        TUECPMessage m(d);
        m.SetDSN(0x11);
        m.SetPSN(0x22);
        TByteDynArray data;
        const std::size_t n = d.MEL ? 37 : d.MED;
        for (std::size_t i = 0; i < n; ++i)
            data.push_back(static_cast<std::uint8_t>(0xF0 + i)); // includes FD/FE/FF
        m.SetData(data);
        TByteDynArray wire = Hex("55");
        m.SaveTo(wire);
        ASSERT_EQ(wire.size(), 1u + m.Size());
        EXPECT_EQ(wire.size() - 1, 1u + d.DSN + d.PSN + d.MEL + n);
        TUECPMessage back(wire, 1);
        EXPECT_EQ(back, m);
        EXPECT_EQ(back.DSN(), d.DSN ? 0x11 : 0);
        EXPECT_EQ(back.PSN(), d.PSN ? 0x22 : 0);
        auto clone = m.Clone();
        EXPECT_EQ(*clone, m);
        EXPECT_NE(clone.get(), &m);
    }
}

TEST(UECPMessage, ReadersReturnZeroForOtherElements)
{
    TUECPMessage ms(UECP_MEC_MS);
    ms.SetData({0xFF});
    EXPECT_EQ(ms.MS(), 0xFF);
    EXPECT_EQ(ms.PI(), 0);
    EXPECT_EQ(ms.PS(), "");
    EXPECT_FALSE(ms.TA());
    EXPECT_FALSE(ms.TP());
    EXPECT_FALSE(ms.DI(0));
    EXPECT_EQ(ms.PTY(), 0);
    EXPECT_EQ(ms.RDSOnOff(), 0);
    EXPECT_EQ(ms.CCT(), 0);
    EXPECT_EQ(ms.RTBufferControl(), 0);
    EXPECT_EQ(ms.RTText(), "");
    EXPECT_EQ(ms.AckCode(), 0);
    EXPECT_EQ(ms.AccessMEC(), 0);
    EXPECT_FALSE(ms.AccessEnabled());
    EXPECT_EQ(ms.PTYN(), "");
    EXPECT_EQ(ms.MakerCode(), "");
    EXPECT_EQ(ms.Data().size(), 1u);
}

TEST(UECPMessage, ContentReaders)
{
    EXPECT_EQ(UECPMakePS("ABCDEFGH")->PS(), "ABCDEFGH");
    EXPECT_EQ(UECPMakePS("AB")->PS(), "AB      ");
    EXPECT_EQ(UECPMakePTYN("ROCKNROLLX")->PTYN(), "ROCKNROL");

    struct
    {
        bool ta, tp;
        std::uint8_t byte;
    } tatp[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const auto &c : tatp) {
        auto m = UECPMakeTATP(c.ta, c.tp);
        EXPECT_EQ(m->Data(), TByteDynArray{c.byte});
        EXPECT_EQ(m->TA(), c.ta);
        EXPECT_EQ(m->TP(), c.tp);
    }

    auto di = UECPMakeDI(1, -1, 2, 0); // "DI MS" and "DI CO" set
    EXPECT_EQ(di->Data(), TByteDynArray{0x05});
    EXPECT_TRUE(di->DI(0));
    EXPECT_FALSE(di->DI(1));
    EXPECT_TRUE(di->DI(2));
    EXPECT_FALSE(di->DI(3));
    EXPECT_FALSE(di->DI(4));
    EXPECT_EQ(UECPMakeDI(1, 1, 1, 1)->Data(), TByteDynArray{0x0F});

    EXPECT_EQ(UECPMakePTY(10)->PTY(), 10);
    EXPECT_EQ(UECPMakeMS(1)->MS(), 1);
    EXPECT_EQ(UECPMakeCCT(2)->CCT(), 2);
    EXPECT_EQ(UECPMakeCommMode()->Data(), TByteDynArray{2});
    TUECPMessage rds(Hex("1E 00"), 0);
    EXPECT_EQ(rds.RDSOnOff(), 0);
    TUECPMessage rdsOn(Hex("1E 01"), 0);
    EXPECT_EQ(rdsOn.RDSOnOff(), 1);

    TUECPMessage ack(Hex("18 06 00"), 0);
    EXPECT_EQ(ack.AckCode(), UECP_ACK_OUT_OF_RANGE);

    TUECPMessage access(Hex("3A 0A 00 01"), 0);
    EXPECT_EQ(access.AccessMEC(), 0x0A);
    EXPECT_TRUE(access.AccessEnabled());
    TUECPMessage denied(Hex("3A 02 01 FE"), 0);
    EXPECT_EQ(denied.AccessMEC(), 0x02);
    EXPECT_FALSE(denied.AccessEnabled());

    auto req = UECPMakeRequest(UECP_MEC_RT, {0, 0, 3});
    TByteDynArray wire;
    req->SaveTo(wire);
    EXPECT_EQ(wire, Hex("17 04 0A 00 00 03"));
}

TEST(UECPMessage, MakerCodeExtendsShortData)
{
    TUECPMessage m(Hex("2D 01 4E"), 0);
    ASSERT_EQ(m.Data().size(), 1u);
    EXPECT_EQ(m.MakerCode(), std::string("N\0", 2));
    EXPECT_EQ(m.Data(), Hex("4E 00"));

    TUECPMessage empty(UECP_MEC_MANUFACTURER);
    EXPECT_EQ(empty.MakerCode(), std::string(2, '\0'));
    EXPECT_EQ(empty.Data().size(), 2u);
    EXPECT_FALSE(empty.IsNBCommand());
}

TEST(UECPManufacturer, RequestsHaveTheExpectedLayout)
{
    TByteDynArray wire;
    UECPMakeNBRead(UECP_SUB_READ_PORTS)->SaveTo(wire);
    EXPECT_EQ(wire, Hex("2D 03 4E 42 16"));
    wire.clear();
    UECPMakeNBRead(UECP_SUB_READ_DPS)->SaveTo(wire);
    EXPECT_EQ(wire, Hex("2D 05 4E 42 00 00 00"));
    wire.clear();
    UECPMakeDPSWrite(1, 2, "DYN")->SaveTo(wire);
    EXPECT_EQ(wire, Hex("2D 0A 4E 42 01 00 00 01 02 44 59 4E"));
}

TEST(UECPManufacturer, AnswersAreReadOnlyWithTheMakerCode)
{
    TUECPMessage serial(Hex("2D 07 4E 42 10 53 4E 30 31"), 0);
    std::string text;
    ASSERT_TRUE(UECPReadText(serial, UECP_SUB_READ_SERIAL, text));
    EXPECT_EQ(text, "SN01");
    EXPECT_FALSE(UECPReadText(serial, UECP_SUB_READ_SITE_NAME, text));

    // Same sub-command under another maker code is ignored.
    for (const char *bytes :
         {"2D 07 4E 43 10 53 4E 30 31", "2D 07 00 00 10 53 4E 30 31", "2D 07 42 4E 10 53 4E 30 31"}) {
        TUECPMessage other(Hex(bytes), 0);
        EXPECT_FALSE(other.IsNBCommand());
        EXPECT_EQ(other.SubCommand(), -1);
        EXPECT_FALSE(UECPReadText(other, UECP_SUB_READ_SERIAL, text));
        TUECPDPSInfo dps;
        EXPECT_FALSE(UECPReadDPS(other, dps));
    }

    TUECPMessage emptySite(Hex("2D 03 4E 42 14"), 0);
    ASSERT_TRUE(UECPReadText(emptySite, UECP_SUB_READ_SITE_NAME, text));
    EXPECT_EQ(text, "");

    TByteDynArray dpsData = Hex("4E 42 00 01 02 01 03");
    for (int i = 0; i < 70; ++i)
        dpsData.push_back(static_cast<std::uint8_t>('0' + i % 10));
    TUECPMessage dpsMsg(UECP_MEC_MANUFACTURER);
    dpsMsg.SetData(dpsData);
    TUECPDPSInfo dps;
    ASSERT_TRUE(UECPReadDPS(dpsMsg, dps));
    EXPECT_EQ(dps.DSN, 1);
    EXPECT_EQ(dps.PSN, 2);
    EXPECT_EQ(dps.On, 1);
    EXPECT_EQ(dps.Parse, 3);
    EXPECT_EQ(dps.Text, std::string(dpsData.begin() + 7, dpsData.begin() + 7 + 64));
    TUECPMessage shortDps(Hex("2D 05 4E 42 00 01 02"), 0);
    EXPECT_FALSE(UECPReadDPS(shortDps, dps));

    TUECPMessage mac(Hex("2D 09 4E 42 12 00 11 22 33 44 55"), 0);
    std::uint8_t addr[6] = {};
    ASSERT_TRUE(UECPReadMAC(mac, addr));
    EXPECT_EQ(addr[5], 0x55);
    TUECPMessage shortMac(Hex("2D 05 4E 42 12 00 11"), 0);
    EXPECT_FALSE(UECPReadMAC(shortMac, addr));

    TUECPMessage ports(Hex("2D 09 4E 42 16 02 01 00 02 02 07"), 0);
    std::uint8_t current = 0;
    std::vector<TUECPPortEntry> list;
    ASSERT_TRUE(UECPReadPorts(ports, current, list));
    EXPECT_EQ(current, 2);
    ASSERT_EQ(list.size(), 2u); // the trailing odd byte is not a port
    EXPECT_EQ(list[0], (TUECPPortEntry{1, ptRS232}));
    EXPECT_EQ(list[1], (TUECPPortEntry{2, ptTCPIP}));
}

TEST(UECPManufacturer, CapabilitiesWireAndStoredByteOrder)
{
    const auto wireValue = Hex("05 01 02 03 04 10 11 12 13 14 15 16 17 18");
    TUECPMessage caps(UECP_MEC_MANUFACTURER);
    TByteDynArray data = Hex("4E 42 08");
    data.insert(data.end(), wireValue.begin(), wireValue.end());
    caps.SetData(data);
    UECP_SUB_CAPS_INFO info;
    ASSERT_TRUE(UECPReadCaps(caps, info));
    EXPECT_EQ(info.RT, 5);
    EXPECT_EQ(info.AF, 0x0102);
    EXPECT_EQ(info.AFEON, 0x0304);
    EXPECT_EQ(info.GSQC, 0x10);
    EXPECT_EQ(info.SiteAdr, 0x11);
    EXPECT_EQ(info.EncAdr, 0x12);
    EXPECT_EQ(info.VCSQC, 0x13);
    EXPECT_EQ(info.ODARPSQC, 0x14);
    EXPECT_EQ(info.ODA3ASQC, 0x15);
    EXPECT_EQ(info.MaxODA, 0x16);
    EXPECT_EQ(info.MaxPSN, 0x17);
    EXPECT_EQ(info.MaxDSN, 0x18);

    const auto stored = info.SaveStored();
    EXPECT_EQ(TByteDynArray(stored.begin(), stored.end()), Hex("05 02 01 04 03 10 11 12 13 14 15 16 17 18"));
    const auto wire = info.SaveWire();
    EXPECT_EQ(TByteDynArray(wire.begin(), wire.end()), wireValue);
    UECP_SUB_CAPS_INFO back;
    ASSERT_TRUE(back.LoadStored(stored.data(), stored.size()));
    EXPECT_EQ(back, info);
    EXPECT_FALSE(back.LoadStored(stored.data(), 13));

    data.pop_back(); // 13 value bytes
    caps.SetData(data);
    EXPECT_FALSE(UECPReadCaps(caps, info));
}

TEST(UECPManufacturer, PortTypeNames)
{
    EXPECT_STREQ(PortTypeName(ptRS232), "RS-232");
    EXPECT_STREQ(PortTypeName(ptUSB), "USB");
    EXPECT_STREQ(PortTypeName(ptTCPIP), "TCP/IP");
    EXPECT_STREQ(PortTypeName(ptUDP), "UDP");
    EXPECT_STREQ(PortTypeName(4), "");
}

} // namespace
