// The simulator answers through a real socket, checked byte by byte against the element layouts.

#include "SimClient.h"
#include "SimHarness.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

using namespace encsim;
using namespace simtest;

namespace {

// Encoder 0 of every fixture, with values chosen so that each answer is easy to read.
void Configure(TSimConfig &AConfig)
{
    TSimEncoderConfig &b = AConfig.Base;
    b.OnAir.PI = 0x1234;
    b.OnAir.PS = "RADIO 1 ";
    b.OnAir.PTYN = "NEWSPTYN";
    b.OnAir.TATP = 0x03;
    b.OnAir.DI = 0x09;
    b.OnAir.MS = 1;
    b.OnAir.PTY = 10;
    b.OnAir.CCT = 1;
    b.OnAir.GroupSeq = {0, 4, 20};
    b.OnAir.RT = {{0x05, "Hello"}, {0x00, "World"}};
    b.OnAir.DPS = "DYN";
    b.OnAir.DPSOn = 1;
    b.OnAir.DPSParse = 2;
    b.Identity.AccessMECs = {0x02, 0x0A, 0x3E};
}

// Wire bytes of a frame whose body (address, SQC, MFL, message) is given; the CRC is appended.
std::vector<std::uint8_t> RawFrame(const std::string &ABodyHex, bool ABreakCRC = false)
{
    auto body = Unhex(ABodyHex);
    std::uint16_t crc = TUECPFrame::GetCRC(body.data(), body.size());
    if (ABreakCRC)
        crc ^= 0x5A5A;
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc));
    std::vector<std::uint8_t> wire{UECP_STA};
    TUECPFrame::Stuff(body.data(), body.size(), wire);
    wire.push_back(UECP_STP);
    return wire;
}

class SimAnswer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Client.Connect(Sim.Port(0))) << Client.Error(); }

    // Sends the elements with SQC 7 and returns the answer's message bytes as hex.
    std::string Ask(const std::string &AElementsHex, std::uint8_t ASQC = 7)
    {
        TUECPFrame answer;
        const int rc = Client.Exchange(Elements(AElementsHex), ASQC, answer);
        EXPECT_EQ(rc, TUECPFrame::LOAD_OK) << "request " << AElementsHex;
        EXPECT_EQ(answer.Sequence(), ASQC) << "the answer repeats the request's sequence counter";
        return Hex(SimMessageBytes(answer));
    }

    std::string AskRaw(const std::vector<std::uint8_t> &AWire, TUECPFrame &AAnswer)
    {
        EXPECT_TRUE(Client.SendRaw(AWire));
        std::vector<std::uint8_t> packet;
        EXPECT_TRUE(Client.ReadPacket(packet));
        EXPECT_EQ(AAnswer.LoadFrom(packet), TUECPFrame::LOAD_OK);
        return Hex(SimMessageBytes(AAnswer));
    }

    TSimHarness Sim{1, Configure};
    TSimClient Client;
};

struct TAnswerCase
{
    const char *Name;
    const char *Request; // elements, wire hex
    std::string Answer;  // answer elements, wire hex
};

TEST_F(SimAnswer, EveryRequestGetsItsLayout)
{
    const TAnswerCase cases[] = {
        {"communication mode set", "2c 02", "18 00 07"},
        {"PI", "17 03 01 00 00", "01 00 00 12 34"},
        {"PS", "17 03 02 00 00", "02 00 00 " + HexText("RADIO 1 ")},
        {"TA/TP", "17 03 03 00 00", "03 00 00 03"},
        {"DI", "17 03 04 00 00", "04 00 00 09"},
        {"MS", "17 03 05 00 00", "05 00 00 01"},
        {"PTY", "17 03 07 00 00", "07 00 00 0a"},
        {"PTYN", "17 03 3e 00 00", "3e 00 00 " + HexText("NEWSPTYN")},
        {"DSN and PSN asked for come back", "17 03 01 02 03", "01 02 03 12 34"},
        {"character code table", "17 01 2f", "2f 01"},
        {"RDS on", "17 01 1e", "1e 01"},
        {"communication mode", "17 01 2c", "2c 02"},
        {"group sequence", "17 02 16 00", "16 00 03 00 04 14"},
        {"access rights of port 2, one element per code", "17 03 3a ff 02", "3a 02 02 01 3a 0a 02 01 3a 3e 02 01"},
        {"access right of one code", "17 03 3a 0a 01", "3a 0a 01 01"},
        {"access right of a code not listed", "17 03 3a 01 01", "3a 01 01 00"},
        {"access rights of a port that does not exist", "17 03 3a ff 07", "18 06 07"},
        {"first radio text", "17 04 0a 00 00 00", "0a 00 00 06 05 " + HexText("Hello")},
        {"second radio text", "17 04 0a 00 00 01", "0a 00 00 06 00 " + HexText("World")},
        {"after the last radio text", "17 04 0a 00 00 02", "0a 00 00 00"},
        {"hardware ports", "2d 03 4e 42 16", "2d 08 4e 42 16 02 01 00 02 02"},
        {"capabilities, 16-bit fields high byte first", "2d 03 4e 42 08",
         "2d 11 4e 42 08 08 00 19 00 64 20 08 08 08 08 08 04 01 01"},
        {"serial number", "2d 03 4e 42 10", "2d 0c 4e 42 10 " + HexText("SIM000001")},
        {"encoder type", "2d 03 4e 42 0b", "2d 09 4e 42 0b " + HexText("QS-SIM")},
        {"firmware", "2d 03 4e 42 0c", "2d 08 4e 42 0c " + HexText("1.0.0")},
        {"hardware", "2d 03 4e 42 0d", "2d 05 4e 42 0d " + HexText("A1")},
        {"site name", "2d 03 4e 42 14", "2d 16 4e 42 14 " + HexText("Simulated encoder 0")},
        {"MAC", "2d 03 4e 42 12", "2d 09 4e 42 12 02 51 53 00 00 01"},
        {"dynamic PS", "2d 05 4e 42 00 00 00", "2d 0a 4e 42 00 00 00 01 02 " + HexText("DYN")},
        {"unknown sub-command", "2d 03 4e 42 05", "18 03 07"},
        {"another maker's command", "2d 03 58 59 10", "18 03 07"},
        {"element the encoder does not take (AF)", "13 00 00 01 05", "18 03 07"},
        {"request of an element it cannot answer", "17 01 13", "18 03 07"},
        {"two set commands, one acknowledgement", "01 00 00 ab cd 05 00 00 02", "18 00 07"},
        {"request and set in one frame", "17 03 01 00 00 05 00 00 03", "01 00 00 ab cd 18 00 07"},
    };
    for (const TAnswerCase &c : cases)
        EXPECT_EQ(Ask(c.Request), Norm(c.Answer)) << c.Name;
}

TEST_F(SimAnswer, BrokenFramesAreRefusedWithTheirCode)
{
    struct
    {
        const char *Name;
        std::vector<std::uint8_t> Wire;
        const char *Answer;
    } cases[] = {
        {"CRC error", RawFrame("00 00 07 02 2c 02", true), "18 01 07"},
        {"too short: address only", Unhex("fe 00 00 ff"), "18 02 00"},
        {"MFL disagrees with the frame", RawFrame("00 00 07 05 2c 02"), "18 08 07"},
        {"length byte claims more data than sent", RawFrame("00 00 07 05 17 05 01 00 00"), "18 07 07"},
        {"fixed element cut short", RawFrame("00 00 07 04 01 00 00 12"), "18 07 07"},
        {"code outside the catalogue ends the elements", RawFrame("00 00 07 07 01 00 00 56 78 21 00"), "18 03 07"},
        {"empty message field", RawFrame("00 00 07 00"), "18 00 07"},
    };
    for (auto &c : cases) {
        TUECPFrame answer;
        EXPECT_EQ(AskRaw(c.Wire, answer), Norm(c.Answer)) << c.Name;
    }
    // The PI before the unknown element was still executed.
    EXPECT_EQ(Sim.OnAir(0).PI, 0x5678);
}

TEST_F(SimAnswer, AnswerKeepsTheRequestAddress)
{
    TUECPFrame answer;
    // Site 1023 and encoder 63: both address bytes are 0xFF and go stuffed.
    AskRaw(RawFrame("ff ff 09 02 2c 02"), answer);
    EXPECT_EQ(answer.SiteAddress(), 1023);
    EXPECT_EQ(answer.EncoderAddress(), 63);
    EXPECT_EQ(answer.Sequence(), 9);
}

TEST_F(SimAnswer, SetCommandsChangeWhatIsOnAir)
{
    struct
    {
        const char *Name;
        std::string Set;
        std::string Request;
        std::string Answer;
    } cases[] = {
        {"PI", "01 00 00 c2 01", "17 03 01 00 00", "01 00 00 c2 01"},
        {"PS", "02 00 00 " + HexText("NEWS  FM"), "17 03 02 00 00", "02 00 00 " + HexText("NEWS  FM")},
        {"TA/TP", "03 00 00 01", "17 03 03 00 00", "03 00 00 01"},
        {"DI", "04 00 00 0f", "17 03 04 00 00", "04 00 00 0f"},
        {"MS", "05 00 00 00", "17 03 05 00 00", "05 00 00 00"},
        {"PTY", "07 00 00 1f", "17 03 07 00 00", "07 00 00 1f"},
        {"PTYN", "3e 00 00 " + HexText("ROCKNEWS"), "17 03 3e 00 00", "3e 00 00 " + HexText("ROCKNEWS")},
        {"character code table", "2f 02", "17 01 2f", "2f 02"},
        {"RDS off", "1e 00", "17 01 1e", "1e 00"},
        {"communication mode", "2c 01", "17 01 2c", "2c 01"},
        {"dynamic PS", "2d 0b 4e 42 01 00 00 01 03 " + HexText("ABCD"), "2d 05 4e 42 00 00 00",
         "2d 0b 4e 42 00 00 00 01 03 " + HexText("ABCD")},
        {"radio text replacing the buffer", "0a 00 00 06 0a " + HexText("Radio"), "17 04 0a 00 00 00",
         "0a 00 00 06 0a " + HexText("Radio")},
    };
    std::uint8_t sqc = 0;
    for (auto &c : cases) {
        EXPECT_EQ(Ask(c.Set, sqc), Norm("18 00") + " " + Hex({sqc})) << c.Name;
        ++sqc;
        EXPECT_EQ(Ask(c.Request, sqc), Norm(c.Answer)) << c.Name;
        ++sqc;
    }
    const TSimOnAir air = Sim.OnAir(0);
    EXPECT_EQ(air.PI, 0xC201);
    EXPECT_EQ(air.PS, "NEWS  FM");
    EXPECT_EQ(air.DPS, "ABCD");
    ASSERT_EQ(air.RT.size(), 1u);
    EXPECT_EQ(air.RT[0].Text, "Radio");
}

TEST_F(SimAnswer, RadioTextBufferAddsUpToItsCapacityAndClears)
{
    Sim.SetIdentity(0, [](TSimIdentity &i) { i.Caps.RT = 3; });
    const std::string add = "0a 00 00 06 40 ";
    EXPECT_EQ(Ask("0a 00 00 06 1f " + HexText("One  ")), Norm("18 00 07"));
    EXPECT_EQ(Ask(add + HexText("Two  ")), Norm("18 00 07"));
    EXPECT_EQ(Ask(add + HexText("Three")), Norm("18 00 07"));
    EXPECT_EQ(Ask(add + HexText("Four ")), Norm("18 06 07")) << "a full buffer refuses the text";
    auto rt = Sim.OnAir(0).RT;
    ASSERT_EQ(rt.size(), 3u);
    EXPECT_EQ(rt[2].Text, "Three");
    EXPECT_EQ(rt[1].BufferControl, 0x40);
    // The empty radio text (one data byte 0) empties the buffer.
    EXPECT_EQ(Ask("0a 00 00 01 00"), Norm("18 00 07"));
    EXPECT_TRUE(Sim.OnAir(0).RT.empty());
    EXPECT_EQ(Ask("17 04 0a 00 00 00"), Norm("0a 00 00 00"));
}

TEST_F(SimAnswer, LastRadioTextCanEndWithAcknowledgementSix)
{
    Sim.SetIdentity(0, [](TSimIdentity &i) { i.RTEndAck6 = true; });
    EXPECT_EQ(Ask("17 04 0a 00 00 01"), Norm("0a 00 00 06 00 " + HexText("World")));
    EXPECT_EQ(Ask("17 04 0a 00 00 02"), Norm("18 06 07"));
}

// The system's inspection in its order, each step taking what it needs from the answers before:
// the port in use from the ports answer, the radio texts until the empty answer.
TEST(SimEncoders, InspectionRunsToItsEndOnOneConnection)
{
    TSimHarness sim(1, [](TSimConfig &c) {
        c.Base.Identity.Ports = {{1, ptRS232}, {2, ptUSB}, {3, ptTCPIP}};
        c.Base.Identity.CurrentPort = 3;
        c.Base.OnAir.RT = {{0, "first"}, {0, "second"}, {0, "third"}};
    });
    TSimClient client;
    ASSERT_TRUE(client.Connect(sim.Port(0)));
    std::uint8_t sqc = 0;
    auto ask = [&](const std::string &AElements) {
        TUECPFrame answer;
        EXPECT_EQ(client.Exchange(Elements(AElements), sqc++, answer), TUECPFrame::LOAD_OK) << AElements;
        return SimMessageBytes(answer);
    };
    EXPECT_EQ(Hex(ask("2c 02")), "18 00 00");
    const auto ports = ask("2d 03 4e 42 16");
    ASSERT_EQ(ports.size(), 12u);
    const std::uint8_t position = ports[5];
    ASSERT_EQ(position, 3);
    const std::uint8_t portNumber = ports[6 + 2 * (position - 1)];
    const auto access = ask("17 03 3a ff " + Hex({portNumber}));
    ASSERT_EQ(access.size() % 4, 0u);
    for (std::size_t i = 0; i < access.size(); i += 4) {
        EXPECT_EQ(access[i], 0x3A);
        EXPECT_EQ(access[i + 2], portNumber);
        EXPECT_EQ(access[i + 3], 1);
    }
    for (const char *step :
         {"2d 03 4e 42 08", "2d 03 4e 42 10", "2d 03 4e 42 0b", "2d 03 4e 42 0c", "2d 03 4e 42 0d", "2d 03 4e 42 12",
          "17 03 01 00 00", "2d 03 4e 42 14", "17 01 1e", "17 01 2f", "2d 05 4e 42 00 00 00"})
        EXPECT_NE(ask(step)[0], UECP_MEC_ACK) << step;
    std::vector<std::string> texts;
    for (std::uint8_t index = 0; index < 10; ++index) {
        const auto rt = ask("17 04 0a 00 00 " + Hex({index}));
        ASSERT_EQ(rt[0], UECP_MEC_RT);
        if (rt[3] == 0)
            break;
        texts.emplace_back(rt.begin() + 5, rt.end());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
    for (const char *step : {"17 03 3e 00 00", "17 03 02 00 00", "17 03 03 00 00", "17 03 07 00 00", "17 03 05 00 00",
                             "17 03 04 00 00", "17 02 16 00"})
        EXPECT_NE(ask(step)[0], UECP_MEC_ACK) << step;
    EXPECT_EQ(sim.Frames().size(), sqc);
    EXPECT_EQ(sim.OpenConnections(0), 1);
}

TEST(SimEncoders, EveryEncoderHasItsOwnIdentityAndState)
{
    TSimHarness sim(20, [](TSimConfig &c) { c.Base.Identity.Serial = "QS-0098"; });
    std::vector<int> ports = sim.Ports();
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(std::unique(ports.begin(), ports.end()), ports.end()) << "one port per encoder";
    for (int i : {0, 1, 2, 19}) {
        TSimClient client;
        ASSERT_TRUE(client.Connect(sim.Port(i)));
        TUECPFrame answer;
        ASSERT_EQ(client.Exchange(Elements("2d 03 4e 42 10"), 0, answer), TUECPFrame::LOAD_OK);
        std::string serial = i == 0 ? "QS-0098" : i == 1 ? "QS-0099" : i == 2 ? "QS-0100" : "QS-0117";
        EXPECT_EQ(Hex(SimMessageBytes(answer)), Norm("2d 0a 4e 42 10 " + HexText(serial))) << i;
        ASSERT_EQ(client.Exchange(Elements("01 00 00 00 " + Hex({static_cast<std::uint8_t>(i + 1)})), 1, answer),
                  TUECPFrame::LOAD_OK);
    }
    EXPECT_EQ(sim.OnAir(2).PI, 3);
    EXPECT_EQ(sim.OnAir(19).PI, 20);
    EXPECT_EQ(sim.OnAir(3).PI, 0xC201) << "an encoder nobody wrote to keeps its value";
    EXPECT_EQ(sim.Identity(19).MAC[5], 0x01 + 19);
}

} // namespace
