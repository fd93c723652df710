// Fault injection: every knob does what it says, seen from a client on a real socket.

#include "SimClient.h"
#include "SimHarness.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace encsim;
using namespace simtest;
using namespace std::chrono_literals;

namespace {

enum TOutcome
{
    oAnswer,   // a valid answer frame
    oNone,     // nothing within the wait
    oBadCRC,   // a frame failing its CRC
    oTooShort, // a frame shorter than 6 bytes
    oClosed,   // the encoder closed the connection
};

const char *OutcomeName(int AOutcome)
{
    static const char *names[] = {"answer", "none", "bad CRC", "too short", "closed"};
    return AOutcome >= 0 && AOutcome < 5 ? names[AOutcome] : "?";
}

// Sends one PI request and classifies what comes back.
TOutcome Probe(TSimClient &AClient, std::uint8_t ASQC)
{
    if (!AClient.Send(Elements("17 03 01 00 00"), ASQC))
        return oClosed;
    std::vector<std::uint8_t> packet;
    if (!AClient.ReadPacket(packet, 400ms))
        return AClient.PeerClosed() ? oClosed : oNone;
    TUECPFrame answer;
    switch (answer.LoadFrom(packet)) {
    case TUECPFrame::LOAD_OK:
        return oAnswer;
    case TUECPFrame::LOAD_CRC_MISMATCH:
        return oBadCRC;
    default:
        return oTooShort;
    }
}

TEST(SimFaults, FrameCountFaultsHitFromTheNextFrameOn)
{
    struct
    {
        const char *Name;
        std::function<void(TSimFaults &)> Set;
        std::vector<TOutcome> Expect;
    } cases[] = {
        {"no fault", [](TSimFaults &) {}, {oAnswer, oAnswer, oAnswer}},
        {"time-out after 2", [](TSimFaults &f) { f.TimeoutAfter = 2; }, {oAnswer, oAnswer, oNone, oNone}},
        {"time-out after 0", [](TSimFaults &f) { f.TimeoutAfter = 0; }, {oNone}},
        {"bad CRC after 1", [](TSimFaults &f) { f.BadCRCAfter = 1; }, {oAnswer, oBadCRC, oBadCRC}},
        {"too short after 0", [](TSimFaults &f) { f.ShortAfter = 0; }, {oTooShort, oTooShort}},
        {"close after 2", [](TSimFaults &f) { f.CloseAfter = 2; }, {oAnswer, oAnswer, oClosed}},
        {"close at once", [](TSimFaults &f) { f.CloseAfter = 0; }, {oClosed}},
    };
    for (auto &c : cases) {
        TSimHarness sim(1);
        sim.SetFaults(0, c.Set);
        TSimClient client;
        ASSERT_TRUE(client.Connect(sim.Port(0))) << c.Name;
        for (std::size_t i = 0; i < c.Expect.size(); ++i) {
            const TOutcome got = Probe(client, static_cast<std::uint8_t>(i));
            EXPECT_EQ(got, c.Expect[i]) << c.Name << ", frame " << i + 1 << ": got " << OutcomeName(got)
                                        << ", expected " << OutcomeName(c.Expect[i]);
        }
        // Frames that were not answered were still received and recorded.
        std::size_t sent = 0;
        for (TOutcome o : c.Expect)
            sent += o == oClosed ? 0 : 1;
        EXPECT_TRUE(sim.WaitForFrames(sent, 2s)) << c.Name;
        EXPECT_EQ(sim.Frames().size(), sent) << c.Name;
    }
}

TEST(SimFaults, CountsStartAgainOnEveryConnection)
{
    TSimHarness sim(1);
    sim.SetFaults(0, [](TSimFaults &f) { f.CloseAfter = 1; });
    for (int round = 0; round < 3; ++round) {
        TSimClient client;
        ASSERT_TRUE(client.Connect(sim.Port(0)));
        EXPECT_EQ(Probe(client, 0), oAnswer) << "round " << round;
        EXPECT_EQ(Probe(client, 1), oClosed) << "round " << round;
    }
    EXPECT_EQ(sim.ConnectionsAccepted(0), 3u);
}

TEST(SimFaults, RestartEndsEveryLinkAndForgetsTheValuesOnAir)
{
    TSimHarness sim(1);
    const TSimOnAir powerOn = sim.OnAir(0);
    const auto setPS = [](TSimClient &AClient) {
        std::vector<std::uint8_t> packet;
        return AClient.Send(Elements("02 00 00 52 45 42 4f 4f 54 45 44"), 7) && AClient.ReadPacket(packet, 2s);
    };
    // A power cycle from outside: both open links end, the stored PS is gone.
    TSimClient a, b;
    ASSERT_TRUE(a.Connect(sim.Port(0)));
    ASSERT_TRUE(b.Connect(sim.Port(0)));
    ASSERT_TRUE(setPS(a));
    ASSERT_EQ(sim.OnAir(0).PS, "REBOOTED");
    sim.Restart(0);
    EXPECT_EQ(Probe(a, 1), oClosed);
    EXPECT_EQ(Probe(b, 1), oClosed);
    EXPECT_EQ(sim.OnAir(0), powerOn);
    EXPECT_EQ(sim.Restarts(0), 1u);

    // The same as a fault of the link: the first frame is executed, the second one restarts.
    sim.SetFaults(0, [](TSimFaults &f) { f.RestartAfter = 1; });
    TSimClient c;
    ASSERT_TRUE(c.Connect(sim.Port(0)));
    ASSERT_TRUE(setPS(c));
    EXPECT_EQ(sim.OnAir(0).PS, "REBOOTED");
    EXPECT_EQ(Probe(c, 2), oClosed);
    EXPECT_EQ(sim.OnAir(0), powerOn);
    EXPECT_EQ(sim.Restarts(0), 2u);
    // The frame that met the restart was received, not executed.
    EXPECT_TRUE(sim.WaitForFrames(3, 2s));
    // A power cycle happens once: the next link works.
    EXPECT_EQ(sim.Faults(0).RestartAfter, -1);
    TSimClient d;
    ASSERT_TRUE(d.Connect(sim.Port(0)));
    EXPECT_EQ(Probe(d, 3), oAnswer);
    EXPECT_EQ(Probe(d, 4), oAnswer);
}

TEST(SimFaults, RefusalsAnswerTheirCodeAndChangeNothing)
{
    TSimHarness sim(1);
    sim.SetFaults(0, [](TSimFaults &f) {
        f.Refuse[{0x01, -1}] = 5;
        f.Refuse[{0x2D, 0x10}] = 9;
    });
    TSimClient client;
    ASSERT_TRUE(client.Connect(sim.Port(0)));
    struct
    {
        const char *Name;
        const char *Request;
        std::string Answer;
    } cases[] = {
        {"PI request refused", "17 03 01 00 00", "18 05 00"},
        {"PI set refused", "01 00 00 12 34", "18 05 01"},
        {"serial number refused", "2d 03 4e 42 10", "18 09 02"},
        {"other sub-commands still answer", "2d 03 4e 42 0d", "2d 05 4e 42 0d " + HexText("A1")},
        {"other elements still answer", "17 03 07 00 00", "07 00 00 0a"},
    };
    std::uint8_t sqc = 0;
    for (auto &c : cases) {
        TUECPFrame answer;
        ASSERT_EQ(client.Exchange(Elements(c.Request), sqc++, answer), TUECPFrame::LOAD_OK) << c.Name;
        EXPECT_EQ(Hex(SimMessageBytes(answer)), Norm(c.Answer)) << c.Name;
    }
    EXPECT_EQ(sim.OnAir(0).PI, 0xC201);
}

TEST(SimFaults, RdsOffAndDeniedAccessShowInTheAnswers)
{
    TSimHarness sim(2, [](TSimConfig &c) { c.Base.Identity.AccessMECs = {0x02, 0x3E}; });
    sim.SetFaults(1, [](TSimFaults &f) {
        f.RDSOff = true;
        f.DenyAccess.insert(0x3E);
    });
    for (int i = 0; i < 2; ++i) {
        TSimClient client;
        ASSERT_TRUE(client.Connect(sim.Port(i)));
        TUECPFrame answer;
        ASSERT_EQ(client.Exchange(Elements("17 01 1e"), 0, answer), TUECPFrame::LOAD_OK);
        EXPECT_EQ(Hex(SimMessageBytes(answer)), Norm(i == 0 ? "1e 01" : "1e 00")) << i;
        ASSERT_EQ(client.Exchange(Elements("17 03 3a ff 02"), 1, answer), TUECPFrame::LOAD_OK);
        EXPECT_EQ(Hex(SimMessageBytes(answer)), Norm(i == 0 ? "3a 02 02 01 3a 3e 02 01" : "3a 02 02 01 3a 3e 02 00"))
            << i;
    }
}

TEST(SimFaults, RefusedConnectionsCanBeSwitchedAtRunTime)
{
    TSimHarness sim(2, [](TSimConfig &c) {
        TSimConfig::TFaultOption opt;
        opt.Which = TSimSelector{1, 1};
        opt.Name = "refuse-connections";
        c.FaultOptions.push_back(opt);
    });
    TSimClient client;
    EXPECT_TRUE(client.Connect(sim.Port(0)));
    EXPECT_FALSE(client.Connect(sim.Port(1)));
    EXPECT_EQ(client.Error(), std::strerror(ECONNREFUSED));

    sim.SetFaults(1, [](TSimFaults &f) { f.RefuseConnections = false; });
    ASSERT_TRUE(client.Connect(sim.Port(1))) << client.Error();
    EXPECT_EQ(Probe(client, 0), oAnswer);

    sim.SetFaults(1, [](TSimFaults &f) { f.RefuseConnections = true; });
    TSimClient second;
    EXPECT_FALSE(second.Connect(sim.Port(1)));
    EXPECT_EQ(Probe(client, 1), oAnswer) << "a connection made before stays served";
}

TEST(SimFaults, GoneSimulatorsPortsStayRefusedAndCannotBeTaken)
{
    std::vector<int> ports;
    {
        TSimHarness sim(2);
        ports = sim.Ports();
    }
    for (int port : ports) {
        TSimClient client;
        EXPECT_FALSE(client.Connect(port));
        EXPECT_EQ(client.Error(), std::strerror(ECONNREFUSED));
        // A simulator opened now, or a listener of another test, cannot have the port.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        const int error = errno;
        ::close(fd);
        EXPECT_NE(bound, 0) << "port " << port;
        EXPECT_EQ(error, EADDRINUSE);
    }
}

TEST(SimFaults, DelayedAnswersKeepTheirOrder)
{
    TSimHarness sim(1);
    sim.SetFaults(0, [](TSimFaults &f) { f.DelayMs = 250; });
    TSimClient client;
    ASSERT_TRUE(client.Connect(sim.Port(0)));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Send(Elements("17 03 01 00 00"), 1));
    ASSERT_TRUE(client.Send(Elements("17 03 07 00 00"), 2));
    std::vector<std::uint8_t> packet;
    // Nothing may arrive before the delay has passed.
    EXPECT_FALSE(client.ReadPacket(packet, 150ms));
    ASSERT_TRUE(client.ReadPacket(packet, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    TUECPFrame answer;
    ASSERT_EQ(answer.LoadFrom(packet), TUECPFrame::LOAD_OK);
    EXPECT_EQ(answer.Sequence(), 1);
    ASSERT_TRUE(client.ReadPacket(packet, 3s));
    ASSERT_EQ(answer.LoadFrom(packet), TUECPFrame::LOAD_OK);
    EXPECT_EQ(answer.Sequence(), 2);
}

TEST(SimFaults, DelayedCloseSendsTheAnswerFirst)
{
    TSimHarness sim(1);
    sim.SetFaults(0, [](TSimFaults &f) {
        f.DelayMs = 100;
        f.CloseAfter = 1;
    });
    TSimClient client;
    ASSERT_TRUE(client.Connect(sim.Port(0)));
    EXPECT_EQ(Probe(client, 0), oAnswer);
    std::vector<std::uint8_t> packet;
    EXPECT_FALSE(client.ReadPacket(packet, 2s));
    EXPECT_TRUE(client.PeerClosed());
}

} // namespace
