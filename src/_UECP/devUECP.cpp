#include "_UECP/devUECP.h"

#include "_UECP/PAUECP.h"

#include <algorithm>
#include <chrono>

const char *UECPStateName(int AState)
{
    switch (AState) {
    case uecpUnknown:
        return "Unknown";
    case uecpIdle:
        return "Idle";
    case uecpDoCommands:
        return "Do Commands";
    case uecpWaitRequest:
        return "Wait Request";
    case uecpWaitResponse:
        return "Wait Response";
    case uecpErrorFrameLen:
        return "Error Frame Length";
    case uecpErrorFrameCRC:
        return "Error Frame CRC";
    case uecpTimeout:
        return "Timeout";
    default:
        return "";
    }
}

TDevUECP::TDevUECP(IMainThreadDispatcher *ADispatcher) : TCustomQueueDevice(ADispatcher)
{
    if (((GetVer() >> 8) & 0xFFu) != 1)
        QsAssertionFailed("Ancestor Version Differs");
    SetOnDeviceStatusAsync(Method(this, &TDevUECP::DeviceStatusChanged));
    SetPA(new TpaUECP());
}

TDevUECP::~TDevUECP()
{
    // OnQueue works on the command list and the handlers: the thread ends before they go.
    StopDevice();
    std::lock_guard<std::mutex> guard(FCmdCS);
    FCmd.clear();
}

std::uint32_t TDevUECP::SystemTick()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TDevUECP::SetTickSource(TTickSource ASource)
{
    FTickSource.Set(std::move(ASource));
}

std::uint32_t TDevUECP::Tick() const
{
    const TTickSource source = FTickSource.Get();
    return source ? source() : SystemTick();
}

// --- commands ---

void TDevUECP::AddCommand(int UID, std::uint8_t MEC, std::uint8_t DSN, std::uint8_t PSN, TUECPCommandType CT,
                          const void *Data, int DataSize, bool Cycle)
{
    auto cmd = std::make_unique<TUECPCommand>();
    cmd->UID = UID;
    cmd->MEC = MEC;
    cmd->DSN = DSN;
    cmd->PSN = PSN;
    cmd->CT = CT;
    if (Data && DataSize > 0) {
        const auto *bytes = static_cast<const std::uint8_t *>(Data);
        cmd->Data.assign(bytes, bytes + DataSize);
    }
    cmd->Cycle = Cycle;
    {
        std::lock_guard<std::mutex> guard(FCmdCS);
        FCmd.push_back(std::move(cmd));
    }
    if (!InThread())
        WakeUp();
}

void TDevUECP::AddCommand(int UID, std::uint8_t MEC, std::uint8_t DSN, std::uint8_t PSN, TUECPCommandType CT,
                          const TByteDynArray &Data, bool Cycle)
{
    AddCommand(UID, MEC, DSN, PSN, CT, Data.data(), static_cast<int>(Data.size()), Cycle);
}

void TDevUECP::AddCommand(const TUECPCommand &Command)
{
    auto cmd = std::make_unique<TUECPCommand>(Command);
    cmd->Ref = nullptr;
    {
        std::lock_guard<std::mutex> guard(FCmdCS);
        FCmd.push_back(std::move(cmd));
    }
    if (!InThread())
        WakeUp();
}

void TDevUECP::AddCommands(const TUECPCommandList *Commands)
{
    if (!Commands)
        return;
    {
        std::lock_guard<std::mutex> guard(FCmdCS);
        for (const TUECPCommand &c : *Commands) {
            auto cmd = std::make_unique<TUECPCommand>(c);
            cmd->Ref = nullptr;
            FCmd.push_back(std::move(cmd));
        }
    }
    if (!InThread())
        WakeUp();
}

void TDevUECP::QueueCommand(TUECPCommandList *Q, int UID, std::uint8_t MEC, std::uint8_t DSN, std::uint8_t PSN,
                            TUECPCommandType CT, const void *Data, int DataSize, bool Cycle)
{
    if (!Q)
        return;
    TUECPCommand cmd;
    cmd.UID = UID;
    cmd.MEC = MEC;
    cmd.DSN = DSN;
    cmd.PSN = PSN;
    cmd.CT = CT;
    if (Data && DataSize > 0) {
        const auto *bytes = static_cast<const std::uint8_t *>(Data);
        cmd.Data.assign(bytes, bytes + DataSize);
    }
    cmd.Cycle = Cycle;
    Q->push_back(std::move(cmd));
}

void TDevUECP::QueueCommand(TUECPCommandList *Q, int UID, TUECPCommandType CT, const TUECPMessage &M, bool Cycle)
{
    QueueCommand(Q, UID, M.MEC(), M.DSN(), M.PSN(), CT, M.Data().data(), static_cast<int>(M.Data().size()), Cycle);
}

void TDevUECP::QueueCommandClear(TUECPCommandList *Q)
{
    if (Q)
        Q->clear();
}

std::size_t TDevUECP::PendingCommands()
{
    std::lock_guard<std::mutex> guard(FCmdCS);
    return FCmd.size();
}

void TDevUECP::ClearCommands()
{
    std::lock_guard<std::mutex> guard(FCmdCS);
    FCmd.clear();
}

void TDevUECP::RemoveCommand(const TUECPCommand *ACmd)
{
    std::lock_guard<std::mutex> guard(FCmdCS);
    auto it = std::find_if(FCmd.begin(), FCmd.end(), [ACmd](const auto &c) { return c.get() == ACmd; });
    if (it != FCmd.end())
        FCmd.erase(it);
}

// --- handlers ---

TOnUECPState TDevUECP::OnState() const
{
    return FOnState.Get();
}

void TDevUECP::SetOnState(TOnUECPState AValue)
{
    FOnState.Set(std::move(AValue));
}

TOnUECPBeforeSend TDevUECP::OnBeforeSend() const
{
    return FOnBeforeSend.Get();
}

void TDevUECP::SetOnBeforeSend(TOnUECPBeforeSend AValue)
{
    FOnBeforeSend.Set(std::move(AValue));
}

TOnUECPMessage TDevUECP::OnMessage() const
{
    return FOnMessage.Get();
}

void TDevUECP::SetOnMessage(TOnUECPMessage AValue)
{
    FOnMessage.Set(std::move(AValue));
}

void TDevUECP::CallOnMessage(TUECPFrame *AFrame, TUECPMessage *AReqMessage, PUECPCommand AReqCmd)
{
    if (TOnUECPMessage handler = OnMessage())
        handler(this, AFrame, AReqMessage, AReqCmd);
}

// --- sending ---

void TDevUECP::SendElement(std::uint8_t MEC, std::uint8_t DSN, const TByteDynArray &Data, std::uint8_t PSN)
{
    auto msg = std::make_unique<TUECPMessage>(MEC);
    msg->SetDSN(DSN);
    msg->SetPSN(PSN);
    msg->SetData(Data);
    TUECPFrame frame;
    frame.SetSiteAddress(FSiteAddress.load());
    frame.SetEncoderAddress(FEncoderAddress.load());
    frame.SetSequence(FSQC.load());
    FSQC = static_cast<std::uint8_t>(FSQC.load() + 1);
    frame.AddMessage(std::move(msg));
    TByteDynArray bytes;
    frame.GetFrame(bytes);
    // Queued: OnQueue sends it on a later pass, once the frame delay has passed.
    PushCommand(bytes.data(), static_cast<int>(bytes.size()), true);
}

void TDevUECP::OnQueue(TPack *Req, TPack *Resp, bool &ReqDone, bool &RespDone)
{
    ReqDone = false;
    RespDone = false;

    // Answer: paired with the last frame sent only by arriving while it is awaited.
    if (Resp) {
        if (FState.load() == uecpWaitResponse) {
            TUECPFrame frame;
            const int loaded = frame.LoadFrom(Resp->Data.get(), static_cast<std::size_t>(Resp->DataSize));
            if (loaded == TUECPFrame::LOAD_CRC_MISMATCH) {
                FState = uecpErrorFrameCRC;
            } else if (loaded == TUECPFrame::LOAD_TOO_SHORT) {
                FState = uecpErrorFrameLen;
            } else {
                TUECPMessage *reqMsg = (FLastReq && FLastReq->Count() > 0) ? FLastReq->Items(0) : nullptr;
                CallOnMessage(&frame, reqMsg, &FLastReqCmd);
                if (FLastReqCmd.Ref) {
                    // The handler may only have changed the copy; the listed command follows it here.
                    std::lock_guard<std::mutex> guard(FCmdCS);
                    auto it = std::find_if(FCmd.begin(), FCmd.end(),
                                           [this](const auto &c) { return c.get() == FLastReqCmd.Ref; });
                    if (it != FCmd.end()) {
                        if (FLastReqCmd.Cycle)
                            (*it)->Data = FLastReqCmd.Data;
                        else
                            FCmd.erase(it);
                    }
                }
                FState = uecpIdle;
            }
        }
        RespDone = true;
    }

    const auto timeout = static_cast<std::uint32_t>(std::max(0, FFrameTimeout.load()));
    if (FState.load() == uecpWaitResponse && SinceLastSend() > timeout)
        FState = uecpTimeout;

    const auto delay = static_cast<std::uint32_t>(std::max(0, FFrameDelay.load()));
    if (Req && SinceLastSend() > delay) {
        if (FState.load() == uecpWaitRequest) {
            // Stamped first: whoever sees the wait for the answer also sees when it began.
            FLastSend = Tick();
            FState = uecpWaitResponse;
            if (!FLastReq)
                FLastReq = std::make_unique<TUECPFrame>();
            FLastReq->LoadFrom(Req->Data.get(), static_cast<std::size_t>(Req->DataSize));
            PushCommandInherited(Req->Data.get(), Req->DataSize, true);
        }
        // Outside uecpWaitRequest a queued frame is stale (left from before a disconnection).
        ReqDone = true;
    }

    FSysKept = false;
    const TUECPState st = FState.load();
    // Commands wait for the link's report: owners act on it (an inspection goes first), and a
    // command served without a link would only time out.
    if ((st == uecpIdle || st == uecpDoCommands) && FLinkUp.load()) {
        const TUECPCommand *listed = nullptr;
        TUECPCommand work;
        {
            std::lock_guard<std::mutex> guard(FCmdCS);
            if (!FCmd.empty()) {
                FCmdCount = static_cast<std::uint32_t>(FCmd.size());
                listed = FCmd.front().get();
                work = *listed;
            }
        }
        if (listed) {
            FState = uecpDoCommands;
            // Served from a copy: no lock is held while the handler runs.
            if (TOnUECPBeforeSend handler = OnBeforeSend())
                handler(this, &work);
            FLastReqCmd = work;
            FLastReqCmd.Ref = work.Cycle ? const_cast<TUECPCommand *>(listed) : nullptr;
            switch (work.CT) {
            case ctSET:
                FState = uecpWaitRequest;
                SendElement(work.MEC, work.DSN, work.Data, work.PSN);
                break;
            case ctREQ: {
                TByteDynArray data;
                data.reserve(work.Data.size() + 1);
                data.push_back(work.MEC);
                data.insert(data.end(), work.Data.begin(), work.Data.end());
                FState = uecpWaitRequest;
                SendElement(UECP_MEC_REQUEST, work.DSN, data, work.PSN);
                break;
            }
            case ctMSC: {
                TByteDynArray data{UECP_MAKER_CODE_0, UECP_MAKER_CODE_1, work.MEC};
                data.insert(data.end(), work.Data.begin(), work.Data.end());
                FState = uecpWaitRequest;
                SendElement(UECP_MEC_MANUFACTURER, work.DSN, data, work.PSN);
                break;
            }
            case ctMSCU:
                FState = uecpWaitRequest;
                SendElement(UECP_MEC_MANUFACTURER, work.DSN, work.Data, work.PSN);
                break;
            case ctSYS:
                CallOnMessage(nullptr, nullptr, &FLastReqCmd);
                work.Cycle = FLastReqCmd.Cycle;
                work.Data = FLastReqCmd.Data;
                FState = uecpIdle;
                break;
            case ctCANCEL:
                work.Cycle = false;
                break;
            case ctWAIT:
                // The time-out counts from the last frame really sent.
                FState = uecpWaitResponse;
                break;
            }
            if (!work.Cycle) {
                RemoveCommand(listed);
            } else if (work.CT == ctSYS) {
                std::lock_guard<std::mutex> guard(FCmdCS);
                auto it = std::find_if(FCmd.begin(), FCmd.end(), [listed](const auto &c) { return c.get() == listed; });
                if (it != FCmd.end())
                    (*it)->Data = work.Data;
                FSysKept = true;
            }
        } else {
            FState = uecpIdle;
        }
    }

    const TUECPState now = FState.load();
    if (now != FLastState) {
        if (TOnUECPState handler = OnState()) {
            FLastState = now;
            handler(this, now);
        }
    }
}

int TDevUECP::IdleWaitMs()
{
    std::lock_guard<TServingMutex> guard(FCS);
    if (!FRES.empty())
        return 0;
    const TUECPState st = FState.load();
    int wait = -1;
    auto until = [&wait](std::uint32_t ALimit, std::uint32_t AElapsed) {
        if (AElapsed > ALimit)
            return true;
        const int ms = static_cast<int>(std::min<std::uint32_t>(ALimit - AElapsed + 1, 60000));
        wait = wait < 0 ? ms : std::min(wait, ms);
        return false;
    };
    if (!FREQ.empty()) {
        if (st != uecpWaitRequest)
            return 0; // dropped on the next pass
        if (until(static_cast<std::uint32_t>(std::max(0, FFrameDelay.load())), SinceLastSend()))
            return 0;
    }
    if (st == uecpWaitResponse && until(static_cast<std::uint32_t>(std::max(0, FFrameTimeout.load())), SinceLastSend()))
        return 0;
    if (st == uecpIdle || st == uecpDoCommands) {
        std::lock_guard<std::mutex> cmdGuard(FCmdCS);
        // A cyclic marker nobody ends is served at the queue's poll rate, not in a spin.
        if (!FCmd.empty())
            return FSysKept ? FQueuePollMs : 0;
    }
    return wait;
}

void TDevUECP::DeviceStatusChanged(TCustomDevice *Dev, TConnStatus AStatus)
{
    if (Dev != this)
        return;
    if (AStatus == stConnected) {
        FLastSend = 0;
        FState = uecpIdle;
        FLinkUp = true;
    } else if (AStatus == stDisconnected) {
        FLinkUp = false;
        FState = uecpIdle;
        FSQC = 0;
        FSiteAddress = 0;
        FEncoderAddress = 0;
        FLastReqCmd.Ref = nullptr;
        ClearCommands();
    }
}
