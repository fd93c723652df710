#pragma once

// Device framework: a device is a worker thread that consumes its connection's reports, feeds the
// received bytes to its protocol automaton and passes statuses, data and packets on to listeners,
// either in its own thread (the *Async lists) or in the main thread through the dispatcher. Statuses
// reach the main thread's listeners posted, later, in order; data and packet listeners there are
// waited for.

#include "_conn/Conn.h"
#include "_conn/CustomAutomata.h"
#include "_conn/ListenerList.h"
#include "_conn/MainThreadDispatcher.h"
#include "_conn/ThreadSupport.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TDevicePhysicalDescriptor; // the owner's record of the device (config library)

enum TdAction
{
    daUnknown,
    daBeforeConnect,
    daBeforeDisconnect,
    daBeforeChangeSilent,
    daBeforeChangeConnection,
    daAfterChangeConnection,
    daBeforeChangeProtocol,
    daBeforeChangeForm,
    daBeforeChangeConfig,
    daAfterChangeConfig
};

enum TDataDirection
{
    ddIncoming,
    ddOutgoing
};

constexpr std::uint8_t DEVICE_BASE_VERSION = 4;

class TCustomDevice;
class TCustomDeviceForm;

using TDeviceStatusEvent = TMethodEvent<TCustomDevice *, TConnStatus>;
using TDeviceActionEvent = TMethodEvent<TCustomDevice *, TdAction>;
using TDevicePacketEvent = TMethodEvent<TCustomDevice *, TCustomAutomata *>;
// (Dev, AData, ADataSize, DD, Proceed)
using TDeviceQueryDataEvent = std::function<void(TCustomDevice *, const void *, int, TDataDirection, bool &)>;
// (Dev, AForm): the factory stores the new window in AForm.
using TDeviceNewFormEvent = std::function<void(TCustomDevice *, TCustomDeviceForm *&)>;

// The non-visual part of the window that shows one device. The device owns its window.
class TCustomDeviceForm
{
public:
    using TDeviceFormRequestEvent = TMethodEvent<void *, int, int &>; // (Dev, ARequest, AResult)

    TCustomDeviceForm() = default;
    virtual ~TCustomDeviceForm();
    TCustomDeviceForm(const TCustomDeviceForm &) = delete;
    TCustomDeviceForm &operator=(const TCustomDeviceForm &) = delete;

    TCustomDevice *Device() const { return FDevice; }
    // Moves the window's three hooks from the old device to the new one (toggle rule on both).
    void SetDevice(TCustomDevice *AValue);
    // Adds a request listener unless its code is already listed.
    void SetOnRequest(const TDeviceFormRequestEvent &AEvent);
    // Calls every request listener with ADevice, or with the window's device when ADevice is null.
    void Request(int ARequest, int &AResult, void *ADevice = nullptr);

    // Hooks, run in the main thread; empty here. The status comes posted; a packet is handed over
    // while the device thread waits, and only to a window whose ShowsPackets says so.
    virtual void DeviceStatus(TCustomDevice *, TConnStatus) {}
    virtual void DevicePacket(TCustomDevice *, TCustomAutomata *) {}
    virtual bool ShowsPackets() const { return false; }
    virtual void DeviceAction(TCustomDevice *, TdAction) {}
    virtual void Order(int AOrder, const void *AData, int ADataSize, void *&NewData, int &NewDataSize);

private:
    friend class TCustomDevice;
    TCustomDevice *FDevice = nullptr;
    bool FPacketsHooked = false;
    TListenerList<void *, int, int &> FRequestListeners;
};

class TCustomDevice : public TCustomThread
{
public:
    // ADispatcher runs the main-thread listeners; null runs them in the calling thread.
    explicit TCustomDevice(IMainThreadDispatcher *ADispatcher);
    ~TCustomDevice() override;

    // Names and starts the thread; called once the object is fully built.
    void Start();
    // Terminates the thread and waits for it, serving its main-thread calls meanwhile.
    void Stop();

    // --- virtual operations ---
    virtual void SetConn(TCustomConnection *AValue);
    virtual std::string GetName() const { return "DEV_"; }
    virtual std::uint32_t GetVer() const { return 4; }
    virtual void Disconnect();
    virtual void PushCommand(const void *ACommand, int ASize, bool AFormatted);

    void PushCommand(const std::string &ACommand, bool AFormatted)
    {
        PushCommand(ACommand.data(), static_cast<int>(ACommand.size()), AFormatted);
    }
    void PushCommand(const std::vector<std::uint8_t> &ACommand, bool AFormatted)
    {
        PushCommand(ACommand.data(), static_cast<int>(ACommand.size()), AFormatted);
    }

    void Connect();
    bool Connected() const;
    TCustomConnection *Conn() const { return FConn.load(); }
    TCustomAutomata *PA() const { return FPA.load(); }
    void SetPA(TCustomAutomata *AValue);
    bool Silent() const { return FSilent.load(); }
    void SetSilent(bool AValue);
    TDevicePhysicalDescriptor *Config() const { return FConfig.load(); }
    void SetConfig(TDevicePhysicalDescriptor *AValue);
    // Who frees a Config still set when the device goes; none by default (the repository owns records).
    void SetConfigDeleter(std::function<void(TDevicePhysicalDescriptor *)> ADeleter)
    {
        FConfigDeleter = std::move(ADeleter);
    }
    bool AdoptConnections() const { return FAdoptC.load(); }
    void SetAdoptConnections(bool AValue) { FAdoptC = AValue; }
    std::string Name() const { return GetName(); }
    std::uint32_t Ver() const { return GetVer(); }

    void SetOnDeviceAction(const TDeviceActionEvent &AEvent) { FOnDeviceAction.Register(AEvent); }
    void SetOnDeviceStatus(const TDeviceStatusEvent &AEvent) { FOnDeviceStatus.Register(AEvent); }
    void SetOnDevicePacket(const TDevicePacketEvent &AEvent) { FOnDevicePacket.Register(AEvent); }
    void SetOnDeviceStatusAsync(const TDeviceStatusEvent &AEvent) { FOnDeviceStatusAsync.Register(AEvent); }
    void SetOnDevicePacketAsync(const TDevicePacketEvent &AEvent) { FOnDevicePacketAsync.Register(AEvent); }
    // AAction 0: toggle; 1: add only if absent; 2: clear only if present.
    void SetOnDeviceStatusEx(int AAction, const TDeviceStatusEvent &AEvent);
    void SetOnDeviceStatusAsyncEx(int AAction, const TDeviceStatusEvent &AEvent);

    void SetOnDeviceData(TDeviceQueryDataEvent AEvent);
    void SetOnDeviceDataAsync(TDeviceQueryDataEvent AEvent);
    void SetOnNewForm(TDeviceNewFormEvent AEvent);
    bool ProcData() const { return FProcData.load(); }
    bool ProcAsyncData() const { return FProcAsyncData.load(); }

    TCustomDeviceForm *Form();
    void SetForm(TCustomDeviceForm *AValue);
    bool FormAvailable() const { return FForm != nullptr; }

    // The device thread's message queue: what the connection posts its reports to.
    TMessageQueue &MessageQueue() { return FQueue; }
    // Makes the device thread run a pass now (new work for IdleStep).
    void WakeUp() { FQueue.Wake(); }
    IMainThreadDispatcher *Dispatcher() const { return FDispatcher; }
    // Runs AFn in the main thread later, in order, without waiting (at once without a dispatcher);
    // dropped if the device is gone by then. For handlers that run in the device thread.
    void PostToMain(std::function<void()> AFn);

    // Listener counts, for owners and tests.
    int StatusListenerCount() const { return FOnDeviceStatus.LiveCount(); }
    int ActionListenerCount() const { return FOnDeviceAction.LiveCount(); }
    int PacketListenerCount() const { return FOnDevicePacket.LiveCount(); }

protected:
    void Execute() override;
    void WakeThread() override { FQueue.Wake(); }

    // Runs after every pass over the waiting reports; empty here.
    virtual void IdleStep() {}
    // Longest wait before the next pass when no report arrives (ms, -1 none).
    virtual int IdleWaitMs() { return -1; }
    // The automaton's packet notification (device thread).
    virtual void PacketsArrived(TCustomAutomata *Automata);

    void FireAction(TdAction AAction);
    void RunInMain(const std::function<void()> &AFn);
    // Stops the thread (serving the dispatcher). Destructors of classes the loop uses call it first.
    void StopDevice() { StopThread(FDispatcher); }

private:
    friend class TCustomDeviceForm;
    void ProcessReport(const TThreadMessage &AMsg);
    void DrainReports();

    IMainThreadDispatcher *FDispatcher;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0); // what posted calls check
    TMessageQueue FQueue;
    std::atomic<bool> FSilent{true};
    std::atomic<TCustomConnection *> FConn{nullptr};
    TInnerMessage *FIM = nullptr; // device thread only
    std::atomic<TCustomAutomata *> FPA{nullptr};
    std::vector<std::unique_ptr<TCustomAutomata>> FRetiredPA; // replaced while the thread ran
    TListenerList<TCustomDevice *, TConnStatus> FOnDeviceStatusAsync;
    TListenerList<TCustomDevice *, TCustomAutomata *> FOnDevicePacketAsync;
    std::atomic<bool> FProcAsyncData{true};
    TDeviceQueryDataEvent FOnDeviceDataAsync;
    TDeviceNewFormEvent FOnNewForm;
    TCustomDeviceForm *FForm = nullptr;
    std::atomic<TDevicePhysicalDescriptor *> FConfig{nullptr};
    std::function<void(TDevicePhysicalDescriptor *)> FConfigDeleter;
    std::atomic<bool> FAdoptC{false};
    TListenerList<TCustomDevice *, TdAction> FOnDeviceAction;
    TListenerList<TCustomDevice *, TConnStatus> FOnDeviceStatus;
    TListenerList<TCustomDevice *, TCustomAutomata *> FOnDevicePacket;
    std::atomic<bool> FProcData{true};
    TDeviceQueryDataEvent FOnDeviceData;
    mutable std::mutex FHandlersCS; // the single handlers above, set from the main thread
    bool FStarted = false;
};

// A device with a request queue and a response queue, paired by descendants in OnQueue.
class TCustomQueueDevice : public TCustomDevice
{
public:
    explicit TCustomQueueDevice(IMainThreadDispatcher *ADispatcher);
    ~TCustomQueueDevice() override;

    std::string GetName() const override { return TCustomDevice::GetName() + "Queue_"; }
    std::uint32_t GetVer() const override { return 0x104; }
    // Queues a copy; OnQueue decides when it goes out.
    void PushCommand(const void *ACommand, int ASize, bool AFormatted) override;
    using TCustomDevice::PushCommand;
    // Sends now (the base device's PushCommand).
    void PushCommandInherited(const void *ACommand, int ASize, bool AFormatted);

    std::size_t RequestCount();
    std::size_t ResponseCount();
    // The most answers kept waiting; older ones are dropped beyond it.
    static constexpr std::size_t MaxResponses = 64;

protected:
    // Device thread, FCS held for the whole call (including main-thread calls it waits for).
    virtual void OnQueue(TPack *Req, TPack *Resp, bool &ReqDone, bool &RespDone) = 0;
    void IdleStep() override;
    int IdleWaitMs() override;
    void PacketsArrived(TCustomAutomata *Automata) override;

    // Guards FREQ and FRES. Recursive: OnQueue may queue requests itself. The main thread waiting for
    // it keeps serving the device thread, which may hold it while waiting for the main thread.
    TServingMutex FCS;
    std::deque<std::unique_ptr<TPack>> FREQ;
    std::deque<std::unique_ptr<TPack>> FRES;
    // Pause before the next pass while items wait and the last pass took none (ms).
    int FQueuePollMs = 10;

private:
    void QueueStatusChanged(TCustomDevice *Dev, TConnStatus AStatus);

    bool FQueueProgress = false; // device thread only
};

// Creates a device of class T and starts its thread.
template <class T, class... TArgs> T *NewStartedDevice(TArgs &&...AArgs)
{
    T *dev = new T(std::forward<TArgs>(AArgs)...);
    dev->Start();
    return dev;
}
