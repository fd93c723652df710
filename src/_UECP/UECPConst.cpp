#include "_UECP/UECPConst.h"

namespace {
// Field order of the record; the two 16-bit fields differ only in byte order between forms.
void LoadCaps(UECP_SUB_CAPS_INFO &C, const std::uint8_t *D, bool AHighFirst)
{
    auto word = [&](std::size_t at) -> std::uint16_t {
        return AHighFirst ? static_cast<std::uint16_t>((D[at] << 8) | D[at + 1])
                          : static_cast<std::uint16_t>((D[at + 1] << 8) | D[at]);
    };
    C.RT = D[0];
    C.AF = word(1);
    C.AFEON = word(3);
    C.GSQC = D[5];
    C.SiteAdr = D[6];
    C.EncAdr = D[7];
    C.VCSQC = D[8];
    C.ODARPSQC = D[9];
    C.ODA3ASQC = D[10];
    C.MaxODA = D[11];
    C.MaxPSN = D[12];
    C.MaxDSN = D[13];
}

std::array<std::uint8_t, UECP_SUB_CAPS_INFO::RECORD_SIZE> SaveCaps(const UECP_SUB_CAPS_INFO &C, bool AHighFirst)
{
    std::array<std::uint8_t, UECP_SUB_CAPS_INFO::RECORD_SIZE> D{};
    auto word = [&](std::size_t at, std::uint16_t v) {
        const auto hi = static_cast<std::uint8_t>(v >> 8);
        const auto lo = static_cast<std::uint8_t>(v & 0xFF);
        D[at] = AHighFirst ? hi : lo;
        D[at + 1] = AHighFirst ? lo : hi;
    };
    D[0] = C.RT;
    word(1, C.AF);
    word(3, C.AFEON);
    D[5] = C.GSQC;
    D[6] = C.SiteAdr;
    D[7] = C.EncAdr;
    D[8] = C.VCSQC;
    D[9] = C.ODARPSQC;
    D[10] = C.ODA3ASQC;
    D[11] = C.MaxODA;
    D[12] = C.MaxPSN;
    D[13] = C.MaxDSN;
    return D;
}
} // namespace

bool UECP_SUB_CAPS_INFO::LoadWire(const std::uint8_t *AData, std::size_t ASize)
{
    if (AData == nullptr || ASize < RECORD_SIZE)
        return false;
    LoadCaps(*this, AData, true);
    return true;
}

bool UECP_SUB_CAPS_INFO::LoadStored(const std::uint8_t *AData, std::size_t ASize)
{
    if (AData == nullptr || ASize < RECORD_SIZE)
        return false;
    LoadCaps(*this, AData, false);
    return true;
}

std::array<std::uint8_t, UECP_SUB_CAPS_INFO::RECORD_SIZE> UECP_SUB_CAPS_INFO::SaveWire() const
{
    return SaveCaps(*this, true);
}

std::array<std::uint8_t, UECP_SUB_CAPS_INFO::RECORD_SIZE> UECP_SUB_CAPS_INFO::SaveStored() const
{
    return SaveCaps(*this, false);
}

const char *PortTypeName(std::uint8_t APortType)
{
    switch (APortType) {
    case ptRS232:
        return "RS-232";
    case ptUSB:
        return "USB";
    case ptTCPIP:
        return "TCP/IP";
    case ptUDP:
        return "UDP";
    default:
        return "";
    }
}
