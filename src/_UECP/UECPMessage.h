#pragma once

// One UECP message element: MEC, optional DSN/PSN, optional length byte, data. The descriptor
// catalogue decides which fields exist, for building and for parsing alike.

#include "_UECP/UECPConst.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using TByteDynArray = std::vector<std::uint8_t>;

class TUECPMessage
{
public:
    // Empty element of AMEC (an uncatalogued code gives the invalid element): a fixed-length element
    // gets MED zero bytes, a variable one no data.
    explicit TUECPMessage(std::uint8_t AMEC);
    explicit TUECPMessage(const UECP_DESCR &ADescr);
    // Parses one element at AStart; the array's length is the limit. Never reads outside it.
    TUECPMessage(const TByteDynArray &ABuffer, std::size_t AStart);
    TUECPMessage(const std::uint8_t *ABuffer, std::size_t ABufferSize, std::size_t AStart);

    TUECPMessage(const TUECPMessage &) = default;
    TUECPMessage &operator=(const TUECPMessage &) = default;

    std::uint8_t MEC() const { return FDSC.MEC; }
    const char *Name() const { return FDSC.NAME; }
    const UECP_DESCR &Descr() const { return FDSC; }
    bool IsValid() const { return FDSC.MEC != UECP_MEC_INVALID; }

    std::uint8_t DSN() const { return FDSN; }
    std::uint8_t PSN() const { return FPSN; }
    // Only effective when the element carries the field; otherwise it stays 0.
    void SetDSN(std::uint8_t AValue);
    void SetPSN(std::uint8_t AValue);

    const TByteDynArray &Data() const { return FMED; }
    // Variable element: data becomes a copy. Fixed element: the first MED bytes are copied and the
    // length stays MED (missing bytes of a short source read as 0).
    void SetData(const TByteDynArray &AData) { CustomData(AData.data(), AData.size()); }
    void CustomData(const std::uint8_t *AData, std::size_t ADataSize);

    // Wire length modulo 256, as the frame layer counts it.
    std::uint8_t Size() const { return static_cast<std::uint8_t>(WireLength() & 0xFF); }
    // Wire length in bytes without the modulo; a parser advances by this much.
    std::size_t WireLength() const;

    // Appends the wire form; appends nothing when the element does not fit in Size bytes.
    void SaveTo(TByteDynArray &ABuffer) const;
    std::unique_ptr<TUECPMessage> Clone() const;

    // --- content readers: 0 / false / empty when the element has another MEC ---
    std::uint16_t PI() const;
    std::string PS() const;
    bool TA() const;
    bool TP() const;
    // Bit AIndex (0 "DI MS", 1 "DI AH", 2 "DI CO", 3 "DI DS") of the DI/PTYI byte.
    bool DI(int AIndex) const;
    std::uint8_t MS() const;
    std::uint8_t PTY() const;
    std::uint8_t RDSOnOff() const;
    std::uint8_t CCT() const;
    std::uint8_t RTBufferControl() const;
    std::string RTText() const; // at most 64 characters
    std::uint8_t AckCode() const;
    std::uint8_t AccessMEC() const;
    bool AccessEnabled() const;
    std::string PTYN() const;
    // Maker-code bytes (data bytes 0 and 1). Data shorter than 2 bytes is first extended with zeros.
    std::string MakerCode();
    // A 0x2D element carrying the maker code "NB" and at least a sub-command byte.
    bool IsNBCommand() const;
    // Sub-command byte of an "NB" element, -1 otherwise.
    int SubCommand() const;

    bool operator==(const TUECPMessage &AOther) const;

private:
    void Parse(const std::uint8_t *ABuffer, std::size_t ABufferSize, std::size_t AStart);
    std::uint8_t DataByte(std::size_t AIndex) const { return AIndex < FMED.size() ? FMED[AIndex] : 0; }
    std::string DataString(std::size_t AFrom, std::size_t AMax) const;

    UECP_DESCR FDSC;
    std::uint8_t FDSN = 0;
    std::uint8_t FPSN = 0;
    TByteDynArray FMED;
};

using TUECPMessagePtr = std::unique_ptr<TUECPMessage>;

// --- elements the system sends (DSN and PSN always 0) ---
// PI, high byte first; null when API is outside 1..65535 (such a PI is never sent).
TUECPMessagePtr UECPMakePI(int API);
// 8 characters; a shorter text is padded with spaces, a longer one cut.
TUECPMessagePtr UECPMakePS(const std::string &APS);
TUECPMessagePtr UECPMakePTYN(const std::string &APTYN);
TUECPMessagePtr UECPMakeTATP(bool ATA, bool ATP);
// Each flag counts as set when greater than 0 (undefined values are negative).
TUECPMessagePtr UECPMakeDI(int AMS, int AAH, int ACO, int ADS);
TUECPMessagePtr UECPMakeMS(std::uint8_t AMS);
TUECPMessagePtr UECPMakePTY(std::uint8_t APTY);
// One radio text record: buffer control byte then 64 characters (ARadioText holds 65 bytes).
TUECPMessagePtr UECPMakeRT(const std::uint8_t *ARadioText);
// The empty radio text: one data byte 0.
TUECPMessagePtr UECPMakeEmptyRT();
TUECPMessagePtr UECPMakeCCT(std::uint8_t ATable);
TUECPMessagePtr UECPMakeCommMode();
// Request message: the requested MEC followed by its parameters.
TUECPMessagePtr UECPMakeRequest(std::uint8_t AMEC, const TByteDynArray &AParams = {});
// Manufacturer element: "NB", sub-command, parameters.
TUECPMessagePtr UECPMakeNB(std::uint8_t ASubCommand, const TByteDynArray &AParams = {});
// The read request of a manufacturer sub-command with its fixed parameters (two zero bytes for
// the dynamic PS, none for the others).
TUECPMessagePtr UECPMakeNBRead(std::uint8_t ASubCommand);
// Write the dynamic PS: DSN 0, PSN 0, on, parse mode, then the text.
TUECPMessagePtr UECPMakeDPSWrite(std::uint8_t AOn, std::uint8_t AParse, const std::string &AText);

// --- answers of the manufacturer sub-commands; every reader refuses a non-"NB" element ---
// The value bytes (from byte 3) of an "NB" answer to ASubCommand; false when it is not one.
bool UECPNBValue(const TUECPMessage &AMsg, std::uint8_t ASubCommand, const std::uint8_t *&AValue,
                 std::size_t &AValueSize);

struct TUECPDPSInfo
{
    std::uint8_t DSN = 0;
    std::uint8_t PSN = 0;
    std::uint8_t On = 0;
    std::uint8_t Parse = 0;
    std::string Text; // at most 64 characters
};
// False when the answer is not "NB" dynamic PS or is shorter than its four leading bytes.
bool UECPReadDPS(const TUECPMessage &AMsg, TUECPDPSInfo &AInfo);
// Capabilities converted from the wire byte order; false when shorter than 14 value bytes.
bool UECPReadCaps(const TUECPMessage &AMsg, UECP_SUB_CAPS_INFO &ACaps);
// Text answers (encoder type, firmware, hardware, serial number, site name): the raw value bytes.
bool UECPReadText(const TUECPMessage &AMsg, std::uint8_t ASubCommand, std::string &AText);
// MAC address: 6 bytes; false when fewer arrived.
bool UECPReadMAC(const TUECPMessage &AMsg, std::uint8_t (&AMAC)[UECP_MAC_SIZE]);

struct TUECPPortEntry
{
    std::uint8_t PortNumber = 0;
    std::uint8_t PortType = 0; // a TPortType value as sent
    bool operator==(const TUECPPortEntry &) const = default;
};
// Hardware ports: ACurrent is the 1-based position of the port in use; a trailing odd byte is ignored.
bool UECPReadPorts(const TUECPMessage &AMsg, std::uint8_t &ACurrent, std::vector<TUECPPortEntry> &APorts);

// Radio text answer: buffer control (low 5 bits) and up to 64 characters; false when the answer
// carries no data (no further text) or is not an RT element.
bool UECPReadRTAnswer(const TUECPMessage &AMsg, std::uint8_t &ABufferControl, std::string &AText);
