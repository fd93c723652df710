// Host names are looked up off the connection thread: a name server that never answers must not
// hold up stopping the connection, and a name that resolves still reaches the encoder.
#include "ConnTestSupport.h"
#include "SimHarness.h"
#include "../support/NetConditionsSocket.h"

#include "_conn/ConnTCPfun.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Holds every lookup until the test opens it, then asks the system's resolver.
struct TLookupGate
{
    // Lock guards all the fields below. Changed is notified on each change, so both waiters and
    // the held resolver recheck their conditions.
    std::mutex Lock;
    std::condition_variable Changed;
    int Entered = 0;
    int Finished = 0;
    bool Open = false;

    void OpenGate()
    {
        std::lock_guard<std::mutex> guard(Lock);
        Open = true;
        Changed.notify_all();
    }
    // Waits up to 10 s and returns the predicate's final value.
    bool WaitFor(const std::function<bool()> &APred)
    {
        std::unique_lock<std::mutex> lock(Lock);
        return Changed.wait_for(lock, 10s, APred);
    }
};

// The lambda holds its own shared_ptr to the gate, so a lookup still held after its connection is
// gone keeps a live gate. Entered is counted before blocking and Finished after the real lookup.
// The lock is dropped while QsResolveHost runs.
TSocketResolver HeldResolver(const std::shared_ptr<TLookupGate> &AGate)
{
    return [AGate](const std::string &AHost, const std::string &APort, TSocketAddress &AAddress) {
        {
            std::unique_lock<std::mutex> lock(AGate->Lock);
            ++AGate->Entered;
            AGate->Changed.notify_all();
            AGate->Changed.wait(lock, [&] { return AGate->Open; });
        }
        const int err = QsResolveHost(AHost, APort, AAddress);
        std::lock_guard<std::mutex> guard(AGate->Lock);
        ++AGate->Finished;
        AGate->Changed.notify_all();
        return err;
    };
}

struct TConnDeleter
{
    // Calls Stop before delete, the same way in every test.
    void operator()(TConn1TCPfun *AConn) const
    {
        AConn->Stop();
        delete AConn;
    }
};
using TConnPtr = std::unique_ptr<TConn1TCPfun, TConnDeleter>;

class ConnLookupTest : public ::testing::Test
{
protected:
    // AResolver null: the platform's own socket and resolver.
    TConnPtr NewConn(const QString &AHost, int APort, TSocketResolver AResolver = nullptr)
    {
        TConnPtr conn(NewStartedConnection<TConn1TCPfun>(false));
        // Only when a resolver is given does the socket factory build TCP sockets that resolve
        // through it.
        if (AResolver)
            conn->SetSocketFactory([AResolver] { return QsCreateTcpSocket(AResolver); });
        conn->SetProp(QStringLiteral("HOST"), AHost);
        conn->SetProp(QStringLiteral("PORT"), APort);
        // Long enough that only a wake-up, never a next attempt, ends the wait of a pending connect.
        conn->SetReconnectTimeout(60000);
        conn->AddThreadListener(&Sink.Queue);
        return conn;
    }

    bool Saw(TConnStatus AStatus) const
    {
        // True if the status appears anywhere among the recorded reports.
        return std::find(Sink.Statuses.begin(), Sink.Statuses.end(), AStatus) != Sink.Statuses.end();
    }

    TReportSink Sink;
};

TEST_F(ConnLookupTest, StopDuringAHangingLookupReturnsBeforeTheLookupEnds)
{
    encsim::TSimHarness sim;
    auto gate = std::make_shared<TLookupGate>();
    // "localhost" is a name, so the held resolver is called; the wait below ensures the lookup is
    // blocked before the connection is stopped.
    auto conn = NewConn(QStringLiteral("localhost"), sim.Port(0), HeldResolver(gate));
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(gate->WaitFor([&] { return gate->Entered == 1; }));

    // Should Stop wait for the lookup after all, this opens the gate so the test ends and fails.
    bool stopReturned = false;
    bool openedByWatchdog = false;
    // If Stop blocked on the held lookup, this opens the gate after 30 s so the test can end;
    // openedByWatchdog then fails the check.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(gate->Lock);
        if (!gate->Changed.wait_for(lock, 30s, [&] { return stopReturned; })) {
            openedByWatchdog = true;
            gate->Open = true;
            gate->Changed.notify_all();
        }
    });
    // Stops and deletes the connection while its lookup is still blocked at the gate.
    conn.reset();
    {
        std::lock_guard<std::mutex> guard(gate->Lock);
        stopReturned = true;
        gate->Changed.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(openedByWatchdog);
    {
        std::lock_guard<std::mutex> guard(gate->Lock);
        EXPECT_EQ(gate->Finished, 0); // the connection is gone while its lookup is still held
    }
    // One drain picks up any reports that arrived before the connection ended.
    Sink.PumpFor(0);
    EXPECT_FALSE(Saw(stConnected)) << Sink.StatusNames();

    // The abandoned lookup ends alone and connects nothing.
    gate->OpenGate();
    ASSERT_TRUE(gate->WaitFor([&] { return gate->Finished == 1; }));
    // After the gate opens, the abandoned lookup finishes, but no connection reaches the
    // simulator.
    EXPECT_EQ(sim.ConnectionsAccepted(0), 0u);
}

TEST_F(ConnLookupTest, HeldLookupConnectsOnceItAnswers)
{
    encsim::TSimHarness sim;
    auto gate = std::make_shared<TLookupGate>();
    auto conn = NewConn(QStringLiteral("localhost"), sim.Port(0), HeldResolver(gate));
    conn->SetReconnectTimeout(200);
    // A 200 ms reconnect timeout with 1000 attempts lets the held lookup outlast many attempt
    // periods without the connection giving up.
    conn->SetConnectAttempts(1000); // the held lookup spends attempts like a slow connect
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(gate->WaitFor([&] { return gate->Entered == 1; }));
    Sink.PumpFor(0);
    EXPECT_FALSE(Saw(stConnected)) << Sink.StatusNames();
    EXPECT_EQ(sim.ConnectionsAccepted(0), 0u);

    gate->OpenGate();
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    EXPECT_FALSE(Saw(stSocketError)) << Sink.StatusNames();
    EXPECT_EQ(conn->LocalName(), "127.0.0.1");
    EXPECT_TRUE(WaitUntil([&] { return sim.ConnectionsAccepted(0) == 1; }));
    std::lock_guard<std::mutex> guard(gate->Lock);
    EXPECT_EQ(gate->Entered, 1); // one lookup, however many attempts it spanned
}

TEST_F(ConnLookupTest, HeldLookupOverASlowLinkConnectsOnceItAnswers)
{
    encsim::TSimHarness sim;
    auto gate = std::make_shared<TLookupGate>();
    auto conn = NewConn(QStringLiteral("localhost"), sim.Port(0));
    TSocketResolver resolver = HeldResolver(gate);
    conn->SetSocketFactory([resolver] {
        // The resolving TCP socket is wrapped in a socket that applies the WAN profile, so the
        // connect after the lookup also runs over a slow link.
        return std::make_unique<nettest::TNetConditionsSocket>(QsCreateTcpSocket(resolver), nettest::WanProfile());
    });
    conn->SetReconnectTimeout(1000);
    conn->SetConnectAttempts(1000);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(gate->WaitFor([&] { return gate->Entered == 1; }));
    gate->OpenGate();
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    EXPECT_FALSE(Saw(stSocketError)) << Sink.StatusNames();
    EXPECT_TRUE(WaitUntil([&] { return sim.ConnectionsAccepted(0) == 1; }));
}

TEST_F(ConnLookupTest, LocalhostConnectsToTheSimulatorWithTheSystemResolver)
{
    encsim::TSimHarness sim;
    auto conn = NewConn(QStringLiteral("localhost"), sim.Port(0));
    conn->SetReconnectTimeout(200);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    EXPECT_EQ(conn->LocalName(), "127.0.0.1");
    EXPECT_TRUE(WaitUntil([&] { return sim.ConnectionsAccepted(0) == 1; }));
}

TEST_F(ConnLookupTest, NumericAddressIsNeverLookedUp)
{
    encsim::TSimHarness sim;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // This resolver always fails and counts its calls. The connection still succeeds and the count
    // stays 0, which shows a numeric host bypasses the resolver.
    auto conn = NewConn(QStringLiteral("127.0.0.1"), sim.Port(0),
                        [calls](const std::string &, const std::string &, TSocketAddress &) {
                            ++*calls;
                            return QS_SOCKET_LOOKUP_FAILED_BASE + 1;
                        });
    conn->SetReconnectTimeout(200);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(Sink.WaitStatus(stConnected)) << Sink.StatusNames();
    EXPECT_EQ(calls->load(), 0);
    EXPECT_TRUE(WaitUntil([&] { return sim.ConnectionsAccepted(0) == 1; }));
}

TEST_F(ConnLookupTest, FailedLookupReportsTheLookupError)
{
    // The expected codes are the base plus the magnitude of the EAI code, whichever sign the
    // platform gives it.
    const int noName = QS_SOCKET_LOOKUP_FAILED_BASE + (EAI_NONAME < 0 ? -EAI_NONAME : EAI_NONAME);
    const int failed = QS_SOCKET_LOOKUP_FAILED_BASE + (EAI_FAIL < 0 ? -EAI_FAIL : EAI_FAIL);
    struct TCase
    {
        const char *Name;
        TSocketResolver Resolver;
        int Expected;
    };
    const TCase cases[] = {
        {"no such name", [noName](const std::string &, const std::string &, TSocketAddress &) { return noName; },
         noName},
        {"resolver threw",
         [](const std::string &, const std::string &, TSocketAddress &) -> int { throw std::runtime_error("x"); },
         failed},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Sink.Statuses.clear();
        // A non-numeric host, so the case's resolver is the one that decides the outcome.
        auto conn = NewConn(QStringLiteral("encoder.invalid"), 4000, c.Resolver);
        ASSERT_TRUE(conn->Connect());
        ASSERT_TRUE(Sink.WaitStatus(stSocketError)) << Sink.StatusNames();
        EXPECT_TRUE(Saw(stUnableToConnect)) << Sink.StatusNames();
        EXPECT_EQ(conn->LastSocketError(), c.Expected);
        EXPECT_TRUE(QsSocketLookupFailed(conn->LastSocketError()));
    }
}

} // namespace
