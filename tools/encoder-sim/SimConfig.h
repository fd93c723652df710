#pragma once

// Configuration of the simulated encoders: identity, values on air, fault knobs, and the listener
// settings. The same option names serve the command line ("--serial X") and the config file
// ("serial = X"), so a test can write either.

#include "_UECP/UECPConst.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace encsim {

// One radio text as the encoder holds it: buffer control byte and up to 64 text bytes.
struct TSimRadioText
{
    std::uint8_t BufferControl = 0;
    std::string Text;
    bool operator==(const TSimRadioText &) const = default;
};

// The values the encoder puts on air; set commands change them, requests read them.
struct TSimOnAir
{
    std::uint16_t PI = 0xC201;
    std::string PS = "SIMULATE"; // always 8 bytes once stored
    std::uint8_t TATP = 0x02;    // bit 0 TA, bit 1 TP
    std::uint8_t DI = 0x01;      // bit 0 MS, 1 AH, 2 CO, 3 DS
    std::uint8_t MS = 1;
    std::uint8_t PTY = 10;
    std::string PTYN = "SIMPTYN ";
    std::uint8_t CCT = 0;
    bool RDSOn = true;
    std::uint8_t CommMode = UECP_COMM_MODE_BIDIR_SPONTANEOUS;
    std::vector<TSimRadioText> RT;
    std::uint8_t DPSDSN = 0;
    std::uint8_t DPSPSN = 0;
    std::uint8_t DPSOn = 0;
    std::uint8_t DPSParse = 0;
    std::string DPS;
    std::vector<std::uint8_t> GroupSeq{0, 4, 20}; // 0A, 2A, 10A
    bool operator==(const TSimOnAir &) const = default;
};

struct TSimPort
{
    std::uint8_t Number = 0;
    std::uint8_t Type = ptTCPIP;
    bool operator==(const TSimPort &) const = default;
};

// What the encoder tells about itself.
struct TSimIdentity
{
    std::string Serial = "SIM000001";
    std::string SiteName = "Simulated encoder {i}";
    std::string EncoderType = "QS-SIM";
    std::string Firmware = "1.0.0";
    std::string Hardware = "A1";
    std::array<std::uint8_t, UECP_MAC_SIZE> MAC{0x02, 0x51, 0x53, 0x00, 0x00, 0x01};
    UECP_SUB_CAPS_INFO Caps = DefaultCaps();
    std::vector<TSimPort> Ports{{1, ptRS232}, {2, ptTCPIP}};
    std::uint8_t CurrentPort = 2; // position in Ports, counted from 1
    // Element codes listed in the access rights of every port, all enabled unless denied.
    std::vector<std::uint8_t> AccessMECs{0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x0A, 0x16,
                                         0x17, 0x18, 0x1E, 0x2C, 0x2D, 0x2F, 0x3A, 0x3E};
    // After the last radio text: true answers acknowledgement code 6, false an RT element
    // without data.
    bool RTEndAck6 = false;

    static UECP_SUB_CAPS_INFO DefaultCaps();
    bool operator==(const TSimIdentity &) const = default;
};

// Key of a refusal: an element code, or a manufacturer sub-command (element 0x2D with Sub set).
struct TSimRefuseKey
{
    std::uint8_t MEC = 0;
    int Sub = -1; // -1: every element with this MEC
    auto operator<=>(const TSimRefuseKey &) const = default;
};

// Fault injection of one encoder. "After N" counts answered frames per connection: the first N
// frames are answered normally, the fault hits from frame N+1 on. -1 switches a fault off.
struct TSimFaults
{
    std::map<TSimRefuseKey, std::uint8_t> Refuse; // refused with this acknowledgement code
    bool RDSOff = false;                          // RDS On/Off request answers 0
    std::set<std::uint8_t> DenyAccess;            // listed as not enabled in the access rights
    int TimeoutAfter = -1;                        // frames are read and recorded, never answered
    int BadCRCAfter = -1;                         // answers carry a wrong CRC
    int ShortAfter = -1;                          // answers are a frame shorter than 6 bytes
    int CloseAfter = -1;                          // connection closed once N answers went out
    int RestartAfter = -1; // once, at a link's frame N+1: every link ends, power-on values on air
    bool RefuseConnections = false;               // connects are refused (nothing listens)
    int DelayMs = 0;                              // every answer waits this long
    bool operator==(const TSimFaults &) const = default;
};

// One simulated encoder: its settings as given (placeholders resolved per encoder).
struct TSimEncoderConfig
{
    TSimIdentity Identity;
    TSimOnAir OnAir;
    TSimFaults Faults;
};

// Which encoders a fault option concerns: "all", "N" or "N-M" (indexes from 0).
struct TSimSelector
{
    int First = 0;
    int Last = -1; // -1: to the end
    bool Matches(int AIndex) const { return AIndex >= First && (Last < 0 || AIndex <= Last); }
};

struct TSimConfig
{
    std::string BindAddress = "127.0.0.1";
    int BasePort = 7000; // 0: every encoder listens on a free port of the system's choice
    int Count = 1;
    std::string RecordPath; // "-" is stdout; empty: no JSON lines
    std::string PortsFile;  // the ports in use, one per line, written once listening
    std::string StateFile;  // on-air state dump target ("-" or empty: stderr)
    bool StateAtExit = false;
    bool Quiet = false;

    // Template of every encoder; Serial, SiteName and MAC are made per encoder (see MakeEncoder).
    TSimEncoderConfig Base;
    struct TFaultOption
    {
        TSimSelector Which;
        std::string Name;
        std::string Value; // without the selector
    };
    // Fault options in the order given.
    std::vector<TFaultOption> FaultOptions;

    // The settings of encoder AIndex listening on APort.
    TSimEncoderConfig MakeEncoder(int AIndex, int APort) const;
};

// Parses the command line; ConfigError() tells why it failed. "--help" sets WantHelp.
class TSimOptions
{
public:
    bool Parse(int argc, const char *const *argv, TSimConfig &AConfig);
    // One "name = value" option (as in the config file); false with ConfigError() on failure.
    bool Apply(const std::string &AName, const std::string &AValue, TSimConfig &AConfig);
    bool LoadFile(const std::string &APath, TSimConfig &AConfig);

    bool WantHelp() const { return FWantHelp; }
    // True for every option name Apply understands (without "--").
    static bool IsKnown(const std::string &AName);
    const std::string &ConfigError() const { return FError; }

    static std::string HelpText();

private:
    bool Fail(std::string AText);
    bool FWantHelp = false;
    std::string FError;
};

// Applies one fault option (name and "value" without the selector) to a fault set.
bool ApplyFaultOption(const std::string &AName, const std::string &AValue, TSimFaults &AFaults, std::string &AError);

// The fault options in force, as given ("close-after 0:3, rds-off all"); empty when none.
std::string DescribeFaults(const TSimConfig &AConfig);

// Helpers shared with the tests and the recorder.
std::optional<long> ParseInt(const std::string &AText); // decimal or 0x hexadecimal
// "0A,2A,10A" or plain codes "0,4,20".
std::optional<std::vector<std::uint8_t>> ParseGroupSequence(const std::string &AText);
// Serial with its trailing number advanced by AIndex, keeping the width ("SIM000001" + 2 = "SIM000003").
std::string SerialForIndex(const std::string &ABase, int AIndex);
std::string HexBytes(const std::uint8_t *AData, std::size_t ASize);

} // namespace encsim
