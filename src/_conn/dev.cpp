#include "_conn/dev.h"

#include <cstdio>

namespace {

std::string HexName(const std::string &AName, std::uint32_t AVer)
{
    char buf[256];
    std::snprintf(buf, sizeof(buf), "%s:%x", AName.c_str(), static_cast<unsigned>(AVer));
    return buf;
}

} // namespace

// --- TCustomDeviceForm ---

TCustomDeviceForm::~TCustomDeviceForm()
{
    FRequestListeners.Clear();
    TCustomDevice *dev = FDevice;
    SetDevice(nullptr);
    // A window closed on its own must not stay behind as the device's window.
    if (dev && dev->FForm == this)
        dev->FForm = nullptr;
}

void TCustomDeviceForm::SetDevice(TCustomDevice *AValue)
{
    if (AValue == FDevice)
        return;
    if (FDevice) {
        FDevice->SetOnDeviceStatus(Method(this, &TCustomDeviceForm::DeviceStatus));
        if (FPacketsHooked)
            FDevice->SetOnDevicePacket(Method(this, &TCustomDeviceForm::DevicePacket));
        FDevice->SetOnDeviceAction(Method(this, &TCustomDeviceForm::DeviceAction));
    }
    FDevice = AValue;
    FPacketsHooked = false;
    if (FDevice) {
        FDevice->SetOnDeviceStatus(Method(this, &TCustomDeviceForm::DeviceStatus));
        // A packet is handed over while the device thread waits: only a window that shows packets
        // asks for them, so an open window does not hold the link back.
        FPacketsHooked = ShowsPackets();
        if (FPacketsHooked)
            FDevice->SetOnDevicePacket(Method(this, &TCustomDeviceForm::DevicePacket));
        FDevice->SetOnDeviceAction(Method(this, &TCustomDeviceForm::DeviceAction));
    }
}

void TCustomDeviceForm::SetOnRequest(const TDeviceFormRequestEvent &AEvent)
{
    FRequestListeners.Add(AEvent);
}

void TCustomDeviceForm::Request(int ARequest, int &AResult, void *ADevice)
{
    FRequestListeners.Call(ADevice ? ADevice : static_cast<void *>(FDevice), ARequest, AResult);
}

void TCustomDeviceForm::Order(int, const void *, int, void *&NewData, int &NewDataSize)
{
    NewData = nullptr;
    NewDataSize = 0;
}

// --- TCustomDevice ---

TCustomDevice::TCustomDevice(IMainThreadDispatcher *ADispatcher) : FDispatcher(ADispatcher) {}

TCustomDevice::~TCustomDevice()
{
    StopDevice();
    if (FForm) {
        TCustomDeviceForm *form = FForm;
        FForm = nullptr;
        delete form;
    }
    TCustomConnection *conn = FConn.exchange(nullptr);
    if (conn) {
        // No report can reach our queue after this; the ones already there are handed back.
        conn->RemoveThreadListener(&FQueue);
    }
    DrainReports();
    if (conn && FAdoptC.load()) {
        conn->Disconnect(stDisconnecting);
        conn->Stop();
        delete conn;
    }
    delete FPA.exchange(nullptr);
    FRetiredPA.clear();
    if (TDevicePhysicalDescriptor *cfg = FConfig.exchange(nullptr); cfg && FConfigDeleter)
        FConfigDeleter(cfg);
}

void TCustomDevice::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    // Checked here rather than in a constructor, where the most derived version is not yet visible.
    if ((GetVer() & 0xFFu) != DEVICE_BASE_VERSION)
        QsAssertionFailed("Ancestor Version Differs");
    SetThreadName(HexName(GetName(), GetVer()));
    TCustomThread::Start();
}

void TCustomDevice::Stop()
{
    StopDevice();
}

void TCustomDevice::RunInMain(const std::function<void()> &AFn)
{
    if (FDispatcher)
        FDispatcher->runAndWait(AFn);
    else
        AFn();
}

void TCustomDevice::PostToMain(std::function<void()> AFn)
{
    if (!FDispatcher) {
        AFn();
        return;
    }
    // Devices are freed in the main thread, where the call runs: alive when it starts, alive to its end.
    FDispatcher->post([alive = std::weak_ptr<int>(FAlive), fn = std::move(AFn)] {
        if (alive.lock())
            fn();
    });
}

void TCustomDevice::FireAction(TdAction AAction)
{
    FOnDeviceAction.Call(this, AAction);
}

void TCustomDevice::Execute()
{
    while (!Terminated()) {
        TThreadMessage msg;
        while (!Terminated() && FQueue.PeekMessage(msg))
            ProcessReport(msg);
        if (Terminated())
            break;
        IdleStep();
        FQueue.WaitForWork(IdleWaitMs());
    }
}

void TCustomDevice::ProcessReport(const TThreadMessage &AMsg)
{
    if (AMsg.Msg != WM_CONN_STATUS && AMsg.Msg != WM_CONN_DATA)
        return;
    FIM = reinterpret_cast<TInnerMessage *>(AMsg.LParam);
    if (!FSilent.load()) {
        TCustomAutomata *pa = FPA.load();
        if (FIM->MT == mtStatus) {
            const TConnStatus st = FIM->Status();
            // A broken link drops any half-received frame before anybody hears of it.
            if (pa && st >= stDisconnected && st <= stInvalidConnectionParams)
                pa->Clear();
            FOnDeviceStatusAsync.Call(this, st);
            // The main thread hears of it when it gets to it: the link never waits for a window.
            if (!FOnDeviceStatus.Empty())
                PostToMain([this, st] { FOnDeviceStatus.Call(this, st); });
        } else {
            const void *data = FIM->Data;
            const int size = FIM->DataSize;
            TDeviceQueryDataEvent asyncHandler, mainHandler;
            {
                std::lock_guard<std::mutex> guard(FHandlersCS);
                asyncHandler = FOnDeviceDataAsync;
                mainHandler = FOnDeviceData;
            }
            bool procAsync = true;
            if (asyncHandler) {
                procAsync = false;
                asyncHandler(this, data, size, ddIncoming, procAsync);
            }
            FProcAsyncData = procAsync;
            bool proc = true;
            if (mainHandler) {
                RunInMain([&] {
                    proc = false;
                    mainHandler(this, data, size, ddIncoming, proc);
                });
            }
            FProcData = proc;
            if (pa && procAsync && proc)
                pa->OnData(data, static_cast<std::size_t>(size));
        }
    }
    // Silent or not, the record counts as read so the buffer thread can let it go.
    FIM->Done();
    FIM = nullptr;
}

void TCustomDevice::DrainReports()
{
    TThreadMessage msg;
    while (FQueue.PeekMessage(msg))
        if (msg.Msg == WM_CONN_STATUS || msg.Msg == WM_CONN_DATA)
            reinterpret_cast<TInnerMessage *>(msg.LParam)->Done();
}

void TCustomDevice::PacketsArrived(TCustomAutomata *Automata)
{
    FOnDevicePacketAsync.Call(this, Automata);
    if (!FOnDevicePacket.Empty())
        RunInMain([this, Automata] { FOnDevicePacket.Call(this, Automata); });
}

void TCustomDevice::Connect()
{
    FireAction(daBeforeConnect);
    if (TCustomConnection *conn = FConn.load())
        conn->Connect();
}

void TCustomDevice::Disconnect()
{
    FireAction(daBeforeDisconnect);
    TCustomConnection *conn = FConn.load();
    if (conn && conn->Connected() != stDisconnected)
        conn->Disconnect(stDisconnecting);
}

bool TCustomDevice::Connected() const
{
    TCustomConnection *conn = FConn.load();
    return conn && conn->Connected() == stConnected;
}

void TCustomDevice::SetConn(TCustomConnection *AValue)
{
    TCustomConnection *old = FConn.load();
    if (!AValue || AValue == old)
        return;
    if (old)
        old->RemoveThreadListener(&FQueue);
    FireAction(daBeforeChangeConnection);
    if ((AValue->GetVer() & 0xFFu) != CONN_BASE_VERSION)
        QsAssertionFailed("Conn Version Differs");
    FConn = AValue;
    if (!AValue->HasThreadListener(&FQueue))
        AValue->AddThreadListener(&FQueue);
    FireAction(daAfterChangeConnection);
}

void TCustomDevice::SetPA(TCustomAutomata *AValue)
{
    if (AValue == FPA.load())
        return;
    FireAction(daBeforeChangeProtocol);
    TCustomAutomata *old = FPA.exchange(nullptr);
    if (old) {
        // The device thread may be inside the old automaton right now; it goes with the device.
        if (Started() && !Finished() && !InThread())
            FRetiredPA.emplace_back(old);
        else
            delete old;
    }
    if (!AValue)
        return;
    if ((AValue->GetVer() & 0xFFu) != AUTOMATA_BASE_VERSION)
        QsAssertionFailed("Automata Version Differs");
    AValue->Clear();
    AValue->SetOnPacket([this](TCustomAutomata *Sender) { PacketsArrived(Sender); });
    FPA = AValue;
}

void TCustomDevice::SetSilent(bool AValue)
{
    if (AValue == FSilent.load())
        return;
    FireAction(daBeforeChangeSilent);
    FSilent = AValue;
    TCustomConnection *conn = FConn.load();
    if (conn && FAdoptC.load())
        conn->SetSilent(AValue);
}

void TCustomDevice::SetConfig(TDevicePhysicalDescriptor *AValue)
{
    FireAction(daBeforeChangeConfig);
    FConfig = AValue;
    FireAction(daAfterChangeConfig);
}

namespace {
void ChangeListeners(TListenerList<TCustomDevice *, TConnStatus> &AList, int AAction, const TDeviceStatusEvent &AEvent)
{
    switch (AAction) {
    case 0:
        AList.Register(AEvent);
        break;
    case 1:
        AList.Add(AEvent);
        break;
    case 2:
        AList.Remove(AEvent);
        break;
    default:
        break;
    }
}
} // namespace

void TCustomDevice::SetOnDeviceStatusEx(int AAction, const TDeviceStatusEvent &AEvent)
{
    ChangeListeners(FOnDeviceStatus, AAction, AEvent);
}

void TCustomDevice::SetOnDeviceStatusAsyncEx(int AAction, const TDeviceStatusEvent &AEvent)
{
    ChangeListeners(FOnDeviceStatusAsync, AAction, AEvent);
}

void TCustomDevice::SetOnDeviceData(TDeviceQueryDataEvent AEvent)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnDeviceData = std::move(AEvent);
}

void TCustomDevice::SetOnDeviceDataAsync(TDeviceQueryDataEvent AEvent)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnDeviceDataAsync = std::move(AEvent);
}

void TCustomDevice::SetOnNewForm(TDeviceNewFormEvent AEvent)
{
    std::lock_guard<std::mutex> guard(FHandlersCS);
    FOnNewForm = std::move(AEvent);
}

TCustomDeviceForm *TCustomDevice::Form()
{
    if (FForm)
        return FForm;
    TDeviceNewFormEvent factory;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        factory = FOnNewForm;
    }
    if (!factory)
        return nullptr;
    FireAction(daBeforeChangeForm);
    TCustomDeviceForm *form = nullptr;
    factory(this, form);
    if (form) {
        FForm = form;
        form->SetDevice(this);
    }
    return FForm;
}

void TCustomDevice::SetForm(TCustomDeviceForm *AValue)
{
    if (AValue == FForm)
        return;
    if (FForm) {
        TCustomDeviceForm *old = FForm;
        FForm = nullptr;
        delete old;
    }
    FireAction(daBeforeChangeForm);
    FForm = AValue;
    if (AValue)
        AValue->SetDevice(this);
}

void TCustomDevice::PushCommand(const void *ACommand, int ASize, bool AFormatted)
{
    TCustomAutomata *pa = FPA.load();
    TCustomConnection *conn = FConn.load();
    if ((AFormatted && !pa) || !conn)
        return;
    std::vector<std::uint8_t> wrapped;
    const void *bytes = ACommand;
    int size = ASize;
    if (AFormatted) {
        pa->FormatCommand(static_cast<const std::uint8_t *>(ACommand), static_cast<std::size_t>(ASize), wrapped);
        bytes = wrapped.data();
        size = static_cast<int>(wrapped.size());
    }
    TDeviceQueryDataEvent handler;
    {
        std::lock_guard<std::mutex> guard(FHandlersCS);
        handler = FOnDeviceData;
    }
    bool proceed = true;
    if (handler) {
        proceed = false;
        handler(this, bytes, size, ddOutgoing, proceed);
    }
    if (proceed)
        conn->PushCommand(bytes, size);
}

// --- TCustomQueueDevice ---

TCustomQueueDevice::TCustomQueueDevice(IMainThreadDispatcher *ADispatcher)
    : TCustomDevice(ADispatcher), FCS(ADispatcher)
{
    SetOnDeviceStatusAsync(Method(this, &TCustomQueueDevice::QueueStatusChanged));
}

TCustomQueueDevice::~TCustomQueueDevice()
{
    // OnQueue works on the queues: the thread ends before they go.
    StopDevice();
    std::lock_guard<TServingMutex> guard(FCS);
    FREQ.clear();
    FRES.clear();
}

void TCustomQueueDevice::PushCommand(const void *ACommand, int ASize, bool AFormatted)
{
    auto item = std::make_unique<TPack>();
    item->TimeStamp = QsNowDateTime();
    item->Assign(static_cast<const std::uint8_t *>(ACommand), ASize > 0 ? static_cast<std::size_t>(ASize) : 0);
    item->Formatted = AFormatted;
    {
        std::lock_guard<TServingMutex> guard(FCS);
        FREQ.push_back(std::move(item));
    }
    if (!InThread())
        WakeUp();
}

void TCustomQueueDevice::PushCommandInherited(const void *ACommand, int ASize, bool AFormatted)
{
    TCustomDevice::PushCommand(ACommand, ASize, AFormatted);
}

std::size_t TCustomQueueDevice::RequestCount()
{
    std::lock_guard<TServingMutex> guard(FCS);
    return FREQ.size();
}

std::size_t TCustomQueueDevice::ResponseCount()
{
    std::lock_guard<TServingMutex> guard(FCS);
    return FRES.size();
}

void TCustomQueueDevice::IdleStep()
{
    std::lock_guard<TServingMutex> guard(FCS);
    TPack *req = FREQ.empty() ? nullptr : FREQ.front().get();
    TPack *resp = FRES.empty() ? nullptr : FRES.front().get();
    bool reqDone = true;
    bool respDone = true;
    OnQueue(req, resp, reqDone, respDone);
    FQueueProgress = false;
    if (reqDone && req && !FREQ.empty() && FREQ.front().get() == req) {
        FREQ.pop_front();
        FQueueProgress = true;
    }
    if (respDone && resp && !FRES.empty() && FRES.front().get() == resp) {
        FRES.pop_front();
        FQueueProgress = true;
    }
}

int TCustomQueueDevice::IdleWaitMs()
{
    if (FQueueProgress)
        return 0;
    std::lock_guard<TServingMutex> guard(FCS);
    return (FREQ.empty() && FRES.empty()) ? -1 : FQueuePollMs;
}

void TCustomQueueDevice::PacketsArrived(TCustomAutomata *Automata)
{
    TCustomDevice::PacketsArrived(Automata);
    std::lock_guard<TServingMutex> guard(FCS);
    for (int i = 0; i < Automata->PacketCount(); ++i) {
        const TPack *p = Automata->GetPacket(i);
        auto item = std::make_unique<TPack>();
        item->TimeStamp = p->TimeStamp;
        item->Assign(p->Data.get(), static_cast<std::size_t>(p->DataSize));
        FRES.push_back(std::move(item));
    }
    // A peer that floods answers loses the oldest: a request waits for one answer at a time, so a
    // long backlog only holds answers nobody asked for.
    while (FRES.size() > MaxResponses)
        FRES.pop_front();
}

void TCustomQueueDevice::QueueStatusChanged(TCustomDevice *, TConnStatus AStatus)
{
    if (AStatus == stDisconnected)
        if (TCustomAutomata *pa = PA())
            pa->Flush();
}
