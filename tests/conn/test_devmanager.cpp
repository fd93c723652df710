#include "ConnTestSupport.h"

#include "_conn/ConnTCPfun.h"
#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <memory>

struct TDevicePhysicalDescriptor
{
    int ID = 0;
};

namespace {

struct TUpdateLog
{
    std::vector<std::pair<TCustomDevice *, TDeviceManagerUpdateAction>> Items;
    void OnUpdate(TCustomDeviceManager *, TCustomDevice *ADev, TDeviceManagerUpdateAction AAction)
    {
        Items.emplace_back(ADev, AAction);
    }
};

struct TStatusLog
{
    std::vector<TConnStatus> Statuses;
    void OnStatus(TCustomDevice *, TConnStatus AStatus) { Statuses.push_back(AStatus); }
};

class TOrderDevice : public TCustomDevice
{
public:
    TOrderDevice(IMainThreadDispatcher *ADisp, int AId, std::vector<int> *ALog)
        : TCustomDevice(ADisp), FId(AId), FLog(ALog)
    {
    }
    ~TOrderDevice() override { FLog->push_back(FId); }

private:
    int FId;
    std::vector<int> *FLog;
};

class TWrongDevice : public TCustomDevice
{
public:
    using TCustomDevice::TCustomDevice;
    std::uint32_t GetVer() const override { return 0x105; }
};

class DeviceManagerTest : public ::testing::Test
{
protected:
    TCustomDevice *Create(TDevicePhysicalDescriptor *ACfg)
    {
        return Mgr->CreateDevice<TCustomDevice, TConn1TCPfun, TTestAutomata>(ACfg);
    }

    TTestMainThreadDispatcher Disp;
    std::unique_ptr<TCustomDeviceManager> Mgr = std::make_unique<TCustomDeviceManager>(&Disp);
    TUpdateLog Updates;
};

TEST_F(DeviceManagerTest, CreateDeviceWiresDeviceConnectionAndAutomaton)
{
    EXPECT_EQ(Mgr->Name(), "DEV_MGR_");
    EXPECT_EQ(Mgr->Ver(), 1u);
    Mgr->SetOnUpdate(Method(&Updates, &TUpdateLog::OnUpdate));
    TStatusLog statuses;
    Mgr->SetOnDeviceStatus(Method(&statuses, &TStatusLog::OnStatus));
    TDevicePhysicalDescriptor cfg{7};
    TCustomDevice *dev = Create(&cfg);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(Mgr->Count(), 1);
    EXPECT_EQ(Mgr->GetDevice(0), dev);
    EXPECT_EQ(Mgr->GetDevice(1), nullptr);
    EXPECT_EQ(Mgr->GetDevice(-1), nullptr);
    EXPECT_TRUE(dev->AdoptConnections());
    EXPECT_FALSE(dev->Silent());
    ASSERT_NE(dev->Conn(), nullptr);
    EXPECT_FALSE(dev->Conn()->Silent()); // the manager is not silent
    EXPECT_NE(dev->PA(), nullptr);
    EXPECT_EQ(dev->Config(), &cfg);
    EXPECT_EQ(Mgr->FindDeviceByConfig(&cfg), dev);
    EXPECT_EQ(Updates.Items,
              (std::vector<std::pair<TCustomDevice *, TDeviceManagerUpdateAction>>{{dev, duaDevAppend}}));

    // The manager's status listener hears the device's link (port 0 is refused at once).
    dev->Connect();
    ASSERT_TRUE(PumpUntil(Disp, [&] { return statuses.Statuses.size() == 2; }));
    EXPECT_EQ(statuses.Statuses, (std::vector<TConnStatus>{stConnecting, stInvalidConnectionParams}));

    Mgr->AddDevice(dev);
    EXPECT_EQ(Mgr->Count(), 1);
    EXPECT_EQ(Updates.Items.back(), std::make_pair(dev, duaDevEdit));

    Mgr->SetSilent(true);
    EXPECT_TRUE(dev->Silent());
    EXPECT_TRUE(dev->Conn()->Silent());

    dev->SetConfig(nullptr);
    EXPECT_EQ(Mgr->FindDeviceByConfig(nullptr), dev);
    EXPECT_EQ(Mgr->FindDeviceByConfig(&cfg), nullptr);

    Mgr->RemoveDevice(dev);
    EXPECT_EQ(Mgr->Count(), 0);
    EXPECT_EQ(Updates.Items.back(), std::make_pair(dev, duaDevRemove));
    EXPECT_EQ(Updates.Items.size(), 3u);
    Mgr->RemoveDevice(dev); // not managed any more: nothing
    EXPECT_EQ(Updates.Items.size(), 3u);
}

TEST_F(DeviceManagerTest, SilentManagerKeepsNewDevicesSilent)
{
    Mgr->SetSilent(true);
    TCustomDevice *dev = Create(nullptr);
    EXPECT_TRUE(dev->Silent());
    EXPECT_TRUE(dev->Conn()->Silent());
}

TEST_F(DeviceManagerTest, ClearStopsInListOrderWithoutNotifications)
{
    std::vector<int> order;
    for (int id : {3, 1, 2}) {
        auto *dev = NewStartedDevice<TOrderDevice>(&Disp, id, &order);
        Mgr->AddDevice(dev);
    }
    Mgr->SetOnUpdate(Method(&Updates, &TUpdateLog::OnUpdate));
    Mgr->Clear();
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Mgr->Count(), 0);
    EXPECT_TRUE(Updates.Items.empty());
}

TEST_F(DeviceManagerTest, UpdateListenerToggles)
{
    Mgr->SetOnUpdate(Method(&Updates, &TUpdateLog::OnUpdate));
    Mgr->SetOnUpdate(Method(&Updates, &TUpdateLog::OnUpdate));
    Create(nullptr);
    EXPECT_TRUE(Updates.Items.empty());
}

TEST_F(DeviceManagerTest, RemovingADeviceWithNewsForTheMainThreadCompletes)
{
    TStatusLog statuses;
    Mgr->SetOnDeviceStatus(Method(&statuses, &TStatusLog::OnStatus));
    TCustomDevice *dev = Create(nullptr);
    dev->Connect(); // two status reports, posted to the main thread
    ASSERT_TRUE(WaitUntil([&] { return Disp.pendingCount() >= 1; }));
    Mgr->RemoveDevice(dev);
    EXPECT_EQ(Mgr->Count(), 0);
    EXPECT_FALSE(statuses.Statuses.empty());
}

TEST(DeviceManagerDeathTest, WrongDeviceLevelIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TCustomDeviceManager mgr(nullptr);
            mgr.AddDevice(new TWrongDevice(nullptr));
        },
        "Device Version Differs");
}

} // namespace
