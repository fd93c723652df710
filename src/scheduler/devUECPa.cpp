#include "scheduler/devUECPa.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
QByteArray Bytes(const std::string &AText)
{
    return QByteArray(AText.data(), static_cast<qsizetype>(AText.size()));
}

// AText cut or zero-padded to ASize bytes.
std::string Fixed(const std::string &AText, std::size_t ASize)
{
    std::string s = AText.substr(0, std::min(AText.size(), ASize));
    s.resize(ASize, '\0');
    return s;
}

std::string DataText(const TByteDynArray &AData)
{
    return std::string(reinterpret_cast<const char *>(AData.data()), AData.size());
}
} // namespace

QString DuaStatusText(TduaStatus AStatus, std::uint8_t AMECNACK, std::uint8_t ANACK)
{
    switch (AStatus) {
    case duaUnableToConnect:
        return u"Unable to Connect"_s;
    case duaTimeout:
        return u"Connection/Response Timed Out"_s;
    case duaNegAck:
        return u"Negative Ack - MEC:%1, ACK:%2"_s.arg(int(AMECNACK)).arg(int(ANACK));
    case duaDifferentSerial:
        return u"Error: Serial Mismatch"_s;
    case duaRDSOff:
        return u"Encoder RDS turned OFF"_s;
    case duaRestrictedAccess:
        return u"Encoder Access Rights Restriction Detected"_s;
    case duaSeqEmpty:
        return u"Warning: Encoder Group Sequence is Empty"_s;
    case duaSeq0A:
        return u"Warning: Missing Group 0A (PS, TA, MS, DI) in Sequence"_s;
    case duaSeq2A:
        return u"Warning: Missing Group 2A (RT) in Sequence"_s;
    case duaSeq10A:
        return u"Warning: Missing Group 10A (PTYN) in Sequence"_s;
    case duaFatalError:
    case duaWarning:
    case duaReady:
        break;
    }
    return {};
}

QString EncoderTextForLog(const std::string &AText)
{
    QString out;
    out.reserve(static_cast<qsizetype>(AText.size()));
    for (const char ch : AText) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '\\')
            out += QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += QChar::fromLatin1(ch);
    }
    return out;
}

bool DuaStatusFatal(TduaStatus AStatus)
{
    return AStatus >= duaUnableToConnect && AStatus <= duaRestrictedAccess;
}

bool DuaStatusWarning(TduaStatus AStatus)
{
    return AStatus >= duaSeqEmpty && AStatus <= duaSeq10A;
}

const char *DuaStatusName(TduaStatus AStatus)
{
    static constexpr const char *Names[DuaStatusCount] = {
        "duaFatalError", "duaUnableToConnect",  "duaTimeout", "duaNegAck",   "duaDifferentSerial",
        "duaRDSOff",     "duaRestrictedAccess", "duaWarning", "duaSeqEmpty", "duaSeq0A",
        "duaSeq2A",      "duaSeq10A",           "duaReady"};
    return AStatus < DuaStatusCount ? Names[AStatus] : "";
}

// --- TDevUECPa ---

TDevUECPa::TDevUECPa(IMainThreadDispatcher *ADispatcher) : TDevUECP(ADispatcher)
{
    if (((GetVer() >> 16) & 0xFFu) != 1)
        QsAssertionFailed("Ancestor Version Differs");
    SetOnState([this](TDevUECP *d, int s) { HandleState(d, s); });
    SetOnBeforeSend([this](TDevUECP *d, PUECPCommand c) { HandleBeforeSend(d, c); });
    SetOnMessage([this](TDevUECP *d, TUECPFrame *f, TUECPMessage *m, PUECPCommand c) { HandleMessage(d, f, m, c); });
    SetOnDeviceAction(Method(this, &TDevUECPa::DeviceAction));
}

TDevUECPa::~TDevUECPa()
{
    // The handlers above reach this object's fields: the thread ends first.
    StopDevice();
}

const TUECPCommandList &TDevUECPa::InspectionCommands()
{
    static const TUECPCommandList list = [] {
        TUECPCommandList q;
        auto add = [&q](int AUID, TUECPCommandType ACT, std::uint8_t AMEC, TByteDynArray AData, bool ACycle = false) {
            TDevUECP::QueueCommand(&q, AUID, AMEC, 0, 0, ACT, AData.data(), static_cast<int>(AData.size()), ACycle);
        };
        add(duaUIDCommMode, ctSET, UECP_MEC_COMM_MODE, {UECP_COMM_MODE_BIDIR_SPONTANEOUS});
        add(duaUIDPorts, ctMSC, UECP_SUB_READ_PORTS, {});
        // The second byte becomes the port in use just before sending.
        add(duaUIDAccess, ctREQ, UECP_MEC_ACCESS_RIGHT, {0xFF, 0x00});
        add(duaUIDCaps, ctMSC, UECP_SUB_READ_CAPS, {});
        add(duaUIDSerial, ctMSC, UECP_SUB_READ_SERIAL, {});
        add(duaUIDEncoderType, ctMSC, UECP_SUB_READ_ENCODER_TYPE, {});
        add(duaUIDFirmware, ctMSC, UECP_SUB_READ_FIRMWARE, {});
        add(duaUIDHardware, ctMSC, UECP_SUB_READ_HARDWARE, {});
        add(duaUIDMAC, ctMSC, UECP_SUB_READ_MAC, {});
        add(duaUIDPI, ctREQ, UECP_MEC_PI, {0x00, 0x00});
        add(duaUIDSiteName, ctMSC, UECP_SUB_READ_SITE_NAME, {});
        add(duaUIDRDSOnOff, ctREQ, UECP_MEC_RDS_ONOFF, {});
        add(duaUIDCCT, ctREQ, UECP_MEC_CCT, {});
        add(duaUIDDPS, ctMSC, UECP_SUB_READ_DPS, {0x00, 0x00});
        // Cyclic: the third byte is the index of the text asked for, advanced by every answer.
        add(duaUIDRadioTexts, ctREQ, UECP_MEC_RT, {0x00, 0x00, 0x00}, true);
        add(duaUIDPTYN, ctREQ, UECP_MEC_PTYN, {0x00, 0x00});
        add(duaUIDPS, ctREQ, UECP_MEC_PS, {0x00, 0x00});
        add(duaUIDTATP, ctREQ, UECP_MEC_TA_TP, {0x00, 0x00});
        add(duaUIDPTY, ctREQ, UECP_MEC_PTY, {0x00, 0x00});
        add(duaUIDMS, ctREQ, UECP_MEC_MS, {0x00, 0x00});
        add(duaUIDDI, ctREQ, UECP_MEC_DI_PTYI, {0x00, 0x00});
        add(duaUIDGroupSeq, ctREQ, UECP_MEC_GROUP_SEQUENCE, {0x00});
        add(duaUIDEnd, ctSYS, 0x00, {0x00});
        return q;
    }();
    return list;
}

TOnUECPMessage TDevUECPa::OnMessageNext() const
{
    return FOnMessageNext.Get();
}

void TDevUECPa::SetOnMessageNext(TOnUECPMessage AValue)
{
    FOnMessageNext.Set(std::move(AValue));
}

TOnUECPBeforeSend TDevUECPa::OnBeforeSendNext() const
{
    return FOnBeforeSendNext.Get();
}

void TDevUECPa::SetOnBeforeSendNext(TOnUECPBeforeSend AValue)
{
    FOnBeforeSendNext.Set(std::move(AValue));
}

QStringList TDevUECPa::StatusTexts() const
{
    QStringList out;
    const TduaStatusSet set = Statuses();
    for (int i = 0; i < DuaStatusCount; ++i) {
        const auto member = static_cast<TduaStatus>(i);
        if (!set.contains(member))
            continue;
        const QString text = DuaStatusText(member, MECNACK(), NACK());
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

TDevConfig *TDevUECPa::DevConfig() const
{
    TDevicePhysicalDescriptor *rec = Config();
    return rec ? rec->DConfig.get() : nullptr;
}

void TDevUECPa::Fatal(TduaStatus AStatus)
{
    FStatuses.fetch_or(static_cast<std::uint16_t>(TduaStatusSet::Bit(duaFatalError) | TduaStatusSet::Bit(AStatus)));
    FInspecting = false;
    // Nothing more goes to an encoder that failed; the disconnection would discard these anyway.
    ClearCommands();
    if (!FDisconnectAsked.exchange(true))
        Disconnect();
}

void TDevUECPa::DeviceAction(TCustomDevice *Dev, TdAction AAction)
{
    if (Dev != this || AAction != daBeforeConnect)
        return;
    // The vectors read are cleared in the device thread, once the link is up; this runs in whichever
    // thread asked for the connection.
    FStatuses = 0;
    FFailedState = uecpUnknown;
    FDisconnectAsked = false;
}

void TDevUECPa::DeviceStatusChanged(TCustomDevice *Dev, TConnStatus AStatus)
{
    if (Dev == this) {
        switch (AStatus) {
        case stConnected:
            FDisconnectAsked = false;
            FInspecting = true;
            // Whatever is still listed was meant for an earlier link: nothing goes out before the
            // inspection has checked this one.
            ClearCommands();
            {
                std::lock_guard<std::mutex> guard(FReadCS);
                FRT.clear();
                FPorts.clear();
            }
            AddCommands(&InspectionCommands());
            break;
        case stUnableToConnect:
        case stInvalidConnectionParams:
            FStatuses.fetch_or(
                static_cast<std::uint16_t>(TduaStatusSet::Bit(duaFatalError) | TduaStatusSet::Bit(duaUnableToConnect)));
            break;
        case stDisconnected:
            // A link lost in the middle of the inspection must still end it with an outcome.
            if (FInspecting.exchange(false))
                FStatuses.fetch_or(static_cast<std::uint16_t>(TduaStatusSet::Bit(duaFatalError) |
                                                              TduaStatusSet::Bit(duaUnableToConnect)));
            break;
        default:
            break;
        }
    }
    TDevUECP::DeviceStatusChanged(Dev, AStatus);
}

void TDevUECPa::HandleState(TDevUECP *, int AState)
{
    // A broken answer frame leaves the device waiting for a reconnection just like a missing one.
    if (AState == uecpTimeout || AState == uecpErrorFrameLen || AState == uecpErrorFrameCRC) {
        FFailedState = static_cast<TUECPState>(AState);
        Fatal(duaTimeout);
    }
}

void TDevUECPa::HandleBeforeSend(TDevUECP *UECPD, PUECPCommand Cmd)
{
    if (Cmd && Cmd->UID == duaUIDAccess) {
        if (Cmd->Data.size() < 2)
            Cmd->Data.resize(2, 0);
        Cmd->Data[1] = FCurPort;
    }
    if (TOnUECPBeforeSend next = OnBeforeSendNext())
        next(UECPD, Cmd);
}

void TDevUECPa::HandleMessage(TDevUECP *UECPD, TUECPFrame *RespFrame, TUECPMessage *ReqMessage, PUECPCommand ReqCmd)
{
    const bool fatalBefore = HasStatus(duaFatalError);
    bool rtSeen = false;
    if (RespFrame) {
        for (int i = 0; i < RespFrame->Count(); ++i)
            if (TUECPMessage *m = RespFrame->Items(i))
                HandleElement(*m, ReqCmd, rtSeen);
    }
    if (ReqCmd) {
        // Any answer to the radio-text request without a text ends the reading, so it cannot repeat forever.
        if (ReqCmd->UID == duaUIDRadioTexts && ReqCmd->Cycle && !rtSeen && RespFrame)
            EndRadioTexts(ReqCmd);
        // A refused access request has already failed; the check would only add a second finding.
        if (ReqCmd->UID == duaUIDAccess && RespFrame && !HasStatus(duaFatalError))
            CheckAccess();
        if (ReqCmd->UID == duaUIDEnd && !HasStatus(duaFatalError) && !fatalBefore) {
            FInspecting = false;
            AddStatus(duaReady);
        }
    }
    PostConfigWrites();
    if (TOnUECPMessage next = OnMessageNext())
        next(UECPD, RespFrame, ReqMessage, ReqCmd);
}

void TDevUECPa::WriteConfig(std::function<void(TDevConfig &)> AWrite)
{
    FConfigWrites.push_back(std::move(AWrite));
}

void TDevUECPa::WriteInt(qint32 AGroup, qint32 AID, qint32 AValue)
{
    WriteConfig([=](TDevConfig &ACfg) {
        if (TConfigProperty *p = ACfg.GetPropIG(AID, AGroup))
            p->SetAsInteger(AValue);
    });
}

void TDevUECPa::WriteBytes(qint32 AGroup, qint32 AID, const QByteArray &AValue)
{
    WriteConfig([=](TDevConfig &ACfg) {
        if (TConfigProperty *p = ACfg.GetPropIG(AID, AGroup))
            p->SetAsArray(AValue);
    });
}

void TDevUECPa::PostConfigWrites()
{
    if (FConfigWrites.empty())
        return;
    // The record belongs to the main thread, which shows and stores it: what the answer said is
    // written there, in order, while the inspection goes on.
    PostToMain([this, writes = std::move(FConfigWrites)] {
        if (TDevConfig *cfg = DevConfig()) {
            std::lock_guard<std::mutex> guard(cfg->IdentityLock());
            for (const auto &w : writes)
                w(*cfg);
        }
        std::lock_guard<std::mutex> guard(FSerialCS);
        if (FSerialPosts > 0 && --FSerialPosts == 0)
            FPostedSerial.reset();
    });
    FConfigWrites.clear();
}

QByteArray TDevUECPa::StoredSerial() const
{
    {
        std::lock_guard<std::mutex> guard(FSerialCS);
        if (FPostedSerial)
            return *FPostedSerial;
    }
    // Nothing of ours is on its way; the lock keeps any other write to the record out meanwhile.
    const TDevConfig *cfg = DevConfig();
    const TConfigProperty *p = cfg ? cfg->PropIG(dciSerialNumber, dcgIdentity) : nullptr;
    if (!p)
        return {};
    std::lock_guard<std::mutex> guard(cfg->IdentityLock());
    return p->AsAnsiString();
}

void TDevUECPa::HandleElement(TUECPMessage &AMsg, PUECPCommand ReqCmd, bool &ARTSeen)
{

    switch (AMsg.MEC()) {
    case UECP_MEC_PI:
        FPI = AMsg.PI();
        WriteInt(dcgIdentity, dciPI, FPI);
        WriteInt(dcgReadBack, dciPI, FPI);
        break;
    case UECP_MEC_PS:
        FPS = Fixed(DataText(AMsg.Data()), 8);
        WriteBytes(dcgReadBack, dciPS, Bytes(FPS));
        break;
    case UECP_MEC_TA_TP:
        FTA = AMsg.TA() ? 1 : 0;
        FTP = AMsg.TP() ? 1 : 0;
        WriteInt(dcgReadBack, dciTA, FTA);
        WriteInt(dcgReadBack, dciTP, FTP);
        break;
    case UECP_MEC_DI_PTYI:
        FDIMS = AMsg.DI(0) ? 1 : 0;
        FDIAH = AMsg.DI(1) ? 1 : 0;
        FDICO = AMsg.DI(2) ? 1 : 0;
        FDIDS = AMsg.DI(3) ? 1 : 0;
        WriteInt(dcgReadBack, dciDIMS, FDIMS);
        WriteInt(dcgReadBack, dciDIAH, FDIAH);
        WriteInt(dcgReadBack, dciDICO, FDICO);
        WriteInt(dcgReadBack, dciDIDS, FDIDS);
        break;
    case UECP_MEC_MS:
        FMS = AMsg.MS();
        WriteInt(dcgReadBack, dciMS, FMS);
        break;
    case UECP_MEC_PTY:
        FPTY = AMsg.PTY();
        WriteInt(dcgReadBack, dciPTY, FPTY);
        break;
    case UECP_MEC_CCT:
        FCCT = AMsg.CCT();
        WriteInt(dcgReadBack, dciCCT, FCCT);
        break;
    case UECP_MEC_PTYN:
        FPTYN = Fixed(DataText(AMsg.Data()), 8);
        WriteBytes(dcgReadBack, dciPTYN, Bytes(FPTYN));
        break;
    case UECP_MEC_RT: {
        ARTSeen = true;
        std::uint8_t bc = 0;
        std::string text;
        if (UECPReadRTAnswer(AMsg, bc, text)) {
            TRadioText rt;
            rt.BufferControl = bc;
            std::memcpy(rt.RT.data(), text.data(), std::min(text.size(), rt.RT.size()));
            {
                std::lock_guard<std::mutex> guard(FReadCS);
                FRT.push_back(rt);
            }
            if (ReqCmd && ReqCmd->Data.size() >= 3) {
                // The index is one byte: after text 255 there is nothing left to ask for.
                if (ReqCmd->Data[2] == 0xFF)
                    EndRadioTexts(ReqCmd);
                else
                    ++ReqCmd->Data[2];
            }
        } else {
            EndRadioTexts(ReqCmd);
        }
        break;
    }
    case UECP_MEC_GROUP_SEQUENCE: {
        FGroupSeq = AMsg.Data();
        if (FGroupSeq.empty()) {
            AddStatus(duaWarning);
            AddStatus(duaSeqEmpty);
            break;
        }
        const struct
        {
            std::uint8_t Code;
            TduaStatus Status;
        } groups[] = {{0, duaSeq0A}, {4, duaSeq2A}, {20, duaSeq10A}};
        for (const auto &g : groups) {
            if (std::find(FGroupSeq.begin(), FGroupSeq.end(), g.Code) == FGroupSeq.end()) {
                AddStatus(duaWarning);
                AddStatus(g.Status);
            }
        }
        break;
    }
    case UECP_MEC_ACK: {
        const std::uint8_t code = AMsg.AckCode();
        if (!ReqCmd || ReqCmd->UID == -1)
            break;
        if (ReqCmd->UID == duaUIDRadioTexts) {
            // Code 6 is the usual end of the list; any other refusal ends it too rather than repeat it.
            if (code != UECP_ACK_OK)
                EndRadioTexts(ReqCmd);
            break;
        }
        if (code != UECP_ACK_OK) {
            FNACK = code;
            FMECNACK = ReqCmd->MEC;
            Fatal(duaNegAck);
        }
        break;
    }
    case UECP_MEC_RDS_ONOFF:
        FRDSOn = AMsg.RDSOnOff() != 0;
        if (!FRDSOn)
            Fatal(duaRDSOff);
        break;
    case UECP_MEC_ACCESS_RIGHT:
        // Rights are kept with the port whose list position is the port number in use; a number
        // outside the list records nothing, which the access check then treats as no rights.
        if (FCurPort >= 1 && FCurPort <= FPorts.size()) {
            std::lock_guard<std::mutex> guard(FReadCS);
            FPorts[FCurPort - 1u].Access.push_back({AMsg.AccessMEC(), AMsg.AccessEnabled()});
        }
        break;
    case UECP_MEC_MANUFACTURER:
        if (AMsg.IsNBCommand())
            HandleNB(AMsg);
        break;
    default:
        break;
    }
}

void TDevUECPa::HandleNB(TUECPMessage &AMsg)
{
    auto setText = [this](qint32 AID, const std::string &AText) { WriteBytes(dcgIdentity, AID, Bytes(AText)); };

    const int sub = AMsg.SubCommand();
    std::string text;
    switch (sub) {
    case UECP_SUB_READ_DPS: {
        TUECPDPSInfo dps;
        if (!UECPReadDPS(AMsg, dps))
            break;
        FDPSDSN = dps.DSN;
        FDPSPSN = dps.PSN;
        FDPSON = dps.On;
        FDPSParse = dps.Parse;
        FDPS = Fixed(dps.Text, UECP_DPS_MAX_TEXT);
        WriteInt(dcgReadBack, dciDPSDSN, FDPSDSN);
        WriteInt(dcgReadBack, dciDPSPSN, FDPSPSN);
        WriteInt(dcgReadBack, dciDPSOn, FDPSON);
        WriteInt(dcgReadBack, dciDPSParse, FDPSParse);
        WriteBytes(dcgReadBack, dciDPS, Bytes(FDPS));
        break;
    }
    case UECP_SUB_READ_CAPS: {
        UECP_SUB_CAPS_INFO caps;
        if (!UECPReadCaps(AMsg, caps))
            break;
        FDevCAPS = caps;
        const auto stored = caps.SaveStored();
        WriteBytes(dcgIdentity, dciDeviceCaps,
                 QByteArray(reinterpret_cast<const char *>(stored.data()), qsizetype(stored.size())));
        break;
    }
    case UECP_SUB_READ_ENCODER_TYPE:
        if (UECPReadText(AMsg, UECP_SUB_READ_ENCODER_TYPE, text)) {
            FEncoderType = text;
            setText(dciEncoderType, text);
        }
        break;
    case UECP_SUB_READ_FIRMWARE:
        if (UECPReadText(AMsg, UECP_SUB_READ_FIRMWARE, text)) {
            FFW = text;
            setText(dciFirmwareVersion, text);
        }
        break;
    case UECP_SUB_READ_HARDWARE:
        if (UECPReadText(AMsg, UECP_SUB_READ_HARDWARE, text)) {
            FHW = text;
            setText(dciHardwareVersion, text);
        }
        break;
    case UECP_SUB_READ_SITE_NAME:
        if (UECPReadText(AMsg, UECP_SUB_READ_SITE_NAME, text)) {
            FSite = text;
            setText(dciSiteName, text);
        }
        break;
    case UECP_SUB_READ_SERIAL:
        if (UECPReadText(AMsg, UECP_SUB_READ_SERIAL, text)) {
            FSerial = text;
            const QByteArray stored = StoredSerial();
            if (!stored.isEmpty() && stored != Bytes(text)) {
                Fatal(duaDifferentSerial); // the stored number stays
            } else {
                {
                    // Until the main thread has written it, the number on its way is the stored one.
                    std::lock_guard<std::mutex> guard(FSerialCS);
                    FPostedSerial = Bytes(text);
                    ++FSerialPosts;
                }
                setText(dciSerialNumber, text);
            }
        }
        break;
    case UECP_SUB_READ_MAC: {
        std::uint8_t mac[UECP_MAC_SIZE];
        if (!UECPReadMAC(AMsg, mac))
            break;
        std::copy(std::begin(mac), std::end(mac), FMAC.begin());
        WriteBytes(dcgIdentity, dciMAC, QByteArray(reinterpret_cast<const char *>(mac), qsizetype(UECP_MAC_SIZE)));
        break;
    }
    case UECP_SUB_READ_PORTS: {
        std::uint8_t current = 0;
        std::vector<TUECPPortEntry> entries;
        std::lock_guard<std::mutex> guard(FReadCS);
        FPorts.clear();
        FCurPort = 0;
        if (!UECPReadPorts(AMsg, current, entries))
            break;
        for (const TUECPPortEntry &e : entries) {
            THardwarePort port;
            port.PortNumber = e.PortNumber;
            port.PortType = static_cast<TPortType>(e.PortType);
            FPorts.push_back(std::move(port));
        }
        // A position outside the list leaves no port current (and port 0 asked for its rights).
        if (current >= 1 && current <= FPorts.size()) {
            FPorts[current - 1u].Current = true;
            FCurPort = FPorts[current - 1u].PortNumber;
        }
        break;
    }
    default:
        break;
    }
}

void TDevUECPa::EndRadioTexts(PUECPCommand ReqCmd)
{
    if (ReqCmd)
        ReqCmd->Cycle = false;
    WriteConfig([texts = QList<TRadioText>(FRT.begin(), FRT.end())](TDevConfig &ACfg) {
        ACfg.SetRadioTexts(dcgReadBack, texts);
    });
}

void TDevUECPa::CheckAccess()
{
    const TAccessRights *rights =
        (FCurPort >= 1 && FCurPort <= FPorts.size()) ? &FPorts[FCurPort - 1u].Access : nullptr;
    for (std::uint8_t mec : RequiredAccess) {
        bool ok = false;
        if (rights) {
            auto it =
                std::find_if(rights->begin(), rights->end(), [mec](const TAccessRight &r) { return r.MEC == mec; });
            ok = it != rights->end() && it->Enabled;
        }
        if (!ok) {
            Fatal(duaRestrictedAccess);
            return;
        }
    }
}

std::vector<TRadioText> TDevUECPa::RadioTexts() const
{
    std::lock_guard<std::mutex> guard(FReadCS);
    return FRT;
}

std::vector<THardwarePort> TDevUECPa::HardwarePorts() const
{
    std::lock_guard<std::mutex> guard(FReadCS);
    return FPorts;
}
