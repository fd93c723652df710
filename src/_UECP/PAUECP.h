#pragma once

// UECP stream automaton: cuts the encoder's byte stream into frame packets (the bytes between
// 0xFE and 0xFF, still stuffed, as TUECPFrame::LoadFrom takes them) and wraps outgoing frames.

#include "_conn/CustomAutomata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum TUECPInnerState
{
    uecpisStart, // outside a frame
    uecpisData,  // never entered
    uecpisStop,  // inside a frame, waiting for the stop byte
};

class TpaUECP : public TCustomAutomata
{
public:
    static constexpr std::size_t DATA_STEP = 1024;
    // Largest frame collected: a 255-byte message field with header, CRC and worst-case stuffing
    // is about 522 bytes. A longer run is dropped and the parser waits for the next 0xFE.
    static constexpr std::size_t MAX_FRAME_DATA = 4096;
    static constexpr std::uint32_t VERSION = 0x106;

    TpaUECP();

    TPack *NewPacket() override;
    void Reset() override;
    void ProcessByte(std::uint8_t AByte) override;
    std::string GetName() const override;
    std::uint32_t GetVer() const override;
    using TCustomAutomata::FormatCommand;
    // 0xFE, the command bytes, 0xFF.
    void FormatCommand(const std::uint8_t *ACommand, std::size_t ACommandSize,
                       std::vector<std::uint8_t> &NewCommand) override;

    TUECPInnerState InnerState() const { return FInnerState; }
    std::size_t DataPos() const { return FDataPos; }
    // Frames dropped because they outgrew MAX_FRAME_DATA.
    std::size_t OverflowCount() const { return FOverflows; }

private:
    TUECPInnerState FInnerState = uecpisStart;
    std::vector<std::uint8_t> FData;
    std::size_t FDataPos = 0;
    std::size_t FOverflows = 0;
};
