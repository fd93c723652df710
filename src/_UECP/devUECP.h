#pragma once

// The UECP command device: a queue device that sends its owner's commands to one encoder one frame
// at a time, pairs every answer frame with the frame last sent (by arrival, not by sequence counter)
// and hands it to OnMessage in the device thread: no answer waits for the main thread.

#include "_UECP/UECPFrame.h"
#include "_UECP/UECPMessage.h"
#include "_conn/dev.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum TUECPCommandType : std::uint8_t
{
    ctSET,    // the element MEC with DSN, PSN and Data
    ctREQ,    // a Request message (0x17): MEC, then Data
    ctMSC,    // a manufacturer element (0x2D): "NB", MEC as the sub-command, then Data
    ctMSCU,   // a manufacturer element whose data is Data unchanged
    ctSYS,    // nothing sent: OnMessage without a frame, then idle (a marker in the sequence)
    ctCANCEL, // nothing sent: the command clears its own Cycle and goes
    ctWAIT    // nothing sent: waits for an answer as if a request had gone out
};

struct TUECPCommand
{
    int UID = 0; // -1: refusals of this command are ignored by the encoder device
    std::uint8_t MEC = 0;
    std::uint8_t DSN = 0;
    std::uint8_t PSN = 0;
    TUECPCommandType CT = ctSET;
    TByteDynArray Data;
    bool Cycle = false; // sent again after every answer until an answer handler clears it
    // Null in queued commands; in the device's copy of the command being served, the queued command
    // it came from when that one is cyclic.
    TUECPCommand *Ref = nullptr;
};
using PUECPCommand = TUECPCommand *;
// A caller's list of commands built for a later AddCommands.
using TUECPCommandList = std::vector<TUECPCommand>;

enum TUECPState : int
{
    uecpUnknown,
    uecpIdle,
    uecpDoCommands,
    uecpWaitRequest,  // a frame is built and queued, not yet sent
    uecpWaitResponse, // a frame was sent, its answer is awaited
    uecpErrorFrameLen,
    uecpErrorFrameCRC,
    uecpTimeout
};

// "Idle", "Wait Response", ... for logs and tools.
const char *UECPStateName(int AState);

class TDevUECP;

// All three run in the device thread, in the middle of its pass: they take what they need and hand it
// on (a window posts it to the main thread); they never wait for the main thread.
using TOnUECPState = std::function<void(TDevUECP *UECPD, int AState)>;
using TOnUECPBeforeSend = std::function<void(TDevUECP *UECPD, PUECPCommand Cmd)>;
// RespFrame is null for a ctSYS marker; ReqMessage is the first element of the frame last sent
// (null when there is none). Changes to ReqCmd's Data and Cycle reach a cyclic command afterwards.
using TOnUECPMessage =
    std::function<void(TDevUECP *UECPD, TUECPFrame *RespFrame, TUECPMessage *ReqMessage, PUECPCommand ReqCmd)>;

class TDevUECP : public TCustomQueueDevice
{
public:
    static constexpr int DEFAULT_FRAME_TIMEOUT = 5000;

    explicit TDevUECP(IMainThreadDispatcher *ADispatcher);
    ~TDevUECP() override;

    std::string GetName() const override { return TCustomQueueDevice::GetName() + "UECP_"; }
    std::uint32_t GetVer() const override { return 0x10104; }

    // --- commands; any thread ---
    void AddCommand(int UID, std::uint8_t MEC, std::uint8_t DSN, std::uint8_t PSN, TUECPCommandType CT,
                    const void *Data, int DataSize, bool Cycle);
    void AddCommand(int UID, std::uint8_t MEC, std::uint8_t DSN, std::uint8_t PSN, TUECPCommandType CT,
                    const TByteDynArray &Data, bool Cycle);
    void AddCommand(const TUECPCommand &Command);
    // Appends copies of every record, in order; null does nothing.
    void AddCommands(const TUECPCommandList *Commands);

    static void QueueCommand(TUECPCommandList *Q, int UID, std::uint8_t MEC, std::uint8_t DSN, std::uint8_t PSN,
                             TUECPCommandType CT, const void *Data, int DataSize, bool Cycle);
    // MEC, DSN, PSN and Data taken from the element M.
    static void QueueCommand(TUECPCommandList *Q, int UID, TUECPCommandType CT, const TUECPMessage &M, bool Cycle);
    static void QueueCommandClear(TUECPCommandList *Q);

    // --- properties ---
    std::uint16_t SiteAddress() const { return FSiteAddress.load(); }
    void SetSiteAddress(std::uint16_t AValue) { FSiteAddress = AValue; }
    std::uint8_t EncoderAddress() const { return FEncoderAddress.load(); }
    void SetEncoderAddress(std::uint8_t AValue) { FEncoderAddress = AValue; }
    // The sequence counter of the next frame.
    std::uint8_t Sequence() const { return FSQC.load(); }
    void SetSequence(std::uint8_t AValue) { FSQC = AValue; }
    int FrameDelay() const { return FFrameDelay.load(); }
    void SetFrameDelay(int AMs) { FFrameDelay = AMs; }
    int FrameTimeout() const { return FFrameTimeout.load(); }
    void SetFrameTimeout(int AMs) { FFrameTimeout = AMs; }
    // Commands listed when a command was last taken.
    std::uint32_t CommandCount() const { return FCmdCount.load(); }
    // Commands listed now.
    std::size_t PendingCommands();
    TUECPState State() const { return FState.load(); }

    TOnUECPState OnState() const;
    void SetOnState(TOnUECPState AValue);
    TOnUECPBeforeSend OnBeforeSend() const;
    void SetOnBeforeSend(TOnUECPBeforeSend AValue);
    TOnUECPMessage OnMessage() const;
    void SetOnMessage(TOnUECPMessage AValue);

    // The millisecond tick the send and time-out checks use (a 32-bit counter that wraps); tests
    // replace it. Set before the device has work.
    using TTickSource = std::function<std::uint32_t()>;
    void SetTickSource(TTickSource ASource);
    static std::uint32_t SystemTick();

protected:
    void OnQueue(TPack *Req, TPack *Resp, bool &ReqDone, bool &RespDone) override;
    int IdleWaitMs() override;
    // The connection-status slot, registered as a device-thread status listener.
    virtual void DeviceStatusChanged(TCustomDevice *Dev, TConnStatus AStatus);

    // Frees every listed command (the one being served, if cyclic, goes with them).
    void ClearCommands();

private:
    void SendElement(std::uint8_t MEC, std::uint8_t DSN, const TByteDynArray &Data, std::uint8_t PSN);
    // Removes and frees ACmd if it is still listed.
    void RemoveCommand(const TUECPCommand *ACmd);
    std::uint32_t Tick() const;
    std::uint32_t SinceLastSend() const { return Tick() - FLastSend.load(); }
    void CallOnMessage(TUECPFrame *AFrame, TUECPMessage *AReqMessage, PUECPCommand AReqCmd);

    // Guards FCmd. Taken after FCS, never held while waiting for the main thread.
    std::mutex FCmdCS;
    std::deque<std::unique_ptr<TUECPCommand>> FCmd;
    std::atomic<TUECPState> FState{uecpIdle};
    std::atomic<bool> FLinkUp{false}; // the connection reported the link up and not yet down
    TUECPState FLastState = uecpUnknown; // device thread only
    bool FSysKept = false;               // device thread only: the last pass served a cyclic marker
    std::unique_ptr<TUECPFrame> FLastReq;
    TUECPCommand FLastReqCmd; // device thread
    TGuardedHandler<TOnUECPState> FOnState;
    TGuardedHandler<TOnUECPMessage> FOnMessage;
    TGuardedHandler<TOnUECPBeforeSend> FOnBeforeSend;
    std::atomic<std::uint16_t> FSiteAddress{0};
    std::atomic<std::uint8_t> FEncoderAddress{0};
    std::atomic<std::uint8_t> FSQC{0};
    std::atomic<int> FFrameDelay{0};
    std::atomic<int> FFrameTimeout{DEFAULT_FRAME_TIMEOUT};
    std::atomic<std::uint32_t> FLastSend{0};
    std::atomic<std::uint32_t> FCmdCount{0};
    TGuardedHandler<TTickSource> FTickSource;
};
