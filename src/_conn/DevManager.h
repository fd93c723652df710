#pragma once

// Owns the running program's device objects: builds each from a device, a connection and an
// automaton class, gives it the common listeners, and stops and frees it. Main thread only.

#include "_conn/dev.h"

#include <functional>
#include <vector>

enum TDeviceManagerUpdateAction
{
    duaDevRemove,
    duaDevAppend,
    duaDevEdit
};

class TCustomDeviceManager;
using TDeviceManagerUpdateEvent = TMethodEvent<TCustomDeviceManager *, TCustomDevice *, TDeviceManagerUpdateAction>;

class TCustomDeviceManager
{
public:
    // The "classes" of CreateDevice: each makes one unstarted object.
    using TDeviceClass = std::function<TCustomDevice *(IMainThreadDispatcher *)>;
    using TConnectionClass = std::function<TCustomConnection *(bool ASilent)>;
    using TAutomataClass = std::function<TCustomAutomata *()>;

    explicit TCustomDeviceManager(IMainThreadDispatcher *ADispatcher);
    virtual ~TCustomDeviceManager();
    TCustomDeviceManager(const TCustomDeviceManager &) = delete;
    TCustomDeviceManager &operator=(const TCustomDeviceManager &) = delete;

    virtual std::string GetName() const { return "DEV_MGR_"; }
    virtual std::uint32_t GetVer() const { return 1; }
    // Stops and frees every device in list order, without update notifications.
    virtual void Clear();

    TCustomDevice *CreateDevice(const TDeviceClass &DC, const TConnectionClass &CC, const TAutomataClass &PAC,
                                TDevicePhysicalDescriptor *Config);
    template <class DC, class CC, class PAC> TCustomDevice *CreateDevice(TDevicePhysicalDescriptor *Config)
    {
        return CreateDevice([](IMainThreadDispatcher *d) -> TCustomDevice * { return new DC(d); },
                            [](bool s) -> TCustomConnection * { return new CC(s); },
                            []() -> TCustomAutomata * { return new PAC(); }, Config);
    }
    void AddDevice(TCustomDevice *ADevice);
    void RemoveDevice(TCustomDevice *ADevice);
    TCustomDevice *FindDeviceByConfig(TDevicePhysicalDescriptor *Config) const;

    int Count() const { return static_cast<int>(FDevices.size()); }
    TCustomDevice *GetDevice(int AIndex) const;
    bool Silent() const { return FSilent; }
    void SetSilent(bool AValue);
    std::string Name() const { return GetName(); }
    std::uint32_t Ver() const { return GetVer(); }

    void SetOnDeviceData(TDeviceQueryDataEvent AEvent) { FOnDeviceData = std::move(AEvent); }
    void SetOnDeviceStatus(const TDeviceStatusEvent &AEvent) { FOnDeviceStatus = AEvent; }
    void SetOnDeviceAction(const TDeviceActionEvent &AEvent) { FOnDeviceAction = AEvent; }
    void SetOnDevicePacket(const TDevicePacketEvent &AEvent) { FOnDevicePacket = AEvent; }
    // Registers an update listener, or clears it when its code is already listed.
    void SetOnUpdate(const TDeviceManagerUpdateEvent &AEvent) { FOnUpdate.Register(AEvent); }

    IMainThreadDispatcher *Dispatcher() const { return FDispatcher; }

private:
    void StopAndFree(TCustomDevice *ADevice);

    IMainThreadDispatcher *FDispatcher;
    std::vector<TCustomDevice *> FDevices;
    bool FSilent = false;
    TDeviceQueryDataEvent FOnDeviceData;
    TDeviceStatusEvent FOnDeviceStatus;
    TDeviceActionEvent FOnDeviceAction;
    TDevicePacketEvent FOnDevicePacket;
    TListenerList<TCustomDeviceManager *, TCustomDevice *, TDeviceManagerUpdateAction> FOnUpdate;
};
