#pragma once

// The encoder device: a UECP device that inspects its encoder every time the link comes up (mode,
// ports and access rights, identity, values on air, group sequence), writes what it reads into the
// device configuration, collects its findings in a status set and disconnects on a fatal one.

#include "_UECP/devUECP.h"
#include "config/RadioText.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class TDevConfig;

enum TduaStatus : std::uint8_t
{
    duaFatalError, // with every fatal member below
    duaUnableToConnect,
    duaTimeout,
    duaNegAck,
    duaDifferentSerial,
    duaRDSOff,
    duaRestrictedAccess,
    duaWarning, // with every warning member below
    duaSeqEmpty,
    duaSeq0A,
    duaSeq2A,
    duaSeq10A,
    duaReady
};
constexpr int DuaStatusCount = duaReady + 1;

// A set of TduaStatus members, bit n = member n.
class TduaStatusSet
{
public:
    constexpr TduaStatusSet() = default;
    constexpr explicit TduaStatusSet(std::uint16_t ABits) : FBits(ABits) {}
    constexpr TduaStatusSet(std::initializer_list<TduaStatus> AMembers)
    {
        for (TduaStatus m : AMembers)
            insert(m);
    }

    constexpr bool contains(TduaStatus AMember) const { return (FBits & Bit(AMember)) != 0; }
    constexpr void insert(TduaStatus AMember) { FBits = static_cast<std::uint16_t>(FBits | Bit(AMember)); }
    constexpr bool isEmpty() const { return FBits == 0; }
    constexpr std::uint16_t bits() const { return FBits; }
    constexpr bool operator==(const TduaStatusSet &) const = default;
    static constexpr std::uint16_t Bit(TduaStatus AMember) { return static_cast<std::uint16_t>(1u << AMember); }

private:
    std::uint16_t FBits = 0;
};

// The text the views show for a member ("Negative Ack - MEC:%d, ACK:%d" filled with AMECNACK and
// ANACK); empty for duaFatalError, duaWarning and duaReady.
QString DuaStatusText(TduaStatus AStatus, std::uint8_t AMECNACK = 0, std::uint8_t ANACK = 0);
bool DuaStatusFatal(TduaStatus AStatus);
bool DuaStatusWarning(TduaStatus AStatus);
// "duaFatalError", ... for logs and tools.
const char *DuaStatusName(TduaStatus AStatus);
// A text the encoder sent (site name, serial number), fit for one log line: control characters and
// the backslash are written as \xHH, so the encoder cannot start or forge a line.
QString EncoderTextForLog(const std::string &AText);

struct TAccessRight
{
    std::uint8_t MEC = 0;
    bool Enabled = false;
    bool operator==(const TAccessRight &) const = default;
};
using TAccessRights = std::vector<TAccessRight>;

struct THardwarePort
{
    bool Current = false;
    std::uint8_t PortNumber = 0;
    TPortType PortType = ptRS232;
    std::uint16_t PortIPVal = 0;
    std::uint8_t PortMode = 0;    // not filled by the inspection
    std::uint8_t PortSpeed = 0;   // not filled by the inspection
    std::uint8_t PortTimeout = 0; // not filled by the inspection
    TAccessRights Access;
};

// UIDs of the inspection list; 100 is its end marker.
enum : int
{
    duaUIDCommMode = 1,
    duaUIDPorts = 2,
    duaUIDAccess = 3,
    duaUIDCaps = 5,
    duaUIDSerial = 6,
    duaUIDEncoderType = 7,
    duaUIDFirmware = 8,
    duaUIDHardware = 9,
    duaUIDMAC = 10,
    duaUIDSiteName = 11,
    duaUIDRDSOnOff = 12,
    duaUIDCCT = 13,
    duaUIDDPS = 14,
    duaUIDRadioTexts = 15,
    duaUIDPTYN = 16,
    duaUIDPS = 17,
    duaUIDTATP = 18,
    duaUIDPTY = 19,
    duaUIDGroupSeq = 20,
    duaUIDPI = 21,
    duaUIDMS = 22,
    duaUIDDI = 23,
    duaUIDEnd = 100
};

class TDevUECPa : public TDevUECP
{
public:
    explicit TDevUECPa(IMainThreadDispatcher *ADispatcher);
    ~TDevUECPa() override;

    std::string GetName() const override { return TDevUECP::GetName() + "UECPa_"; }
    std::uint32_t GetVer() const override { return 0x01010104; }

    // The inspection commands, in sending order.
    static const TUECPCommandList &InspectionCommands();
    // Element codes the port in use must allow, in the order they are checked.
    static constexpr std::array<std::uint8_t, 8> RequiredAccess{0x02, 0x03, 0x04, 0x05, 0x07, 0x0A, 0x2F, 0x3E};

    // Owner's handlers, called after the device's own with the same arguments (device thread). What
    // the answer said is on its way to the device record by then: a window that posts its refresh to
    // the main thread sees it.
    TOnUECPMessage OnMessageNext() const;
    void SetOnMessageNext(TOnUECPMessage AValue);
    TOnUECPBeforeSend OnBeforeSendNext() const;
    void SetOnBeforeSendNext(TOnUECPBeforeSend AValue);

    // Read without locking by the scheduler and the views.
    TduaStatusSet Statuses() const { return TduaStatusSet(FStatuses.load()); }
    std::uint8_t NACK() const { return FNACK.load(); }
    std::uint8_t MECNACK() const { return FMECNACK.load(); }
    // The view texts of the members set, in member order.
    QStringList StatusTexts() const;
    // The UECP error state behind a duaTimeout (uecpTimeout, uecpErrorFrameLen, uecpErrorFrameCRC), or
    // uecpUnknown when none.
    TUECPState FailedState() const { return FFailedState.load(); }

    // Copies of the radio texts and ports the last inspection read, for any thread.
    std::vector<TRadioText> RadioTexts() const;
    std::vector<THardwarePort> HardwarePorts() const;
    // --- what the last inspection read: written in the device thread, read once it has ended ---
    const std::vector<THardwarePort> &Ports() const { return FPorts; }
    std::uint8_t CurPort() const { return FCurPort; }
    const UECP_SUB_CAPS_INFO &DevCaps() const { return FDevCAPS; }
    const std::string &Serial() const { return FSerial; }
    const std::string &EncoderType() const { return FEncoderType; }
    const std::string &FW() const { return FFW; }
    const std::string &HW() const { return FHW; }
    const std::string &Site() const { return FSite; }
    const std::array<std::uint8_t, UECP_MAC_SIZE> &MAC() const { return FMAC; }
    std::uint8_t CCT() const { return FCCT; }
    const std::vector<TRadioText> &RT() const { return FRT; }
    bool RDSOn() const { return FRDSOn; }
    std::uint8_t DPSDSN() const { return FDPSDSN; }
    std::uint8_t DPSPSN() const { return FDPSPSN; }
    std::uint8_t DPSON() const { return FDPSON; }
    std::uint8_t DPSParse() const { return FDPSParse; }
    const std::string &DPS() const { return FDPS; }   // 64 bytes once read
    const std::string &PTYN() const { return FPTYN; } // 8 bytes once read
    const std::string &PS() const { return FPS; }     // 8 bytes once read
    std::uint8_t TA() const { return FTA; }
    std::uint8_t TP() const { return FTP; }
    std::uint8_t PTY() const { return FPTY; }
    std::uint16_t PI() const { return FPI; }
    std::uint8_t MS() const { return FMS; }
    std::uint8_t DIMS() const { return FDIMS; }
    std::uint8_t DIAH() const { return FDIAH; }
    std::uint8_t DICO() const { return FDICO; }
    std::uint8_t DIDS() const { return FDIDS; }
    const TByteDynArray &GroupSeq() const { return FGroupSeq; }

protected:
    void DeviceStatusChanged(TCustomDevice *Dev, TConnStatus AStatus) override;

private:
    void DeviceAction(TCustomDevice *Dev, TdAction AAction);
    void HandleState(TDevUECP *UECPD, int AState);
    void HandleBeforeSend(TDevUECP *UECPD, PUECPCommand Cmd);
    void HandleMessage(TDevUECP *UECPD, TUECPFrame *RespFrame, TUECPMessage *ReqMessage, PUECPCommand ReqCmd);
    void HandleElement(TUECPMessage &AMsg, PUECPCommand ReqCmd, bool &ARTSeen);
    void HandleNB(TUECPMessage &AMsg);
    void EndRadioTexts(PUECPCommand ReqCmd);
    void CheckAccess();

    void AddStatus(TduaStatus AStatus) { FStatuses.fetch_or(TduaStatusSet::Bit(AStatus)); }
    bool HasStatus(TduaStatus AStatus) const { return Statuses().contains(AStatus); }
    // Records a fatal finding, drops the commands still listed and disconnects (once per connection).
    void Fatal(TduaStatus AStatus);
    TDevConfig *DevConfig() const;
    // Queues a write to the device record for the end of the answer being handled (device thread).
    void WriteConfig(std::function<void(TDevConfig &)> AWrite);
    void WriteInt(qint32 AGroup, qint32 AID, qint32 AValue);
    void WriteBytes(qint32 AGroup, qint32 AID, const QByteArray &AValue);
    // Hands the queued writes to the main thread, which owns the record.
    void PostConfigWrites();
    // The serial number the record holds, or the one on its way there.
    QByteArray StoredSerial() const;

    TGuardedHandler<TOnUECPMessage> FOnMessageNext;
    TGuardedHandler<TOnUECPBeforeSend> FOnBeforeSendNext;
    std::atomic<std::uint16_t> FStatuses{0};
    std::atomic<std::uint8_t> FNACK{0};
    std::atomic<std::uint8_t> FMECNACK{0};
    std::atomic<TUECPState> FFailedState{uecpUnknown};
    // The inspection list is running: a link lost before its end marker is a finding too.
    std::atomic<bool> FInspecting{false};
    std::atomic<bool> FDisconnectAsked{false};

    std::vector<std::function<void(TDevConfig &)>> FConfigWrites; // device thread
    mutable std::mutex FSerialCS;
    std::optional<QByteArray> FPostedSerial; // the last serial number posted, until written
    int FSerialPosts = 0;                    // serial numbers posted and not yet written

    mutable std::mutex FReadCS; // FRT and FPorts against the copies taken in other threads
    std::vector<THardwarePort> FPorts;
    std::uint8_t FCurPort = 0;
    UECP_SUB_CAPS_INFO FDevCAPS;
    std::string FSerial, FEncoderType, FFW, FHW, FSite;
    std::array<std::uint8_t, UECP_MAC_SIZE> FMAC{};
    std::uint8_t FCCT = 0;
    std::vector<TRadioText> FRT;
    bool FRDSOn = false;
    std::uint8_t FDPSDSN = 0, FDPSPSN = 0, FDPSON = 0, FDPSParse = 0;
    std::string FDPS;
    std::string FPTYN, FPS;
    std::uint8_t FTA = 0, FTP = 0, FPTY = 0;
    std::uint16_t FPI = 0;
    std::uint8_t FMS = 0, FDIMS = 0, FDIAH = 0, FDICO = 0, FDIDS = 0;
    TByteDynArray FGroupSeq;
};
