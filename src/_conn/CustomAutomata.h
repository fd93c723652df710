#pragma once

// Generic byte-stream splitter: a device feeds it every received chunk; a concrete automaton cuts
// the stream into packets and wraps outgoing commands for the wire. Plain C++ so that protocol code,
// tools and fuzzers can use it without Qt. Not thread-safe: one thread at a time (the device thread).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One packet cut from the stream (also the layout of queued device items).
struct TPack
{
    double TimeStamp = 0.0; // local date-time, days since 30 December 1899
    int DataSize = 0;
    std::unique_ptr<std::uint8_t[]> Data; // private copy; null when DataSize is 0
    void *Info = nullptr;
    bool Formatted = false;

    // Replaces the data with a private copy of ASize bytes.
    void Assign(const std::uint8_t *AData, std::size_t ASize);
};

// Current local time as a date-time (days since 30 December 1899, fraction = time of day).
double QsNowDateTime();

// Interface-level checks shared by the automata and whoever accepts one. A mismatch is a programming
// error: the message is written to stderr and the process aborts, in every build type.
[[noreturn]] void QsAssertionFailed(const char *AMessage);
constexpr std::uint8_t AUTOMATA_BASE_VERSION = 6;
inline bool AutomataVersionOk(std::uint32_t AVersion)
{
    return (AVersion & 0xFFu) == AUTOMATA_BASE_VERSION;
}
// Aborts with "Automata Version Differs" unless the lowest byte of AVersion is the base level 6.
void AssertAutomataVersion(std::uint32_t AVersion);

class TCustomAutomata
{
public:
    using TNotifyEvent = std::function<void(TCustomAutomata *Sender)>;
    using TUnknownDataEvent = std::function<void(TCustomAutomata *Sender, const std::uint8_t *AData, int ADataSize)>;

    static constexpr int UNKNOWN_DATA_STEP = 1024;

    TCustomAutomata();
    virtual ~TCustomAutomata();
    TCustomAutomata(const TCustomAutomata &) = delete;
    TCustomAutomata &operator=(const TCustomAutomata &) = delete;

    // --- virtual operations, in slot order ---
    // Appends a new empty packet record (owned by the automaton) and returns it.
    virtual TPack *NewPacket();
    // Resets the parser state (a half-collected packet is dropped).
    virtual void Reset();
    virtual void ProcessByte(std::uint8_t AByte) = 0;
    virtual void AddUnknownByte(std::uint8_t AByte);
    virtual std::string GetName() const;
    virtual std::uint32_t GetVer() const;
    // Delivers waiting packets through OnPacket (then frees them) and unknown bytes through
    // OnUnknownData; the unknown-data count returns to 0 in every case.
    virtual void Flush();
    // Feeds one received chunk (bytes from DataSkip on), then flushes. Null or empty: nothing happens.
    virtual void OnData(const void *AData, std::size_t ADataSize);
    // Wraps an outgoing command for the wire into NewCommand (replaced, not appended to).
    virtual void FormatCommand(const std::uint8_t *ACommand, std::size_t ACommandSize,
                               std::vector<std::uint8_t> &NewCommand) = 0;

    // The same with an 8-bit string as the command.
    void FormatCommand(const std::string &ACommand, std::vector<std::uint8_t> &NewCommand);

    // Reset, then frees every waiting packet.
    void Clear();

    TPack *GetPacket(int AIndex) const;
    int PacketCount() const { return static_cast<int>(FPackets.size()); }

    // One receiver; it reads the packets with GetPacket/PacketCount while it runs.
    void SetOnPacket(TNotifyEvent AEvent) { FOnPacket = std::move(AEvent); }
    const TNotifyEvent &OnPacket() const { return FOnPacket; }
    void SetOnUnknownData(TUnknownDataEvent AEvent) { FOnUnknownData = std::move(AEvent); }
    const TUnknownDataEvent &OnUnknownData() const { return FOnUnknownData; }

    std::uint8_t DataSkip() const { return FDataSkip; }
    void SetDataSkip(std::uint8_t ASkip) { FDataSkip = ASkip; }

    // Unknown bytes collected since the last flush.
    int UnknownDataSize() const { return FUDataPos; }
    const std::uint8_t *UnknownData() const { return FUnknownData.data(); }

private:
    std::uint8_t FDataSkip = 0;
    std::vector<std::unique_ptr<TPack>> FPackets;
    TNotifyEvent FOnPacket;
    std::vector<std::uint8_t> FUnknownData;
    int FUDataPos = 0;
    TUnknownDataEvent FOnUnknownData;
    bool FFlushing = false;
    std::size_t FDelivering = 0; // packets handed to the running OnPacket
};
