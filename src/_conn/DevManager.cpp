#include "_conn/DevManager.h"

#include <algorithm>

TCustomDeviceManager::TCustomDeviceManager(IMainThreadDispatcher *ADispatcher) : FDispatcher(ADispatcher) {}

TCustomDeviceManager::~TCustomDeviceManager()
{
    Clear();
}

TCustomDevice *TCustomDeviceManager::GetDevice(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return FDevices[static_cast<std::size_t>(AIndex)];
}

void TCustomDeviceManager::SetSilent(bool AValue)
{
    FSilent = AValue;
    for (TCustomDevice *dev : FDevices)
        dev->SetSilent(AValue);
}

void TCustomDeviceManager::AddDevice(TCustomDevice *ADevice)
{
    if (!ADevice)
        return;
    if ((ADevice->GetVer() & 0xFFu) != DEVICE_BASE_VERSION)
        QsAssertionFailed("Device Version Differs");
    if (std::find(FDevices.begin(), FDevices.end(), ADevice) != FDevices.end()) {
        FOnUpdate.Call(this, ADevice, duaDevEdit);
        return;
    }
    FDevices.push_back(ADevice);
    ADevice->SetSilent(FSilent);
    ADevice->SetOnDeviceData(FOnDeviceData);
    if (FOnDeviceStatus)
        ADevice->SetOnDeviceStatus(FOnDeviceStatus);
    if (FOnDeviceAction)
        ADevice->SetOnDeviceAction(FOnDeviceAction);
    if (FOnDevicePacket)
        ADevice->SetOnDevicePacket(FOnDevicePacket);
    FOnUpdate.Call(this, ADevice, duaDevAppend);
}

void TCustomDeviceManager::StopAndFree(TCustomDevice *ADevice)
{
    // Owner's order: stop the worker, wait for it (serving its main-thread calls), then free it.
    ADevice->Disconnect();
    ADevice->Stop();
    delete ADevice;
}

void TCustomDeviceManager::RemoveDevice(TCustomDevice *ADevice)
{
    auto it = std::find(FDevices.begin(), FDevices.end(), ADevice);
    if (it == FDevices.end())
        return;
    FOnUpdate.Call(this, ADevice, duaDevRemove);
    StopAndFree(ADevice);
    FDevices.erase(std::find(FDevices.begin(), FDevices.end(), ADevice));
}

TCustomDevice *TCustomDeviceManager::CreateDevice(const TDeviceClass &DC, const TConnectionClass &CC,
                                                  const TAutomataClass &PAC, TDevicePhysicalDescriptor *Config)
{
    TCustomDevice *dev = DC(FDispatcher);
    dev->Start();
    dev->SetAdoptConnections(true);
    TCustomAutomata *pa = PAC();
    dev->SetPA(pa);
    TCustomConnection *conn = CC(true);
    conn->Start();
    dev->SetConn(conn);
    dev->SetConfig(Config);
    AddDevice(dev);
    if ((dev->GetVer() & 0xFFu) != DEVICE_BASE_VERSION)
        QsAssertionFailed("Device Version Differs");
    if ((pa->GetVer() & 0xFFu) != AUTOMATA_BASE_VERSION)
        QsAssertionFailed("Automata Version Differs");
    if ((conn->GetVer() & 0xFFu) != CONN_BASE_VERSION)
        QsAssertionFailed("Conn Version Differs");
    return dev;
}

TCustomDevice *TCustomDeviceManager::FindDeviceByConfig(TDevicePhysicalDescriptor *Config) const
{
    for (TCustomDevice *dev : FDevices)
        if (dev->Config() == Config)
            return dev;
    return nullptr;
}

void TCustomDeviceManager::Clear()
{
    for (TCustomDevice *dev : FDevices)
        StopAndFree(dev);
    FDevices.clear();
}
