#pragma once

#include "_conn/Conn.h"
#include "_conn/CustomAutomata.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A plain listening socket on 127.0.0.1.
class TTestListener
{
public:
    explicit TTestListener(int ABacklog = 16);
    ~TTestListener();
    int Port() const { return FPort; }
    // Accepts one peer (-1 after the time-out).
    int Accept(int ATimeoutMs = 5000);
    void CloseListener();

private:
    int FFd = -1;
    int FPort = 0;
};

// Reads up to ASize bytes within the time-out.
std::string ReadPeer(int AFd, std::size_t ASize, int ATimeoutMs = 3000);
void WritePeer(int AFd, const std::string &AData);
void ClosePeer(int AFd);

// A listener thread stand-in: the test thread registers this queue with a connection and pumps it.
class TReportSink
{
public:
    ~TReportSink();
    TMessageQueue Queue;
    std::vector<TConnStatus> Statuses;
    std::string Data;
    bool AutoDone = true;
    std::vector<TInnerMessage *> Held; // reports not yet marked done (AutoDone false)

    // Pumps until APred is true or the time-out passes; returns APred().
    bool PumpUntil(const std::function<bool()> &APred, int ATimeoutMs = 5000);
    bool WaitStatus(TConnStatus AStatus, int ATimeoutMs = 5000);
    // Pumps for a while, to see that nothing more arrives.
    void PumpFor(int AMs);
    void ReleaseHeld();
    std::string StatusNames() const;

private:
    void Take();
};

// Bytes between 0xFE and 0xFF form a packet; outgoing commands are wrapped the same way.
class TTestAutomata : public TCustomAutomata
{
public:
    void Reset() override { FInFrame = false; }
    void ProcessByte(std::uint8_t AByte) override;
    std::string GetName() const override { return TCustomAutomata::GetName() + "_T"; }
    void FormatCommand(const std::uint8_t *ACommand, std::size_t ACommandSize,
                       std::vector<std::uint8_t> &NewCommand) override;
    bool InFrame() const { return FInFrame; }

private:
    bool FInFrame = false;
    std::vector<std::uint8_t> FCur;
};

class TTestMainThreadDispatcher;
// Runs the dispatcher's queued calls (this thread is its main thread) until APred holds.
bool PumpUntil(TTestMainThreadDispatcher &ADisp, const std::function<bool()> &APred, int ATimeoutMs = 5000);

bool WaitUntil(const std::function<bool()> &APred, int ATimeoutMs = 5000);
