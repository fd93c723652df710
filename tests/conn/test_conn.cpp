/*
 * These tests exercise the TCP client connection against loopback listeners. They cover status
 * texts, identity and defaults, properties, and live behaviour: connecting, reading, sending,
 * closing by either side, inactivity, buffered sending, silent mode, holding back a flooding peer,
 * and how report records are shared and released among listeners. Fixture tests get a started
 * connection that points at a host and port, uses a 50 ms reconnect timeout and has the fixture's
 * sink registered. The assertions compare exact status sequences pumped from the sink, and
 * AfterConnecting skips the leading stConnecting reports, whose number varies from run to run.
 */
#include "ConnTestSupport.h"
#include "../support/RefusingPort.h"

#include "_conn/ConnTCPfun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/socket.h>

namespace {

using TStatuses = std::vector<TConnStatus>;

// The statuses after the leading run of stConnecting (how many attempts a local connect needs varies).
TStatuses AfterConnecting(const TStatuses &AAll)
{
    auto it = AAll.begin();
    while (it != AAll.end() && *it == stConnecting)
        ++it;
    return TStatuses(it, AAll.end());
}

// Calls Stop before delete, so every test ends a connection the same way, including when an ASSERT
// returns early.
struct TConnDeleter
{
    void operator()(TConn1TCPfun *AConn) const
    {
        AConn->Stop();
        delete AConn;
    }
};
using TConnPtr = std::unique_ptr<TConn1TCPfun, TConnDeleter>;

class ConnTest : public ::testing::Test
{
protected:
    // The 50 ms reconnect timeout keeps the waits between attempts short, so failure sequences
    // finish quickly.
    TConnPtr NewConn(const QString &AHost, int APort, bool ASilent = false)
    {
        TConnPtr conn(NewStartedConnection<TConn1TCPfun>(ASilent));
        conn->SetProp(QStringLiteral("HOST"), AHost);
        conn->SetProp(QStringLiteral("PORT"), APort);
        conn->SetReconnectTimeout(50);
        conn->AddThreadListener(&Sink.Queue);
        return conn;
    }

    // A fixture member outlives the connections, which are locals in each test body, so their
    // reports always have a live queue to go to.
    TReportSink Sink;
};

TEST(ConnStatusTest, TextsInOrder)
{
    const char *expected[] = {"Unknown",
                              "Strobe",
                              "Idle",
                              "Buffer Overrun",
                              "Clear Buffer",
                              "Connecting",
                              "Resolving",
                              "Connected",
                              "Already Connected",
                              "Disconnecting",
                              "Disconnected",
                              "Not Connected",
                              "Socket Error",
                              "Connection Timeout",
                              "Connection Refused",
                              "Disconnected from Device",
                              "Unable to Connect",
                              "Invalid Connection Params"};
    // Guards the table: the loop indexes expected by enum value, so a changed count would misalign
    // every text.
    ASSERT_EQ(CONN_STATUS_COUNT, 18);
    for (int i = 0; i < CONN_STATUS_COUNT; ++i)
        EXPECT_EQ(ConnStatusText(static_cast<TConnStatus>(i)), QLatin1String(expected[i])) << i;
    // A value outside the enum falls back to the "Unknown" text.
    EXPECT_EQ(ConnStatusText(static_cast<TConnStatus>(99)), QLatin1String("Unknown"));
}

TEST(ConnIdentityTest, NamesAndVersions)
{
    TConnPtr conn(new TConn1TCPfun(true));
    EXPECT_EQ(conn->Name(), "Conn1_TCP_Client_Fundamentals_");
    EXPECT_EQ(conn->Ver(), 0x604u);
    conn->Start();
    // The thread name shows Ver in hex, so 0x604 appears as ":604".
    EXPECT_EQ(conn->ThreadName(), "Conn1_TCP_Client_Fundamentals_:604");
    EXPECT_EQ(conn->Buffer()->ThreadName(), "Buffer of Conn1_TCP_Client_Fundamentals_:604");
    EXPECT_EQ(conn->Connected(), stDisconnected);
    EXPECT_EQ(conn->ReconnectTimeout(), 1000);
    EXPECT_EQ(conn->ConnectAttempts(), 5);
    EXPECT_EQ(conn->NoDataTimeout(), 60000);
    EXPECT_FALSE(conn->BufferedSend());
}

TEST(ConnPropsTest, NamesIgnoreCaseAndPortNeedsAnInteger)
{
    TConnPtr conn(new TConn1TCPfun(true));
    conn->SetProp(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(conn->PropCount(), 1);
    EXPECT_EQ(conn->GetProp(0)->Name, QLatin1String("HOST"));
    conn->SetProp(QStringLiteral("HoSt"), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(conn->PropCount(), 1);
    EXPECT_EQ(conn->Host(), QLatin1String("10.1.2.3"));
    ASSERT_NE(conn->GetPropS(QStringLiteral("Host")), nullptr);
    EXPECT_EQ(conn->GetPropS(QStringLiteral("Host"))->ValueSize, (8 + 1) * 2); // UTF-16 + zero
    EXPECT_EQ(conn->GetPropS(QStringLiteral("nothing")), nullptr);
    EXPECT_EQ(conn->GetProp(5), nullptr);

    conn->SetProp(QStringLiteral("PORT"), 4001);
    EXPECT_EQ(conn->Port(), 4001);
    // Added as a string: the type stays a string and the port is not touched.
    conn->SetProp(QStringLiteral("port"), QStringLiteral("5000"));
    EXPECT_EQ(conn->Port(), 4001);
    // PORT was first created from an integer, and it keeps pvtInteger even after a string
    // assignment.
    EXPECT_EQ(conn->GetPropS(QStringLiteral("PORT"))->ValueType, pvtInteger);

    TConnPtr other(new TConn1TCPfun(true));
    other->SetProp(QStringLiteral("PORT"), QStringLiteral("5000"));
    // A PORT property created from a string leaves Port() at 0.
    EXPECT_EQ(other->Port(), 0);

    // The values are positional: host, then port; a third value is not used.
    other->SetProperties({QStringLiteral("192.168.0.9"), QStringLiteral("7000"), QStringLiteral("ignored")});
    EXPECT_EQ(other->Host(), QLatin1String("192.168.0.9"));
    EXPECT_EQ(other->Port(), 0); // "PORT" exists as a string property already
    TConnPtr third(new TConn1TCPfun(true));
    third->SetProperties({QStringLiteral("192.168.0.9"), QStringLiteral("7000")});
    EXPECT_EQ(third->Port(), 7000);
    EXPECT_EQ(third->PropCount(), 2);
    EXPECT_TRUE(third->SameSocketAddress(QStringLiteral("192.168.0.9"), 7000));
    EXPECT_FALSE(third->SameSocketAddress(QStringLiteral("192.168.0.9"), 7001));
}

TEST_F(ConnTest, ConnectsReadsSendsAndNoticesPeerClose)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    // At least three reports come before the connected check, and AfterConnecting ignores how many
    // of them are stConnecting.
    EXPECT_GE(Sink.Statuses.size(), 3u) << Sink.StatusNames(); // Connect, first attempt, the settling one
    EXPECT_EQ(AfterConnecting(Sink.Statuses), TStatuses({stConnected}));
    EXPECT_EQ(conn->Connected(), stConnected);
    EXPECT_EQ(conn->LocalName(), "127.0.0.1");

    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    WritePeer(peer, "hello encoder");
    ASSERT_TRUE(Sink.PumpUntil([&] { return Sink.Data == "hello encoder"; })) << Sink.Data;

    // The peer receives exactly these three bytes, unchanged.
    conn->PushCommand(std::string("\xFE\x01\xFF", 3));
    EXPECT_EQ(ReadPeer(peer, 3), std::string("\xFE\x01\xFF", 3));
    // A zero-length write is refused.
    EXPECT_FALSE(conn->WriteData("x", 0));

    // A second Connect while connected changes nothing.
    Sink.Statuses.clear();
    EXPECT_FALSE(conn->Connect());
    ClosePeer(peer);
    ASSERT_TRUE(Sink.WaitStatus(stDisconnected)) << Sink.StatusNames();
    // The order checked here: the refusal of the second Connect, then the peer's close is noticed,
    // followed by the disconnect sequence.
    EXPECT_EQ(Sink.Statuses, TStatuses({stAlreadyConnected, stDisconnectedFromDevice, stDisconnecting, stDisconnected}))
        << Sink.StatusNames();
    EXPECT_EQ(conn->Connected(), stDisconnected);
    EXPECT_FALSE(conn->HasSocket());
}

TEST_F(ConnTest, FloodingPeerIsHeldBackWhileItsDataIsUnhandled)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    // The listener takes the reports but does not let go of them: a device thread that is stuck.
    Sink.AutoDone = false;
    // 16 MiB, far more than the read bound, so reading has to stall before the writer finishes.
    const std::size_t total = 16u << 20;
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        // Byte p of the stream is chunk[p % 65536], which is (p % 65536) % 251, because off
        // follows written. For example, byte 65536 is 0 and byte 65537 is 1. The order check below
        // relies on this.
        std::string chunk(64 * 1024, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i % 251);
        while (written.load() < total) {
            const std::size_t off = written.load() % chunk.size();
            const ssize_t n = ::send(peer, chunk.data() + off, std::min(chunk.size() - off, total - written.load()),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += std::size_t(n);
        }
    });
    // For 1.5 s every report is kept in Held, so the connection's unhandled data can only grow up
    // to its bound.
    Sink.PumpFor(1500);
    // Reading stopped at the bound (plus one read): the peer is held back by TCP, memory stays flat.
    EXPECT_LE(conn->PendingReadBytes(), TReadBudget::Bound + 64 * 1024);
    EXPECT_GE(conn->PendingReadBytes(), TReadBudget::Bound);
    EXPECT_LT(written.load(), total);

    // Letting go resumes the reading; every byte arrives, in order.
    ASSERT_TRUE(Sink.PumpUntil(
        [&] {
            Sink.ReleaseHeld();
            return Sink.Data.size() >= total;
        },
        60000))
        << Sink.Data.size();
    writer.join();
    ASSERT_EQ(Sink.Data.size(), total);
    bool inOrder = true;
    for (std::size_t i = 0; i < total && inOrder; ++i)
        inOrder = Sink.Data[i] == char((i % (64 * 1024)) % 251);
    EXPECT_TRUE(inOrder);
    Sink.ReleaseHeld();
    // Once the last held reports are done, the pending count drains to zero.
    EXPECT_TRUE(WaitUntil([&] { return conn->PendingReadBytes() == 0; }));
    ClosePeer(peer);
}

TEST_F(ConnTest, DoubleConnectWhilePending)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    conn->SetReconnectTimeout(2000);
    ASSERT_TRUE(conn->Connect());
    EXPECT_FALSE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    // The thread's own reports interleave; the refusal is there once and changed nothing else.
    TStatuses rest;
    int already = 0;
    for (TConnStatus st : Sink.Statuses)
        st == stAlreadyConnected ? ++already : (rest.push_back(st), 0);
    EXPECT_EQ(already, 1) << Sink.StatusNames();
    EXPECT_EQ(AfterConnecting(rest), TStatuses({stConnected})) << Sink.StatusNames();
}

TEST_F(ConnTest, InvalidParamsStopBeforeAnySocket)
{
    struct TCase
    {
        QString Host;
        int Port;
    };
    // Port 0 and an empty host are both invalid, and each must stop at stInvalidConnectionParams
    // without creating a socket.
    for (const TCase &c : {TCase{QStringLiteral("127.0.0.1"), 0}, TCase{QString(), 4000}}) {
        Sink.Statuses.clear();
        auto conn = NewConn(c.Host, c.Port);
        EXPECT_FALSE(conn->Connect());
        Sink.PumpFor(150);
        EXPECT_EQ(Sink.Statuses, TStatuses({stConnecting, stInvalidConnectionParams})) << Sink.StatusNames();
        EXPECT_FALSE(conn->HasSocket());
        EXPECT_EQ(conn->Connected(), stDisconnected);
        // Detaches the sink before this connection is destroyed at the end of the iteration, so
        // only the next case's connection reports into Statuses.
        conn->RemoveThreadListener(&Sink.Queue);
    }
}

TEST_F(ConnTest, RefusedConnectionIsASocketError)
{
    const testrun::TRefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    auto conn = NewConn(QStringLiteral("127.0.0.1"), refusing.Port());
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stDisconnected)) << Sink.StatusNames();
    EXPECT_EQ(AfterConnecting(Sink.Statuses),
              TStatuses({stUnableToConnect, stSocketError, stNotConnected, stDisconnecting, stDisconnected}))
        << Sink.StatusNames();
    // The refused connect leaves a nonzero socket error.
    EXPECT_NE(conn->LastSocketError(), 0);
    EXPECT_EQ(conn->Connected(), stDisconnected);
    // The link can be tried again afterwards.
    Sink.Statuses.clear();
    EXPECT_TRUE(conn->Connect());
    EXPECT_TRUE(Sink.WaitStatus(stDisconnected)) << Sink.StatusNames();
}

TEST_F(ConnTest, PendingConnectGivesUpAfterTheAttempts)
{
    // With a backlog of one, a second peer waiting to be accepted leaves later connects unanswered.
    TTestListener server(0);
    // Declared before first, so it is destroyed after first and first's reports always reach a
    // live queue.
    TReportSink firstSink; // outlives the connection that posts to it
    TConnPtr first = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    first->RemoveThreadListener(&Sink.Queue);
    first->AddThreadListener(&firstSink.Queue);
    ASSERT_TRUE(first->Connect());
    ASSERT_TRUE(firstSink.WaitStatus(stConnected));

    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    // Two attempts give four stConnecting reports: one from Connect, one from the first attempt
    // and one from each of two further attempts; then stConnectTimeout ends it.
    conn->SetConnectAttempts(2);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stDisconnected)) << Sink.StatusNames();
    // Connect, then the first attempt and two further ones.
    EXPECT_EQ(Sink.Statuses, TStatuses({stConnecting, stConnecting, stConnecting, stConnecting, stUnableToConnect,
                                        stConnectTimeout, stNotConnected, stDisconnecting, stDisconnected}))
        << Sink.StatusNames();
}

TEST_F(ConnTest, DisconnectWhenNotConnected)
{
    auto conn = NewConn(QStringLiteral("127.0.0.1"), 4000);
    conn->Disconnect(stIdle); // the argument is replaced by stDisconnecting
    ASSERT_TRUE(Sink.WaitStatus(stDisconnected)) << Sink.StatusNames();
    EXPECT_EQ(Sink.Statuses,
              TStatuses({stNotConnected, stDisconnecting, stNotConnected, stDisconnecting, stDisconnected}))
        << Sink.StatusNames();
}

TEST_F(ConnTest, OwnDisconnectClosesTheLink)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected));
    int peer = server.Accept();
    Sink.Statuses.clear();
    conn->Disconnect();
    ASSERT_TRUE(Sink.WaitStatus(stDisconnected)) << Sink.StatusNames();
    EXPECT_EQ(Sink.Statuses, TStatuses({stDisconnecting, stDisconnecting, stDisconnected})) << Sink.StatusNames();
    // recv returns 0 on an orderly close, so ReadPeer gives back an empty string.
    EXPECT_EQ(ReadPeer(peer, 1, 2000), ""); // the peer sees the close
    ClosePeer(peer);
}

TEST_F(ConnTest, InactiveLinkIsClosed)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    conn->SetDisconnectInactive(true);
    // After 150 ms without data the link is dropped; the first status reported is stSocketError.
    conn->SetNoDataTimeout(150);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected));
    int peer = server.Accept();
    Sink.Statuses.clear();
    ASSERT_TRUE(Sink.WaitStatus(stDisconnected, 3000)) << Sink.StatusNames();
    EXPECT_EQ(Sink.Statuses, TStatuses({stSocketError, stDisconnecting, stDisconnected})) << Sink.StatusNames();
    ClosePeer(peer);
}

TEST_F(ConnTest, BufferedSendGoesOutFromTheThread)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    conn->SetBufferedSend(true);
    EXPECT_FALSE(conn->WriteData("abc", 3)); // not connected yet
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected));
    int peer = server.Accept();
    std::string big(5000, 'q');
    EXPECT_TRUE(conn->WriteData("abc", 3));
    EXPECT_TRUE(conn->WriteData(big.data(), static_cast<int>(big.size())));
    // Both writes arrive in order, 3 + 5000 = 5003 bytes in all.
    EXPECT_EQ(ReadPeer(peer, 3 + big.size()), "abc" + big);
    ClosePeer(peer);
}

TEST_F(ConnTest, SilentConnectionConnectsButReportsNothing)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port(), true);
    ASSERT_TRUE(conn->Connect());
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(WaitUntil([&] { return conn->Connected() == stConnected; }));
    WritePeer(peer, "dropped");
    Sink.PumpFor(200);
    EXPECT_TRUE(Sink.Statuses.empty()) << Sink.StatusNames();
    EXPECT_TRUE(Sink.Data.empty());
    // In silent mode, data that is not reported also leaves no record held in the buffer.
    EXPECT_TRUE(WaitUntil([&] { return conn->Buffer()->HeldCount() == 0; }));

    conn->SetSilent(false);
    WritePeer(peer, "heard");
    EXPECT_TRUE(Sink.PumpUntil([&] { return Sink.Data == "heard"; })) << Sink.Data;
    ClosePeer(peer);
}

TEST_F(ConnTest, ReportIsReleasedWhenBothListenersAreDone)
{
    TReportSink second;
    // Port 0 fails validation, so Connect produces exactly two reports: stConnecting and
    // stInvalidConnectionParams.
    auto conn = NewConn(QStringLiteral("127.0.0.1"), 0);
    conn->AddThreadListener(&second.Queue);
    Sink.AutoDone = false;
    second.AutoDone = false;

    conn->Connect(); // stConnecting, stInvalidConnectionParams
    ASSERT_TRUE(Sink.PumpUntil([&] { return Sink.Held.size() == 2; }));
    ASSERT_TRUE(second.PumpUntil([&] { return second.Held.size() == 2; }));
    // The two listeners get one shared record: the same pointer, with Used counting both of them.
    EXPECT_EQ(Sink.Held[0], second.Held[0]); // the same record reaches both
    EXPECT_EQ(Sink.Held[0]->Used.load(), 2);
    // Consecutive reports carry consecutive PIDs.
    EXPECT_EQ(Sink.Held[0]->PID + 1, Sink.Held[1]->PID);
    EXPECT_EQ(conn->Buffer()->HeldCount(), 2u);

    Sink.ReleaseHeld();
    second.PumpFor(100);
    // One listener's Done is not enough; the buffer holds each record until both listeners are
    // done with it.
    EXPECT_EQ(conn->Buffer()->HeldCount(), 2u);
    second.ReleaseHeld();
    EXPECT_TRUE(WaitUntil([&] { return conn->Buffer()->HeldCount() == 0; }));
}

TEST_F(ConnTest, OldReportsAreLetGoAndStayValidForLateListeners)
{
    auto conn = NewConn(QStringLiteral("127.0.0.1"), 0);
    // With a 100 ms release age, the buffer lets go of records even though the sink still holds
    // them.
    conn->Buffer()->SetReleaseAgeMs(100);
    Sink.AutoDone = false;
    conn->Connect();
    ASSERT_TRUE(Sink.PumpUntil([&] { return Sink.Held.size() == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return conn->Buffer()->HeldCount() == 0; }, 3000));
    // A listener finishing after the buffer let go still reads a live record (checked by ASan).
    EXPECT_EQ(Sink.Held[1]->Status(), stInvalidConnectionParams);
    Sink.ReleaseHeld();
}

TEST_F(ConnTest, ListenerRegistrationToggles)
{
    auto conn = NewConn(QStringLiteral("127.0.0.1"), 0);
    // NewConn already registered this queue, so adding it again removes it.
    conn->AddThreadListener(&Sink.Queue); // second time: removed
    EXPECT_FALSE(conn->HasThreadListener(&Sink.Queue));
    conn->Connect();
    Sink.PumpFor(150);
    EXPECT_TRUE(Sink.Statuses.empty()) << Sink.StatusNames();
    conn->AddThreadListener(&Sink.Queue); // third time: back
    conn->Connect();
    EXPECT_TRUE(Sink.WaitStatus(stInvalidConnectionParams));

    // Window-like receivers get the same records.
    TMessageQueue window;
    conn->AddWindowListener(&window);
    conn->Connect();
    ASSERT_TRUE(WaitUntil([&] { return window.Count() == 2; }));
    TThreadMessage m;
    while (window.PeekMessage(m)) {
        EXPECT_EQ(m.Msg, WM_CONN_STATUS);
        // A window listener gets the connection's pointer in WParam.
        EXPECT_EQ(m.WParam, reinterpret_cast<std::uintptr_t>(conn.get()));
        reinterpret_cast<TInnerMessage *>(m.LParam)->Done();
    }
    // Adding the same queue again toggles it off, so the connection no longer posts to window
    // before window is destroyed.
    conn->AddWindowListener(&window); // toggled off before the queue goes
}

TEST_F(ConnTest, DestroyingWhileConnectedLeavesNothingBehind)
{
    TTestListener server;
    auto conn = NewConn(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected));
    int peer = server.Accept();
    WritePeer(peer, "late");
    // Destroyed while connected and with unread data from the peer.
    conn.reset(); // threads stop, reports are released (LeakSanitizer checks)
    Sink.PumpFor(50);
    ClosePeer(peer);
}

} // namespace
