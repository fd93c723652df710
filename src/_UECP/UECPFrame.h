#pragma once

// A UECP frame: address, sequence counter, message elements, CRC; byte stuffing of everything
// between the start and stop bytes (which the stream automaton adds and removes).

#include "_UECP/UECPMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TUECPFrame
{
public:
    // LoadFrom results.
    enum : int
    {
        LOAD_OK = 0,
        LOAD_CRC_MISMATCH = 1,
        LOAD_TOO_SHORT = 2,
    };

    TUECPFrame() = default;
    TUECPFrame(const TUECPFrame &) = delete;
    TUECPFrame &operator=(const TUECPFrame &) = delete;

    // Frees every element; address, SQC and CRC stay.
    void Clear() { FMSG.clear(); }

    // Takes ownership of an element and returns it; an element with MEC 0 is refused (returns null
    // and AMessage still holds it).
    TUECPMessage *AddMessage(std::unique_ptr<TUECPMessage> &&AMessage);
    // Parses one element from raw bytes and appends it when valid; null otherwise.
    TUECPMessage *AddMessage(const std::uint8_t *AMessageBuf, std::size_t ALength);
    TUECPMessage *AddMessage(const TByteDynArray &AMessageBuf);

    // The stuffed frame without STA and STP (Buf is replaced); stores the CRC.
    void GetFrame(TByteDynArray &Buf);
    // Replaces the contents with a received frame (no STA/STP, still stuffed).
    // LOAD_OK, LOAD_CRC_MISMATCH (elements read so far stay attached) or LOAD_TOO_SHORT.
    int LoadFrom(const std::uint8_t *FrameBuf, std::size_t BufLen);
    int LoadFrom(const TByteDynArray &FrameBuf) { return LoadFrom(FrameBuf.data(), FrameBuf.size()); }

    // CRC-16/GENIBUS: polynomial 0x1021, initial 0xFFFF, not reflected, final complement.
    static std::uint16_t GetCRC(const std::uint8_t *Buf, std::size_t L);
    // Byte stuffing: 0xFD -> FD 00, 0xFE -> FD 01, 0xFF -> FD 02 (appended to AOut).
    static void Stuff(const std::uint8_t *AIn, std::size_t ASize, TByteDynArray &AOut);
    // Removes the stuffing into AOut (replaced). False when the input ends with an escape byte,
    // which is then dropped.
    static bool Unstuff(const std::uint8_t *AIn, std::size_t ASize, TByteDynArray &AOut);

    std::uint8_t STA() const { return FSTA; }
    std::uint8_t STP() const { return FSTP; }
    std::uint16_t Address() const { return FADD; }
    void SetAddress(std::uint16_t AValue) { FADD = AValue; }
    // Upper 10 bits of the address.
    std::uint16_t SiteAddress() const { return static_cast<std::uint16_t>(FADD >> 6); }
    void SetSiteAddress(std::uint16_t AValue);
    // Lower 6 bits of the address.
    std::uint8_t EncoderAddress() const { return static_cast<std::uint8_t>(FADD & 0x3F); }
    void SetEncoderAddress(std::uint8_t AValue);
    std::uint8_t Sequence() const { return FSQC; }
    void SetSequence(std::uint8_t AValue) { FSQC = AValue; }
    std::uint8_t MFL() const { return FMFL; }
    std::uint16_t CRC() const { return FCRC; }
    int Count() const { return static_cast<int>(FMSG.size()); }
    TUECPMessage *Items(int AIndex) const;
    // 6 plus the Size of every element.
    int Size() const;

private:
    std::uint8_t FSTA = 0xFE;
    std::uint16_t FADD = 0;
    std::uint8_t FSQC = 0;
    std::uint8_t FMFL = 0;
    std::vector<std::unique_ptr<TUECPMessage>> FMSG;
    std::uint16_t FCRC = 0;
    std::uint8_t FSTP = 0xFF;
    // Scratch buffers reused across calls so a busy link does not allocate per frame.
    TByteDynArray FScratch;
};
