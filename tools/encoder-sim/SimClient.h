#pragma once

// A minimal blocking UECP client for tests and the load tool: connect to 127.0.0.1, send one
// frame, read the answer frame through the project's stream parser. Not the system's device
// layer; it exists so that the simulator can be checked without it.

#include "_UECP/PAUECP.h"
#include "_UECP/UECPFrame.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace encsim {

class TSimClient
{
public:
    TSimClient();
    ~TSimClient();
    TSimClient(const TSimClient &) = delete;
    TSimClient &operator=(const TSimClient &) = delete;

    // False with Error() set when the connection fails (refused, time-out).
    bool Connect(int APort, const std::string &AHost = "127.0.0.1",
                 std::chrono::milliseconds ATimeout = std::chrono::seconds(5));
    void Disconnect();
    bool Connected() const { return FFd >= 0; }
    int Fd() const { return FFd; }

    // Sends a frame with the given elements (ownership taken); the SQC is the given one.
    bool Send(std::vector<std::unique_ptr<TUECPMessage>> AElements, std::uint8_t ASQC, std::uint16_t AAddress = 0);
    // Sends raw bytes as they are (0xFE/0xFF included by the caller).
    bool SendRaw(const std::vector<std::uint8_t> &ABytes);

    // The next packet (bytes between 0xFE and 0xFF, still stuffed); false on time-out or when the
    // peer closed (PeerClosed() then tells which).
    bool ReadPacket(std::vector<std::uint8_t> &APacket, std::chrono::milliseconds ATimeout = std::chrono::seconds(5));
    bool PeerClosed() const { return FPeerClosed; }
    const std::string &Error() const { return FError; }

    // Send, read the answer packet and load it into AAnswer; returns the LoadFrom result, or -1
    // when no answer came.
    int Exchange(std::vector<std::unique_ptr<TUECPMessage>> AElements, std::uint8_t ASQC, TUECPFrame &AAnswer,
                 std::chrono::milliseconds ATimeout = std::chrono::seconds(5));

private:
    int FFd = -1;
    bool FPeerClosed = false;
    std::string FError;
    TpaUECP FParser;
    std::deque<std::vector<std::uint8_t>> FPackets;
};

// The message bytes (elements, unstuffed) of a frame, for comparing answers as hex.
std::vector<std::uint8_t> SimMessageBytes(const TUECPFrame &AFrame);

} // namespace encsim
