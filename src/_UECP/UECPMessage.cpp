#include "_UECP/UECPMessage.h"

#include <algorithm>
#include <cstring>

TUECPMessage::TUECPMessage(std::uint8_t AMEC) : TUECPMessage(UECPFindDescr(AMEC)) {}

TUECPMessage::TUECPMessage(const UECP_DESCR &ADescr) : FDSC(ADescr)
{
    if (!FDSC.MEL)
        FMED.assign(FDSC.MED, 0);
}

TUECPMessage::TUECPMessage(const TByteDynArray &ABuffer, std::size_t AStart) : FDSC(UECP_DESCR_TABLE[0])
{
    Parse(ABuffer.data(), ABuffer.size(), AStart);
}

TUECPMessage::TUECPMessage(const std::uint8_t *ABuffer, std::size_t ABufferSize, std::size_t AStart)
    : FDSC(UECP_DESCR_TABLE[0])
{
    Parse(ABuffer, ABufferSize, AStart);
}

void TUECPMessage::Parse(const std::uint8_t *ABuffer, std::size_t ABufferSize, std::size_t AStart)
{
    if (ABuffer == nullptr || ABufferSize == 0 || AStart >= ABufferSize)
        return;
    std::size_t pos = AStart;
    FDSC = UECPFindDescr(ABuffer[pos++]);
    if (FDSC.MEC == UECP_MEC_INVALID)
        return;
    // A truncated element keeps what could be read.
    if (FDSC.DSN) {
        if (pos >= ABufferSize)
            return;
        FDSN = ABuffer[pos++];
    }
    if (FDSC.PSN) {
        if (pos >= ABufferSize)
            return;
        FPSN = ABuffer[pos++];
    }
    std::size_t want = FDSC.MED;
    if (FDSC.MEL) {
        if (pos >= ABufferSize)
            return;
        want = ABuffer[pos++];
    }
    const std::size_t take = std::min(want, ABufferSize - pos);
    FMED.assign(ABuffer + pos, ABuffer + pos + take);
}

void TUECPMessage::SetDSN(std::uint8_t AValue)
{
    if (FDSC.DSN)
        FDSN = AValue;
}

void TUECPMessage::SetPSN(std::uint8_t AValue)
{
    if (FDSC.PSN)
        FPSN = AValue;
}

void TUECPMessage::CustomData(const std::uint8_t *AData, std::size_t ADataSize)
{
    if (AData == nullptr)
        ADataSize = 0;
    if (FDSC.MEL) {
        FMED.assign(AData, AData + ADataSize);
        return;
    }
    FMED.assign(FDSC.MED, 0);
    if (ADataSize > 0)
        std::memcpy(FMED.data(), AData, std::min<std::size_t>(ADataSize, FDSC.MED));
}

std::size_t TUECPMessage::WireLength() const
{
    return 1u + FDSC.DSN + FDSC.PSN + (FDSC.MEL ? 1u : 0u) + FMED.size();
}

void TUECPMessage::SaveTo(TByteDynArray &ABuffer) const
{
    // The element is laid out in Size bytes: one whose length wraps past 255 does not fit and
    // must not reach the wire with a wrong length byte.
    const std::size_t size = Size();
    if (WireLength() != size)
        return;
    const std::size_t at = ABuffer.size();
    ABuffer.resize(at + size);
    std::uint8_t *out = ABuffer.data() + at;
    *out++ = FDSC.MEC;
    if (FDSC.DSN)
        *out++ = FDSN;
    if (FDSC.PSN)
        *out++ = FPSN;
    if (FDSC.MEL)
        *out++ = static_cast<std::uint8_t>(FMED.size());
    if (!FMED.empty())
        std::memcpy(out, FMED.data(), FMED.size());
}

std::unique_ptr<TUECPMessage> TUECPMessage::Clone() const
{
    // A direct copy equals the saved-and-parsed form for every element that can be written, and
    // also keeps an over-long element whole instead of turning it into the invalid one.
    return std::make_unique<TUECPMessage>(*this);
}

bool TUECPMessage::operator==(const TUECPMessage &AOther) const
{
    return FDSC.MEC == AOther.FDSC.MEC && FDSN == AOther.FDSN && FPSN == AOther.FPSN && FMED == AOther.FMED;
}

std::string TUECPMessage::DataString(std::size_t AFrom, std::size_t AMax) const
{
    if (AFrom >= FMED.size())
        return {};
    const std::size_t n = std::min(AMax, FMED.size() - AFrom);
    return std::string(reinterpret_cast<const char *>(FMED.data() + AFrom), n);
}

std::uint16_t TUECPMessage::PI() const
{
    if (FDSC.MEC != UECP_MEC_PI)
        return 0;
    return static_cast<std::uint16_t>((DataByte(0) << 8) | DataByte(1));
}

std::string TUECPMessage::PS() const
{
    return FDSC.MEC == UECP_MEC_PS ? DataString(0, 8) : std::string();
}

bool TUECPMessage::TA() const
{
    return FDSC.MEC == UECP_MEC_TA_TP && (DataByte(0) & 0x01);
}

bool TUECPMessage::TP() const
{
    return FDSC.MEC == UECP_MEC_TA_TP && (DataByte(0) & 0x02);
}

bool TUECPMessage::DI(int AIndex) const
{
    if (FDSC.MEC != UECP_MEC_DI_PTYI || AIndex < 0 || AIndex > 3)
        return false;
    return (DataByte(0) >> AIndex) & 0x01;
}

std::uint8_t TUECPMessage::MS() const
{
    return FDSC.MEC == UECP_MEC_MS ? DataByte(0) : 0;
}

std::uint8_t TUECPMessage::PTY() const
{
    return FDSC.MEC == UECP_MEC_PTY ? DataByte(0) : 0;
}

std::uint8_t TUECPMessage::RDSOnOff() const
{
    return FDSC.MEC == UECP_MEC_RDS_ONOFF ? DataByte(0) : 0;
}

std::uint8_t TUECPMessage::CCT() const
{
    return FDSC.MEC == UECP_MEC_CCT ? DataByte(0) : 0;
}

std::uint8_t TUECPMessage::RTBufferControl() const
{
    return FDSC.MEC == UECP_MEC_RT ? DataByte(0) : 0;
}

std::string TUECPMessage::RTText() const
{
    return FDSC.MEC == UECP_MEC_RT ? DataString(1, UECP_RT_MAX_TEXT) : std::string();
}

std::uint8_t TUECPMessage::AckCode() const
{
    return FDSC.MEC == UECP_MEC_ACK ? DataByte(0) : 0;
}

std::uint8_t TUECPMessage::AccessMEC() const
{
    return FDSC.MEC == UECP_MEC_ACCESS_RIGHT ? DataByte(0) : 0;
}

bool TUECPMessage::AccessEnabled() const
{
    return FDSC.MEC == UECP_MEC_ACCESS_RIGHT && (DataByte(2) & 0x01);
}

std::string TUECPMessage::PTYN() const
{
    return FDSC.MEC == UECP_MEC_PTYN ? DataString(0, 8) : std::string();
}

std::string TUECPMessage::MakerCode()
{
    if (FDSC.MEC != UECP_MEC_MANUFACTURER)
        return {};
    if (FMED.size() < 2)
        FMED.resize(2, 0);
    return DataString(0, 2);
}

bool TUECPMessage::IsNBCommand() const
{
    return FDSC.MEC == UECP_MEC_MANUFACTURER && FMED.size() >= UECP_MSC_HEADER_SIZE && FMED[0] == UECP_MAKER_CODE_0 &&
           FMED[1] == UECP_MAKER_CODE_1;
}

int TUECPMessage::SubCommand() const
{
    return IsNBCommand() ? FMED[2] : -1;
}

// --- builders ---

namespace {
TUECPMessagePtr MakeWith(std::uint8_t AMEC, const std::uint8_t *AData, std::size_t ASize)
{
    auto msg = std::make_unique<TUECPMessage>(AMEC);
    msg->CustomData(AData, ASize);
    return msg;
}

TUECPMessagePtr MakeByte(std::uint8_t AMEC, std::uint8_t AValue)
{
    return MakeWith(AMEC, &AValue, 1);
}

TUECPMessagePtr MakeText8(std::uint8_t AMEC, const std::string &AText)
{
    std::uint8_t buf[8];
    std::memset(buf, ' ', sizeof buf);
    std::memcpy(buf, AText.data(), std::min(AText.size(), sizeof buf));
    return MakeWith(AMEC, buf, sizeof buf);
}
} // namespace

TUECPMessagePtr UECPMakePI(int API)
{
    if (API < 1 || API > 0xFFFF)
        return nullptr;
    const std::uint8_t d[2] = {static_cast<std::uint8_t>(API >> 8), static_cast<std::uint8_t>(API & 0xFF)};
    return MakeWith(UECP_MEC_PI, d, 2);
}

TUECPMessagePtr UECPMakePS(const std::string &APS)
{
    return MakeText8(UECP_MEC_PS, APS);
}

TUECPMessagePtr UECPMakePTYN(const std::string &APTYN)
{
    return MakeText8(UECP_MEC_PTYN, APTYN);
}

TUECPMessagePtr UECPMakeTATP(bool ATA, bool ATP)
{
    return MakeByte(UECP_MEC_TA_TP, static_cast<std::uint8_t>((ATP ? 1 : 0) << 1 | (ATA ? 1 : 0)));
}

TUECPMessagePtr UECPMakeDI(int AMS, int AAH, int ACO, int ADS)
{
    const std::uint8_t v = static_cast<std::uint8_t>((AMS > 0 ? 0x01 : 0) | (AAH > 0 ? 0x02 : 0) |
                                                     (ACO > 0 ? 0x04 : 0) | (ADS > 0 ? 0x08 : 0));
    return MakeByte(UECP_MEC_DI_PTYI, v);
}

TUECPMessagePtr UECPMakeMS(std::uint8_t AMS)
{
    return MakeByte(UECP_MEC_MS, AMS);
}

TUECPMessagePtr UECPMakePTY(std::uint8_t APTY)
{
    return MakeByte(UECP_MEC_PTY, APTY);
}

TUECPMessagePtr UECPMakeRT(const std::uint8_t *ARadioText)
{
    if (ARadioText == nullptr)
        return UECPMakeEmptyRT();
    return MakeWith(UECP_MEC_RT, ARadioText, UECP_RADIO_TEXT_SIZE);
}

TUECPMessagePtr UECPMakeEmptyRT()
{
    return MakeByte(UECP_MEC_RT, 0);
}

TUECPMessagePtr UECPMakeCCT(std::uint8_t ATable)
{
    return MakeByte(UECP_MEC_CCT, ATable);
}

TUECPMessagePtr UECPMakeCommMode()
{
    return MakeByte(UECP_MEC_COMM_MODE, UECP_COMM_MODE_BIDIR_SPONTANEOUS);
}

TUECPMessagePtr UECPMakeRequest(std::uint8_t AMEC, const TByteDynArray &AParams)
{
    TByteDynArray d;
    d.reserve(1 + AParams.size());
    d.push_back(AMEC);
    d.insert(d.end(), AParams.begin(), AParams.end());
    return MakeWith(UECP_MEC_REQUEST, d.data(), d.size());
}

TUECPMessagePtr UECPMakeNB(std::uint8_t ASubCommand, const TByteDynArray &AParams)
{
    TByteDynArray d(UECP_MSC_HEADER_SIZE + AParams.size());
    d[0] = UECP_MAKER_CODE_0;
    d[1] = UECP_MAKER_CODE_1;
    d[2] = ASubCommand;
    if (!AParams.empty())
        std::memcpy(d.data() + UECP_MSC_HEADER_SIZE, AParams.data(), AParams.size());
    return MakeWith(UECP_MEC_MANUFACTURER, d.data(), d.size());
}

TUECPMessagePtr UECPMakeNBRead(std::uint8_t ASubCommand)
{
    if (ASubCommand == UECP_SUB_READ_DPS)
        return UECPMakeNB(ASubCommand, {0, 0});
    return UECPMakeNB(ASubCommand);
}

TUECPMessagePtr UECPMakeDPSWrite(std::uint8_t AOn, std::uint8_t AParse, const std::string &AText)
{
    TByteDynArray p(4 + AText.size());
    p[2] = AOn;
    p[3] = AParse;
    if (!AText.empty())
        std::memcpy(p.data() + 4, AText.data(), AText.size());
    return UECPMakeNB(UECP_SUB_WRITE_DPS, p);
}

// --- manufacturer answers ---

bool UECPNBValue(const TUECPMessage &AMsg, std::uint8_t ASubCommand, const std::uint8_t *&AValue,
                 std::size_t &AValueSize)
{
    if (AMsg.SubCommand() != ASubCommand)
        return false;
    const TByteDynArray &d = AMsg.Data();
    AValue = d.data() + UECP_MSC_HEADER_SIZE;
    AValueSize = d.size() - UECP_MSC_HEADER_SIZE;
    return true;
}

bool UECPReadDPS(const TUECPMessage &AMsg, TUECPDPSInfo &AInfo)
{
    const std::uint8_t *v = nullptr;
    std::size_t n = 0;
    if (!UECPNBValue(AMsg, UECP_SUB_READ_DPS, v, n) || n < 4)
        return false;
    AInfo.DSN = v[0];
    AInfo.PSN = v[1];
    AInfo.On = v[2];
    AInfo.Parse = v[3];
    AInfo.Text.assign(reinterpret_cast<const char *>(v + 4), std::min(n - 4, UECP_DPS_MAX_TEXT));
    return true;
}

bool UECPReadCaps(const TUECPMessage &AMsg, UECP_SUB_CAPS_INFO &ACaps)
{
    const std::uint8_t *v = nullptr;
    std::size_t n = 0;
    return UECPNBValue(AMsg, UECP_SUB_READ_CAPS, v, n) && ACaps.LoadWire(v, n);
}

bool UECPReadText(const TUECPMessage &AMsg, std::uint8_t ASubCommand, std::string &AText)
{
    const std::uint8_t *v = nullptr;
    std::size_t n = 0;
    if (!UECPNBValue(AMsg, ASubCommand, v, n))
        return false;
    AText.assign(reinterpret_cast<const char *>(v), n);
    return true;
}

bool UECPReadMAC(const TUECPMessage &AMsg, std::uint8_t (&AMAC)[UECP_MAC_SIZE])
{
    const std::uint8_t *v = nullptr;
    std::size_t n = 0;
    if (!UECPNBValue(AMsg, UECP_SUB_READ_MAC, v, n) || n < UECP_MAC_SIZE)
        return false;
    std::memcpy(AMAC, v, UECP_MAC_SIZE);
    return true;
}

bool UECPReadPorts(const TUECPMessage &AMsg, std::uint8_t &ACurrent, std::vector<TUECPPortEntry> &APorts)
{
    const std::uint8_t *v = nullptr;
    std::size_t n = 0;
    if (!UECPNBValue(AMsg, UECP_SUB_READ_PORTS, v, n) || n < 1)
        return false;
    ACurrent = v[0];
    APorts.clear();
    for (std::size_t i = 1; i + 1 < n; i += 2)
        APorts.push_back({v[i], v[i + 1]});
    return true;
}

bool UECPReadRTAnswer(const TUECPMessage &AMsg, std::uint8_t &ABufferControl, std::string &AText)
{
    if (AMsg.MEC() != UECP_MEC_RT || AMsg.Data().empty())
        return false;
    ABufferControl = AMsg.RTBufferControl() & 0x1F;
    AText = AMsg.RTText();
    return true;
}
