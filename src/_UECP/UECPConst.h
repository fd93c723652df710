#pragma once

// UECP (EBU SPB 490) constants: message element codes, the element descriptor catalogue that drives
// both building and parsing, the "NB" manufacturer sub-commands and their record layouts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One element descriptor: which optional fields the element carries and how much data.
struct UECP_DESCR
{
    std::uint8_t MEC; // message element code
    std::uint8_t DSN; // 1 = a data set number byte follows the MEC
    std::uint8_t PSN; // 1 = a programme service number byte follows (after the DSN)
    std::uint8_t MEL; // 1 = variable length: a length byte precedes the data
    std::uint8_t MED; // number of data bytes when MEL is 0
    const char *NAME;
};

// Message element codes of the catalogue.
enum : std::uint8_t
{
    UECP_MEC_INVALID = 0x00,
    UECP_MEC_PI = 0x01,
    UECP_MEC_PS = 0x02,
    UECP_MEC_TA_TP = 0x03,
    UECP_MEC_DI_PTYI = 0x04,
    UECP_MEC_MS = 0x05,
    UECP_MEC_PIN = 0x06,
    UECP_MEC_PTY = 0x07,
    UECP_MEC_PAGING_NUM10 = 0x08,
    UECP_MEC_RTC_CORRECTION = 0x09,
    UECP_MEC_RT = 0x0A,
    UECP_MEC_PSN_ENABLE = 0x0B,
    UECP_MEC_PAGING_NO_MSG = 0x0C,
    UECP_MEC_RTC = 0x0D,
    UECP_MEC_RDS_LEVEL = 0x0E,
    UECP_MEC_INT_PAGING_FUNC = 0x10,
    UECP_MEC_INT_PAGING_NUM15 = 0x11,
    UECP_MEC_TN_GROUP = 0x12,
    UECP_MEC_AF = 0x13,
    UECP_MEC_EON_AF = 0x14,
    UECP_MEC_EON_TA = 0x15,
    UECP_MEC_GROUP_SEQUENCE = 0x16,
    UECP_MEC_REQUEST = 0x17,
    UECP_MEC_ACK = 0x18,
    UECP_MEC_CT_ONOFF = 0x19,
    UECP_MEC_SLOW_LABELING = 0x1A,
    UECP_MEC_PAGING_ALPHA = 0x1B,
    UECP_MEC_DATA_SET_SELECT = 0x1C,
    UECP_MEC_REF_INPUT_SELECT = 0x1D,
    UECP_MEC_RDS_ONOFF = 0x1E,
    UECP_MEC_PAGING_NUM18 = 0x20,
    UECP_MEC_RDS_PHASE = 0x22,
    UECP_MEC_SITE_ADDRESS = 0x23,
    UECP_MEC_FREE_FORMAT = 0x24,
    UECP_MEC_IH = 0x25,
    UECP_MEC_TDC = 0x26,
    UECP_MEC_ENCODER_ADDRESS = 0x27,
    UECP_MEC_MAKE_PSN_LIST = 0x28,
    UECP_MEC_GROUP_VARIANT_SEQ = 0x29,
    UECP_MEC_TA_CONTROL = 0x2A,
    UECP_MEC_EWS = 0x2B,
    UECP_MEC_COMM_MODE = 0x2C,
    UECP_MEC_MANUFACTURER = 0x2D,
    UECP_MEC_LINKAGE = 0x2E,
    UECP_MEC_CCT = 0x2F,
    UECP_MEC_TMC = 0x30,
    UECP_MEC_EPP_TX_INFO = 0x31,
    UECP_MEC_EPP_CALL = 0x32,
    UECP_MEC_EPP_ALPHA = 0x33,
    UECP_MEC_EPP_NUMERIC = 0x34,
    UECP_MEC_EPP_FUNCTIONS = 0x35,
    UECP_MEC_EXT_GROUP_SEQUENCE = 0x38,
    UECP_MEC_ACCESS_RIGHT = 0x3A,
    UECP_MEC_PORT_MODE = 0x3B,
    UECP_MEC_PORT_SPEED = 0x3C,
    UECP_MEC_PORT_TIMEOUT = 0x3D,
    UECP_MEC_PTYN = 0x3E,
    UECP_MEC_EON_ENABLE = 0x3F,
    UECP_MEC_ODA_CONFIG = 0x40,
    UECP_MEC_ODA_ID_GROUP_SEQ = 0x41,
    UECP_MEC_ODA_FREE_FORMAT = 0x42,
    UECP_MEC_ODA_PRIORITY_SEQ = 0x43,
    UECP_MEC_ODA_BURST = 0x44,
    UECP_MEC_ODA_SPINNING_WHEEL = 0x45,
    UECP_MEC_ODA_DATA = 0x46,
    UECP_MEC_ODA_DATA_ACCESS = 0x47,
    UECP_MEC_DAB_DL_COMMAND = 0x48,
    UECP_MEC_DAB_DL_MESSAGE = 0xAA,
    UECP_MEC_DVBS_RASS = 0xDA,
};

inline constexpr std::size_t UECP_DESCR_COUNT = 69;

// The catalogue; entry 0 is the invalid descriptor that every unknown MEC maps to.
inline constexpr std::array<UECP_DESCR, UECP_DESCR_COUNT> UECP_DESCR_TABLE = {{
    {0x00, 0, 0, 0, 0, "Invalid"},
    {0x01, 1, 1, 0, 2, "PI"},
    {0x02, 1, 1, 0, 8, "PS"},
    {0x03, 1, 1, 0, 1, "TA/TP"},
    {0x04, 1, 1, 0, 1, "DI/PTYI"},
    {0x05, 1, 1, 0, 1, "MS"},
    {0x06, 1, 1, 0, 2, "PIN"},
    {0x07, 1, 1, 0, 1, "PTY"},
    {0x08, 0, 0, 0, 8, "Paging call with numeric message (10 digits)"},
    {0x09, 0, 0, 0, 2, "Real time clock correction"},
    {0x0A, 1, 1, 1, 0, "RT"},
    {0x0B, 1, 0, 1, 0, "PSN enable/disable"},
    {0x0C, 0, 0, 0, 3, "Paging call without message"},
    {0x0D, 0, 0, 0, 8, "Real time clock"},
    {0x0E, 0, 0, 0, 2, "RDS level"},
    {0x10, 0, 0, 0, 8, "International paging with functions message"},
    {0x11, 0, 0, 0, 12, "International paging call with numeric message (15 digits)"},
    {0x12, 1, 0, 0, 1, "Transmitter network group designation"},
    {0x13, 1, 1, 1, 0, "AF"},
    {0x14, 1, 1, 1, 0, "EON - AF"},
    {0x15, 0, 0, 0, 2, "EON - TA control"},
    {0x16, 1, 0, 1, 0, "Group sequence"},
    {0x17, 0, 0, 1, 0, "Request message"},
    {0x18, 0, 0, 0, 2, "Message acknowledgment"},
    {0x19, 0, 0, 0, 1, "CT On/Off"},
    {0x1A, 1, 0, 0, 2, "Slow labeling codes"},
    {0x1B, 0, 0, 1, 0, "Paging call with alphanumeric message (80 characters)"},
    {0x1C, 0, 0, 0, 1, "Data set select"},
    {0x1D, 0, 0, 0, 1, "Reference input select"},
    {0x1E, 0, 0, 0, 1, "RDS On/Off"},
    {0x20, 0, 0, 0, 12, "Paging call with numeric message (18 digits)"},
    {0x22, 0, 0, 0, 2, "RDS phase"},
    {0x23, 0, 0, 0, 3, "Site address"},
    {0x24, 0, 0, 0, 6, "Free-format group"},
    {0x25, 0, 0, 0, 6, "IH"},
    {0x26, 0, 0, 1, 0, "TDC"},
    {0x27, 0, 0, 0, 2, "Encoder address"},
    {0x28, 1, 0, 1, 0, "Make PSN list"},
    {0x29, 1, 0, 1, 0, "Group variant code sequence"},
    {0x2A, 0, 0, 0, 2, "TA control"},
    {0x2B, 0, 0, 0, 5, "EWS"},
    {0x2C, 0, 0, 0, 1, "Communication mode"},
    {0x2D, 0, 0, 1, 0, "Manufacturer / Transmission operator specific command"},
    {0x2E, 1, 1, 0, 2, "Linkage information"},
    {0x2F, 0, 0, 0, 1, "PS Character Code Table Selection"},
    {0x30, 0, 0, 1, 0, "TMC"},
    {0x31, 1, 0, 0, 5, "EPP transmitter information"},
    {0x32, 0, 0, 0, 4, "EPP call without additional message"},
    {0x33, 0, 0, 1, 0, "EPP national and international call with alphanumeric message"},
    {0x34, 0, 0, 1, 0, "EPP national and international call with variable length numeric message"},
    {0x35, 0, 0, 1, 0, "EPP national and international call with variable length functions message"},
    {0x38, 1, 0, 1, 0, "Extended Group Sequence"},
    {0x3A, 0, 0, 0, 3, "Encoder access right"},
    {0x3B, 0, 0, 0, 2, "Communications Port Configuration - Mode"},
    {0x3C, 0, 0, 0, 2, "Communications Port Configuration - Speed"},
    {0x3D, 0, 0, 0, 2, "Communications Port Configuration - Timeout"},
    {0x3E, 1, 1, 0, 8, "PTYN"},
    {0x3F, 1, 1, 0, 1, "EON elements enable/disable"},
    {0x40, 0, 0, 0, 7, "ODA Configuration and Short Message Command"},
    {0x41, 1, 0, 1, 0, "ODA Identification Group usage sequence"},
    {0x42, 0, 0, 0, 7, "ODA Free-format group (Message bits)"},
    {0x43, 0, 0, 1, 0, "ODA Relative Priority Group Sequence"},
    {0x44, 0, 0, 0, 2, "ODA \"Burst Mode\" Control"},
    {0x45, 0, 0, 0, 4, "ODA \"Spinning Wheel\" timing Control"},
    {0x46, 0, 0, 1, 0, "ODA Data command"},
    {0x47, 0, 0, 0, 4, "ODA Data command access right"},
    {0x48, 0, 0, 1, 0, "DAB: Dynamic Label command"},
    {0xAA, 0, 0, 1, 0, "DAB: Dynamic Label message (DL)"},
    {0xDA, 0, 0, 1, 0, "DVB-S: Rass - Radio screen show"},
}};

namespace uecp_detail {
// MEC -> catalogue index of the first matching descriptor (0 = invalid), built at compile time.
constexpr std::array<std::uint8_t, 256> MakeDescrIndex()
{
    std::array<std::uint8_t, 256> index{};
    for (std::size_t i = UECP_DESCR_COUNT; i-- > 1;)
        index[UECP_DESCR_TABLE[i].MEC] = static_cast<std::uint8_t>(i);
    return index;
}
inline constexpr std::array<std::uint8_t, 256> DESCR_INDEX = MakeDescrIndex();
} // namespace uecp_detail

// The descriptor of AMEC, or the invalid descriptor (entry 0) when the code is not catalogued.
constexpr const UECP_DESCR &UECPFindDescr(std::uint8_t AMEC)
{
    return UECP_DESCR_TABLE[uecp_detail::DESCR_INDEX[AMEC]];
}

// Frame bytes.
inline constexpr std::uint8_t UECP_STA = 0xFE;
inline constexpr std::uint8_t UECP_STP = 0xFF;
inline constexpr std::uint8_t UECP_ESC = 0xFD;

// Communication mode the system asks for: bi-directional with spontaneous responses.
inline constexpr std::uint8_t UECP_COMM_MODE_BIDIR_SPONTANEOUS = 2;

// Message acknowledgment codes the system tells apart (any other non-zero code is a refusal).
inline constexpr std::uint8_t UECP_ACK_OK = 0;
inline constexpr std::uint8_t UECP_ACK_OUT_OF_RANGE = 6;
inline constexpr const char *UECP_ACK_OK_TEXT = "0 = Message received OK";
inline constexpr const char *UECP_ACK_OUT_OF_RANGE_TEXT = "6 = Parameter out of range";

// Manufacturer-specific element (MEC 0x2D): maker code "NB", sub-command, parameters/value.
inline constexpr std::uint8_t UECP_MAKER_CODE_0 = 0x4E; // 'N'
inline constexpr std::uint8_t UECP_MAKER_CODE_1 = 0x42; // 'B'
inline constexpr std::size_t UECP_MSC_HEADER_SIZE = 3;  // maker code + sub-command

enum : std::uint8_t
{
    UECP_SUB_READ_DPS = 0x00,
    UECP_SUB_WRITE_DPS = 0x01,
    UECP_SUB_READ_CAPS = 0x08,
    UECP_SUB_READ_ENCODER_TYPE = 0x0B,
    UECP_SUB_READ_FIRMWARE = 0x0C,
    UECP_SUB_READ_HARDWARE = 0x0D,
    UECP_SUB_READ_SERIAL = 0x10,
    UECP_SUB_READ_MAC = 0x12,
    UECP_SUB_READ_SITE_NAME = 0x14,
    UECP_SUB_READ_PORTS = 0x16,
};

inline constexpr std::size_t UECP_DPS_MAX_TEXT = 64;
inline constexpr std::size_t UECP_RT_MAX_TEXT = 64;
inline constexpr std::size_t UECP_RADIO_TEXT_SIZE = 65; // buffer control byte + 64 characters
inline constexpr std::size_t UECP_MAC_SIZE = 6;

// Device capabilities. On the wire AF and AFEON are high byte first; in memory and in the stored
// 14-byte form they are low byte first.
struct UECP_SUB_CAPS_INFO
{
    std::uint8_t RT = 0;
    std::uint16_t AF = 0;
    std::uint16_t AFEON = 0;
    std::uint8_t GSQC = 0;
    std::uint8_t SiteAdr = 0;
    std::uint8_t EncAdr = 0;
    std::uint8_t VCSQC = 0;
    std::uint8_t ODARPSQC = 0;
    std::uint8_t ODA3ASQC = 0;
    std::uint8_t MaxODA = 0;
    std::uint8_t MaxPSN = 0;
    std::uint8_t MaxDSN = 0;

    static constexpr std::size_t RECORD_SIZE = 14;

    // ASize must be at least RECORD_SIZE; false (record unchanged) otherwise.
    bool LoadWire(const std::uint8_t *AData, std::size_t ASize);
    bool LoadStored(const std::uint8_t *AData, std::size_t ASize);
    std::array<std::uint8_t, RECORD_SIZE> SaveWire() const;
    std::array<std::uint8_t, RECORD_SIZE> SaveStored() const;

    bool operator==(const UECP_SUB_CAPS_INFO &) const = default;
};

enum TPortType : std::uint8_t
{
    ptRS232,
    ptUSB,
    ptTCPIP,
    ptUDP,
};

// "RS-232", "USB", "TCP/IP", "UDP"; an empty string for a value outside the enumeration.
const char *PortTypeName(std::uint8_t APortType);
