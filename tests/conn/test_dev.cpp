#include "ConnTestSupport.h"

#include "_conn/ConnTCPfun.h"
#include "_conn/MainThreadDispatcher.h"
#include "_conn/dev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// A link without a socket: the test injects reports and reads what would have been sent.
class TFakeConn : public TCustomConnection
{
public:
    TFakeConn() : TCustomConnection(false) {}
    ~TFakeConn() override { Stop(); }

    void InjectStatus(TConnStatus AStatus) { ReportStatus(AStatus); }
    void InjectData(const std::string &AData)
    {
        void *block = std::malloc(AData.size());
        std::memcpy(block, AData.data(), AData.size());
        DataReceived(block, static_cast<int>(AData.size()));
    }
    void SetState(TConnStatus AStatus) { FConnected = AStatus; }
    bool WriteData(const void *AData, int ASize) override
    {
        std::lock_guard<std::mutex> guard(FSentCS);
        FSent.append(static_cast<const char *>(AData), static_cast<std::size_t>(ASize));
        return true;
    }
    void Disconnect(TConnStatus AStatus) override
    {
        ++DisconnectCalls;
        TCustomConnection::Disconnect(AStatus);
    }
    std::string Sent()
    {
        std::lock_guard<std::mutex> guard(FSentCS);
        return FSent;
    }
    std::atomic<int> DisconnectCalls{0};

private:
    std::mutex FSentCS;
    std::string FSent;
};

// Records what the device tells its listeners, and in which thread.
struct TRecorder
{
    std::mutex Lock;
    std::vector<TConnStatus> Statuses;
    std::vector<TdAction> Actions;
    std::vector<std::string> Packets;
    std::vector<std::thread::id> StatusThreads;
    std::atomic<int> StatusCount{0};
    std::atomic<int> PacketCount{0};

    void OnStatus(TCustomDevice *, TConnStatus AStatus)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Statuses.push_back(AStatus);
        StatusThreads.push_back(std::this_thread::get_id());
        ++StatusCount;
    }
    void OnAction(TCustomDevice *, TdAction AAction)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Actions.push_back(AAction);
    }
    void OnPacket(TCustomDevice *, TCustomAutomata *APA)
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (int i = 0; i < APA->PacketCount(); ++i)
            Packets.emplace_back(reinterpret_cast<const char *>(APA->GetPacket(i)->Data.get()),
                                 static_cast<std::size_t>(APA->GetPacket(i)->DataSize));
        ++PacketCount;
    }
};

class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dev = NewStartedDevice<TCustomDevice>(&Disp);
        Conn = NewStartedConnection<TFakeConn>();
        PA = new TTestAutomata;
        Dev->SetPA(PA);
        Dev->SetConn(Conn);
        Dev->SetSilent(false);
    }
    void TearDown() override
    {
        Dev->Stop();
        delete Dev;
        delete Conn; // not adopted
    }

    TTestMainThreadDispatcher Disp;
    TCustomDevice *Dev = nullptr;
    TFakeConn *Conn = nullptr;
    TTestAutomata *PA = nullptr;
    TRecorder Rec;
};

TEST_F(DeviceTest, IdentityAndDefaults)
{
    EXPECT_EQ(Dev->Name(), "DEV_");
    EXPECT_EQ(Dev->Ver(), 4u);
    EXPECT_EQ(Dev->ThreadName(), "DEV_:4");
    EXPECT_TRUE(Conn->HasThreadListener(&Dev->MessageQueue()));
    TCustomDevice fresh(&Disp);
    EXPECT_TRUE(fresh.Silent());
    EXPECT_FALSE(fresh.AdoptConnections());
    EXPECT_FALSE(fresh.Connected());
}

TEST_F(DeviceTest, SecondRegistrationClearsThirdAppends)
{
    Dev->SetOnDeviceStatus(Method(&Rec, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 1);
    Dev->SetOnDeviceStatus(Method(&Rec, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 0);
    Conn->InjectStatus(stIdle);
    Disp.processPending(100);
    EXPECT_EQ(Rec.StatusCount.load(), 0);
    Dev->SetOnDeviceStatus(Method(&Rec, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 1);
    Conn->InjectStatus(stIdle);
    EXPECT_TRUE(PumpUntil(Disp, [&] { return Rec.StatusCount.load() == 1; }));

    // The Ex form: 1 adds only when absent, 2 clears only when present.
    Dev->SetOnDeviceStatusEx(1, Method(&Rec, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 1);
    Dev->SetOnDeviceStatusEx(2, Method(&Rec, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 0);
    Dev->SetOnDeviceStatusEx(2, Method(&Rec, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 0);

    // The key is the code: two objects' registrations of one method cancel each other.
    TRecorder other;
    Dev->SetOnDeviceStatus(Method(&Rec, &TRecorder::OnStatus));
    Dev->SetOnDeviceStatus(Method(&other, &TRecorder::OnStatus));
    EXPECT_EQ(Dev->StatusListenerCount(), 0);
}

TEST_F(DeviceTest, StatusListenersRunInTheirThreads)
{
    TRecorder async;
    Dev->SetOnDeviceStatus(Method(&Rec, &TRecorder::OnStatus));
    Dev->SetOnDeviceStatusAsync(Method(&async, &TRecorder::OnStatus));
    Conn->InjectStatus(stConnected);
    Conn->InjectStatus(stDisconnected);
    ASSERT_TRUE(PumpUntil(Disp, [&] { return Rec.StatusCount.load() == 2; }));
    EXPECT_EQ(Rec.Statuses, (std::vector<TConnStatus>{stConnected, stDisconnected}));
    EXPECT_EQ(async.Statuses, Rec.Statuses);
    EXPECT_EQ(Rec.StatusThreads[0], std::this_thread::get_id());
    EXPECT_NE(async.StatusThreads[0], std::this_thread::get_id());
    // Every record was counted as read.
    EXPECT_TRUE(WaitUntil([&] { return Conn->Buffer()->HeldCount() == 0; }));
}

TEST_F(DeviceTest, BrokenLinkDropsHalfFrameBeforeListenersHearOfIt)
{
    std::atomic<int> inFrameSeen{-1};
    std::atomic<int> dataSeen{0};
    Dev->SetOnDeviceDataAsync([&](TCustomDevice *, const void *, int, TDataDirection, bool &AProceed) {
        AProceed = true;
        ++dataSeen;
    });
    Dev->SetOnDeviceStatusAsync(TDeviceStatusEvent::FromFunction(
        &inFrameSeen, [&](TCustomDevice *, TConnStatus) { inFrameSeen = PA->InFrame() ? 1 : 0; }));
    Dev->SetOnDevicePacketAsync(Method(&Rec, &TRecorder::OnPacket));
    Conn->InjectData(std::string("\xFE\x01\x02", 3));
    ASSERT_TRUE(WaitUntil([&] { return dataSeen.load() == 1; }));
    Conn->InjectStatus(stConnectionRefused);
    ASSERT_TRUE(WaitUntil([&] { return inFrameSeen.load() != -1; }));
    EXPECT_EQ(inFrameSeen.load(), 0);
    Conn->InjectData(std::string("\x03\xFF\xFE\x07\xFF", 5));
    ASSERT_TRUE(WaitUntil([&] { return Rec.PacketCount.load() == 1; }));
    EXPECT_EQ(Rec.Packets, std::vector<std::string>{std::string("\x07", 1)});

    // A status outside 10..17 keeps the frame being collected.
    inFrameSeen = -1;
    Conn->InjectData(std::string("\xFE\x01", 2));
    ASSERT_TRUE(WaitUntil([&] { return dataSeen.load() == 3; }));
    Conn->InjectStatus(stConnected);
    ASSERT_TRUE(WaitUntil([&] { return inFrameSeen.load() != -1; }));
    EXPECT_EQ(inFrameSeen.load(), 1);
}

TEST_F(DeviceTest, DataVerdictsGateTheAutomaton)
{
    struct TCase
    {
        bool AsyncSet, AsyncProceed, MainSet, MainProceed, Fed;
    };
    const TCase cases[] = {{false, false, false, false, true}, {true, true, false, false, true},
                           {true, false, false, false, false}, {false, false, true, true, true},
                           {false, false, true, false, false}, {true, true, true, false, false},
                           {true, false, true, true, false}};
    Dev->SetOnDevicePacketAsync(Method(&Rec, &TRecorder::OnPacket));
    int expectedPackets = 0;
    for (const TCase &c : cases) {
        std::atomic<int> calls{0};
        std::thread::id mainThread;
        Dev->SetOnDeviceDataAsync(c.AsyncSet ? TDeviceQueryDataEvent([&](TCustomDevice *, const void *, int ASize,
                                                                         TDataDirection ADD, bool &AProceed) {
            EXPECT_FALSE(AProceed);
            EXPECT_EQ(ADD, ddIncoming);
            EXPECT_EQ(ASize, 3);
            AProceed = c.AsyncProceed;
            ++calls;
        })
                                             : TDeviceQueryDataEvent());
        Dev->SetOnDeviceData(
            c.MainSet ? TDeviceQueryDataEvent([&](TCustomDevice *, const void *, int, TDataDirection, bool &AProceed) {
                mainThread = std::this_thread::get_id();
                AProceed = c.MainProceed;
                ++calls;
            })
                      : TDeviceQueryDataEvent());
        const int expectedCalls = (c.AsyncSet ? 1 : 0) + (c.MainSet ? 1 : 0);
        Conn->InjectData(std::string("\xFE\x09\xFF", 3));
        ASSERT_TRUE(PumpUntil(Disp, [&] { return Conn->Buffer()->HeldCount() == 0 && calls.load() == expectedCalls; }));
        if (c.Fed)
            ++expectedPackets;
        Disp.processPending(30);
        EXPECT_EQ(Rec.PacketCount.load(), expectedPackets);
        if (c.MainSet) {
            EXPECT_EQ(mainThread, std::this_thread::get_id());
        }
        EXPECT_EQ(Dev->ProcAsyncData(), !c.AsyncSet || c.AsyncProceed);
        EXPECT_EQ(Dev->ProcData(), !c.MainSet || c.MainProceed);
    }
}

TEST_F(DeviceTest, OutgoingBytesPassTheDataListener)
{
    Dev->PushCommand(std::string("\x01\x02", 2), true);
    EXPECT_EQ(Conn->Sent(), std::string("\xFE\x01\x02\xFF", 4));
    Dev->PushCommand(std::string("raw"), false);
    EXPECT_EQ(Conn->Sent(), std::string("\xFE\x01\x02\xFFraw", 7));

    int seenSize = 0;
    Dev->SetOnDeviceData([&](TCustomDevice *, const void *, int ASize, TDataDirection ADD, bool &AProceed) {
        EXPECT_EQ(ADD, ddOutgoing);
        seenSize = ASize;
        AProceed = false;
    });
    Dev->PushCommand(std::string("\x05", 1), true);
    EXPECT_EQ(seenSize, 3); // the wrapped block
    EXPECT_EQ(Conn->Sent().size(), 7u);

    // Formatted without an automaton: nothing at all.
    Dev->SetOnDeviceData(nullptr);
    Dev->SetPA(nullptr);
    Dev->PushCommand(std::string("\x05", 1), true);
    EXPECT_EQ(Conn->Sent().size(), 7u);
    PA = nullptr;
}

TEST_F(DeviceTest, ActionsFireOnlyOnRealChanges)
{
    Dev->SetOnDeviceAction(Method(&Rec, &TRecorder::OnAction));
    Dev->SetConn(Conn); // already set
    Dev->SetConn(nullptr);
    EXPECT_TRUE(Rec.Actions.empty());

    Dev->Disconnect(); // the link is stDisconnected
    EXPECT_EQ(Rec.Actions, std::vector<TdAction>{daBeforeDisconnect});
    EXPECT_EQ(Conn->DisconnectCalls.load(), 0);

    Rec.Actions.clear();
    Conn->SetState(stConnected);
    Dev->Disconnect();
    EXPECT_EQ(Conn->DisconnectCalls.load(), 1);
    Conn->SetState(stDisconnected);

    Rec.Actions.clear();
    Dev->SetSilent(false); // unchanged
    Dev->SetSilent(true);
    EXPECT_FALSE(Conn->Silent()); // not adopted: the link keeps its own setting
    Dev->SetConfig(nullptr);
    Dev->SetPA(PA); // unchanged
    auto *pa2 = new TTestAutomata;
    Dev->SetPA(pa2);
    PA = pa2;
    TFakeConn other;
    other.Start();
    Dev->SetConn(&other);
    EXPECT_FALSE(Conn->HasThreadListener(&Dev->MessageQueue()));
    EXPECT_TRUE(other.HasThreadListener(&Dev->MessageQueue()));
    Dev->SetConn(Conn);
    EXPECT_EQ(Rec.Actions,
              (std::vector<TdAction>{daBeforeChangeSilent, daBeforeChangeConfig, daAfterChangeConfig,
                                     daBeforeChangeProtocol, daBeforeChangeConnection, daAfterChangeConnection,
                                     daBeforeChangeConnection, daAfterChangeConnection}));
    Rec.Actions.clear();
    Dev->Connect();
    EXPECT_EQ(Rec.Actions, std::vector<TdAction>{daBeforeConnect});
}

TEST_F(DeviceTest, SilentDeviceStillReleasesReports)
{
    Dev->SetOnDeviceStatusAsync(Method(&Rec, &TRecorder::OnStatus));
    Dev->SetSilent(true);
    Conn->InjectStatus(stConnected);
    Conn->InjectData("abc");
    EXPECT_TRUE(WaitUntil([&] { return Conn->Buffer()->HeldCount() == 0 && Dev->MessageQueue().Count() == 0; }));
    Disp.processPending(50);
    EXPECT_EQ(Rec.StatusCount.load(), 0);
}

class TTestForm : public TCustomDeviceForm
{
public:
    std::atomic<int> Statuses{0};
    void DeviceStatus(TCustomDevice *, TConnStatus) override { ++Statuses; }
};

TEST_F(DeviceTest, WindowIsMadeOnceAndHearsItsDevice)
{
    EXPECT_EQ(Dev->Form(), nullptr); // no factory
    int made = 0;
    Dev->SetOnNewForm([&](TCustomDevice *, TCustomDeviceForm *&AForm) {
        ++made;
        AForm = new TTestForm;
    });
    Dev->SetOnDeviceAction(Method(&Rec, &TRecorder::OnAction));
    TCustomDeviceForm *form = Dev->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Dev->Form(), form);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Dev->FormAvailable());
    EXPECT_EQ(form->Device(), Dev);
    EXPECT_EQ(Rec.Actions, std::vector<TdAction>{daBeforeChangeForm});
    EXPECT_EQ(Dev->StatusListenerCount(), 1);

    Conn->InjectStatus(stIdle);
    EXPECT_TRUE(PumpUntil(Disp, [&] { return static_cast<TTestForm *>(form)->Statuses.load() == 1; }));

    // Request listeners: one per code; the window's device stands in for a null one.
    std::vector<void *> devs;
    auto listener =
        TCustomDeviceForm::TDeviceFormRequestEvent::FromFunction(&devs, [&](void *ADev, int AReq, int &AResult) {
            devs.push_back(ADev);
            AResult = AReq * 2;
        });
    form->SetOnRequest(listener);
    form->SetOnRequest(listener);
    int result = 0;
    form->Request(21, result);
    EXPECT_EQ(result, 42);
    int marker = 0;
    form->Request(1, result, &marker);
    EXPECT_EQ(devs, (std::vector<void *>{Dev, &marker}));

    Dev->SetForm(nullptr); // frees the window, which lets go of the device
    EXPECT_FALSE(Dev->FormAvailable());
    EXPECT_EQ(Dev->StatusListenerCount(), 0);
    EXPECT_EQ(Dev->ActionListenerCount(), 1);

    // A window freed on its own leaves the device without one.
    auto *own = new TTestForm;
    Dev->SetForm(own);
    EXPECT_EQ(Dev->StatusListenerCount(), 1);
    delete own;
    EXPECT_FALSE(Dev->FormAvailable());
    EXPECT_EQ(Dev->StatusListenerCount(), 0);
}

TEST_F(DeviceTest, StoppingFromTheMainThreadServesAPendingCall)
{
    std::atomic<int> seen{0};
    Dev->SetOnDeviceData([&](TCustomDevice *, const void *, int, TDataDirection, bool &AProceed) {
        AProceed = true;
        ++seen;
    });
    Conn->InjectStatus(stConnected);
    Conn->InjectData("x");
    // The device thread is now blocked until the main thread runs the data listener.
    ASSERT_TRUE(WaitUntil([&] { return Disp.pendingCount() == 1; }));
    Dev->Stop();
    EXPECT_EQ(seen.load(), 1);
    EXPECT_TRUE(Dev->Finished());
}

TEST_F(DeviceTest, StatusReachesTheMainThreadWithoutHoldingTheDeviceBack)
{
    TRecorder async;
    Dev->SetOnDeviceStatus(Method(&Rec, &TRecorder::OnStatus));
    Dev->SetOnDeviceStatusAsync(Method(&async, &TRecorder::OnStatus));
    // The main thread is busy elsewhere: the device goes on with every report.
    Conn->InjectStatus(stConnected);
    Conn->InjectStatus(stDisconnected);
    Conn->InjectStatus(stConnected);
    ASSERT_TRUE(WaitUntil([&] { return async.StatusCount.load() == 3; }));
    EXPECT_EQ(Rec.StatusCount.load(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Conn->Buffer()->HeldCount() == 0; }));
    // Once it looks, it hears all of them, in order.
    ASSERT_TRUE(PumpUntil(Disp, [&] { return Rec.StatusCount.load() == 3; }));
    EXPECT_EQ(Rec.Statuses, async.Statuses);

    // Stopping the device from the main thread delivers what is still waiting before it goes.
    Conn->InjectStatus(stDisconnected);
    ASSERT_TRUE(WaitUntil([&] { return async.StatusCount.load() == 4; }));
    Dev->Stop();
    EXPECT_EQ(Rec.StatusCount.load(), 4);
}

// --- queue device ---

class TTestQueueDevice : public TCustomQueueDevice
{
public:
    using TCustomQueueDevice::TCustomQueueDevice;
    ~TTestQueueDevice() override { StopDevice(); }

    std::mutex Lock;
    std::vector<std::string> Reqs, Resps;
    std::atomic<bool> KeepRequests{false};
    std::atomic<bool> KeepResponses{false};
    std::atomic<bool> CallMainOnRequest{false};
    std::atomic<bool> InMainCall{false};
    std::atomic<int> Passes{0};
    std::thread::id MainRanIn;

protected:
    void OnQueue(TPack *Req, TPack *Resp, bool &ReqDone, bool &RespDone) override
    {
        ++Passes;
        std::lock_guard<std::mutex> guard(Lock);
        if (Req) {
            Reqs.emplace_back(reinterpret_cast<const char *>(Req->Data.get()), static_cast<std::size_t>(Req->DataSize));
            if (KeepRequests)
                ReqDone = false;
            else
                PushCommandInherited(Req->Data.get(), Req->DataSize, Req->Formatted);
            if (CallMainOnRequest) {
                InMainCall = true;
                RunInMain([this] { MainRanIn = std::this_thread::get_id(); });
                InMainCall = false;
            }
        }
        if (Resp && KeepResponses) {
            RespDone = false;
        } else if (Resp) {
            Resps.emplace_back(reinterpret_cast<const char *>(Resp->Data.get()),
                               static_cast<std::size_t>(Resp->DataSize));
        }
    }
};

class QueueDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dev = NewStartedDevice<TTestQueueDevice>(&Disp);
        Conn = NewStartedConnection<TFakeConn>();
        Dev->SetPA(new TTestAutomata);
        Dev->SetConn(Conn);
        Dev->SetSilent(false);
    }
    void TearDown() override
    {
        Dev->Stop();
        delete Dev;
        delete Conn;
    }

    TTestMainThreadDispatcher Disp;
    TTestQueueDevice *Dev = nullptr;
    TFakeConn *Conn = nullptr;
};

TEST_F(QueueDeviceTest, RequestsWaitForOnQueueAndPacketsQueueAsResponses)
{
    EXPECT_EQ(Dev->Name(), "DEV_Queue_");
    EXPECT_EQ(Dev->Ver(), 0x104u);
    Dev->PushCommand(std::string("\x01", 1), true);
    Dev->PushCommand(std::string("\x02", 1), true);
    ASSERT_TRUE(WaitUntil([&] { return Dev->RequestCount() == 0; }));
    EXPECT_EQ(Conn->Sent(), std::string("\xFE\x01\xFF\xFE\x02\xFF", 6));
    {
        std::lock_guard<std::mutex> guard(Dev->Lock);
        EXPECT_EQ(Dev->Reqs, (std::vector<std::string>{"\x01", "\x02"}));
    }

    Dev->KeepRequests = true;
    Dev->PushCommand(std::string("\x03", 1), true);
    ASSERT_TRUE(WaitUntil([&] { return Dev->Passes.load() > 6; }));
    EXPECT_EQ(Dev->RequestCount(), 1u); // still queued
    Dev->KeepRequests = false;
    Dev->WakeUp();
    ASSERT_TRUE(WaitUntil([&] { return Dev->RequestCount() == 0; }));

    Conn->InjectData(std::string("\xFE\x41\xFF\xFE\x42\xFF", 6));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(Dev->Lock);
        return Dev->Resps.size() == 2;
    }));
    EXPECT_EQ(Dev->ResponseCount(), 0u);
    std::lock_guard<std::mutex> guard(Dev->Lock);
    EXPECT_EQ(Dev->Resps, (std::vector<std::string>{"A", "B"}));
}

TEST_F(QueueDeviceTest, FloodOfAnswersKeepsOnlyTheNewestWithinTheBound)
{
    Dev->KeepResponses = true;
    const int flood = static_cast<int>(TCustomQueueDevice::MaxResponses) * 3;
    std::string bytes;
    for (int i = 0; i < flood; ++i)
        bytes += std::string("\xFE") + char('A' + i % 26) + "\xFF";
    Conn->InjectData(bytes);
    ASSERT_TRUE(WaitUntil([&] { return Dev->ResponseCount() == TCustomQueueDevice::MaxResponses; }));
    Dev->KeepResponses = false;
    Dev->WakeUp();
    ASSERT_TRUE(WaitUntil([&] { return Dev->ResponseCount() == 0; }));
    std::lock_guard<std::mutex> guard(Dev->Lock);
    ASSERT_EQ(Dev->Resps.size(), TCustomQueueDevice::MaxResponses);
    EXPECT_EQ(Dev->Resps.back(), std::string(1, char('A' + (flood - 1) % 26)));
}

TEST_F(QueueDeviceTest, MainThreadPushWhileOnQueueWaitsForTheMainThread)
{
    Dev->CallMainOnRequest = true;
    Dev->PushCommand(std::string("\x01", 1), false);
    ASSERT_TRUE(WaitUntil([&] { return Dev->InMainCall.load() && Disp.pendingCount() == 1; }));
    // The device thread holds the queue lock and waits for us; pushing must not deadlock.
    Dev->CallMainOnRequest = false;
    Dev->PushCommand(std::string("\x02", 1), false);
    EXPECT_EQ(Dev->MainRanIn, std::this_thread::get_id());
    ASSERT_TRUE(PumpUntil(Disp, [&] { return Dev->RequestCount() == 0; }));
    EXPECT_EQ(Conn->Sent(), "\x01\x02");
}

TEST_F(QueueDeviceTest, OwnStatusListenerRunsInTheDeviceThread)
{
    EXPECT_EQ(Dev->StatusListenerCount(), 0);
    Conn->InjectStatus(stDisconnected);
    // Nobody serves the main thread: the device handles its own news and lets the report go.
    EXPECT_TRUE(WaitUntil([&] { return Conn->Buffer()->HeldCount() == 0; }));
    EXPECT_EQ(Disp.pendingCount(), 0u);
}

// --- interface levels ---

class TWrongConn : public TFakeConn
{
public:
    std::uint32_t GetVer() const override { return 0x605; }
};

class TWrongAutomata : public TTestAutomata
{
public:
    std::uint32_t GetVer() const override { return 7; }
};

class TWrongDeviceLevel : public TCustomDevice
{
public:
    using TCustomDevice::TCustomDevice;
    std::uint32_t GetVer() const override { return 0x205; }
};

TEST(DeviceDeathTest, InterfaceLevelsAreChecked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TCustomDevice dev(nullptr);
            TWrongConn conn;
            dev.SetConn(&conn);
        },
        "Conn Version Differs");
    EXPECT_DEATH(
        {
            TCustomDevice dev(nullptr);
            dev.SetPA(new TWrongAutomata);
        },
        "Automata Version Differs");
    EXPECT_DEATH(
        {
            TWrongConn conn;
            conn.Start();
        },
        "Conn Ancestor Version Differs");
    EXPECT_DEATH(
        {
            TWrongDeviceLevel dev(nullptr);
            dev.Start();
        },
        "Ancestor Version Differs");
}

} // namespace
