#pragma once

// The protocol side of one simulated encoder: takes a received frame (the bytes between 0xFE and
// 0xFF, still stuffed), executes it against the encoder's state and builds the one answer frame.
// No sockets here, so the same code serves the event loop and direct tests.

#include "SimConfig.h"

#include "_UECP/UECPFrame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace encsim {

// UECP acknowledgement codes the simulator answers with.
enum : std::uint8_t
{
    SIM_ACK_OK = 0,
    SIM_ACK_CRC = 1,            // CRC error
    SIM_ACK_INCOMPLETE = 2,     // message not received completely (frame too short)
    SIM_ACK_UNKNOWN = 3,        // message element unknown
    SIM_ACK_OUT_OF_RANGE = 6,   // parameter out of range
    SIM_ACK_ELEMENT_LENGTH = 7, // message element length error
    SIM_ACK_FIELD_LENGTH = 8,   // message field length error (MFL)
};

struct TSimElementRecord
{
    std::uint8_t MEC = 0;
    std::string Name;
    bool HasDSN = false;
    bool HasPSN = false;
    std::uint8_t DSN = 0;
    std::uint8_t PSN = 0;
    std::vector<std::uint8_t> Data;
};

// What went on the wire for one received frame.
struct TSimFrameRecord
{
    double Time = 0;              // seconds since the Unix epoch
    int Encoder = 0;              // index from 0
    int Port = 0;                 // TCP port the encoder listens on
    std::uint64_t Connection = 0; // id of the connection, counting from 1 per simulator
    int FrameNo = 0;              // frames received on this connection, counting from 1
    int LoadResult = 0;           // TUECPFrame::LoadFrom result
    bool CRCOk = false;
    std::uint16_t Address = 0;
    std::uint8_t SQC = 0;
    std::uint8_t MFL = 0;
    std::vector<TSimElementRecord> Elements;
    std::vector<std::uint8_t> Raw; // the packet as received (stuffed, without 0xFE/0xFF)
    bool Answered = false;
    std::vector<std::uint8_t> Answer; // wire bytes sent back, 0xFE..0xFF; empty when not answered
    int AckCode = -1;                 // code of the acknowledgement in the answer, -1 when none

    // One JSON object on one line (no trailing newline).
    std::string ToJson() const;
};

// What the transport does with a frame's answer.
struct TSimReply
{
    bool Send = false;
    std::vector<std::uint8_t> Bytes; // wire form, 0xFE..0xFF
    int DelayMs = 0;
    bool CloseAfterSend = false;
};

class TSimEncoder
{
public:
    TSimEncoder(int AIndex, int APort, TSimEncoderConfig AConfig);

    int Index() const { return FIndex; }
    int Port() const { return FPort; }
    void SetPort(int APort) { FPort = APort; }

    TSimEncoderConfig &Config() { return FConfig; }
    const TSimEncoderConfig &Config() const { return FConfig; }

    // Handles frame AFrameNo (from 1) of a connection; fills ARecord (except time, connection and
    // frame number, which the caller sets) and returns what to send.
    TSimReply HandlePacket(const std::uint8_t *AData, std::size_t ASize, int AFrameNo, TSimFrameRecord &ARecord);

    // The current on-air state and identity as one JSON object on one line.
    std::string StateJson() const;

    // What the encoder reports for RDS On/Off: the stored switch, forced off by the rds-off fault.
    bool RDSOutputOn() const { return FConfig.OnAir.RDSOn && !FConfig.Faults.RDSOff; }

    // Frames answered since start, over all connections.
    std::uint64_t FramesAnswered() const { return FAnswered; }

private:
    // Executes one element; appends answer elements and returns its acknowledgement code.
    // ASetLike tells whether the element wants an acknowledgement (a set command) rather than a value.
    std::uint8_t Execute(const TUECPMessage &AMsg, std::size_t ADeclaredLength,
                         std::vector<std::unique_ptr<TUECPMessage>> &AAnswer, bool &ASetLike);
    std::uint8_t ExecuteRequest(const TUECPMessage &AMsg, std::vector<std::unique_ptr<TUECPMessage>> &AAnswer);
    std::uint8_t ExecuteNB(const TUECPMessage &AMsg, std::vector<std::unique_ptr<TUECPMessage>> &AAnswer,
                           bool &ASetLike);
    int Refusal(std::uint8_t AMEC, int ASub) const;

    int FIndex;
    int FPort;
    TSimEncoderConfig FConfig;
    std::uint64_t FAnswered = 0;
};

// The wire form (0xFE, stuffed body, 0xFF) of a frame.
std::vector<std::uint8_t> SimWireFrame(TUECPFrame &AFrame);

} // namespace encsim
