#pragma once

// The simulator's transport: one listening socket per encoder and one epoll loop for all of them,
// so a thousand idle encoders cost a thousand sockets and no CPU. The loop thread executes frames
// under one mutex; other threads (the test harness) read and change encoders under the same mutex.

#include "SimConfig.h"
#include "SimEncoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace encsim {

class TSimServer
{
public:
    explicit TSimServer(TSimConfig AConfig);
    ~TSimServer();
    TSimServer(const TSimServer &) = delete;
    TSimServer &operator=(const TSimServer &) = delete;

    // Creates the encoders and their listeners; false with AError when a port cannot be bound.
    bool Open(std::string &AError);
    // Runs the loop until Stop(); returns at once when not open.
    void Run();
    // Both are safe from any thread and from a signal handler.
    void Stop();
    void RequestStateDump();

    int Count() const { return static_cast<int>(FEncoders.size()); }
    // The listening ports, by encoder index (fixed once open).
    const std::vector<int> &Ports() const { return FPorts; }
    const TSimConfig &Config() const { return FConfig; }

    // JSON lines go here (not owned; flushed per line). Null: none.
    void SetRecordStream(std::FILE *AStream);
    // Keep every record in memory for Records() (the test harness does; the program does not).
    void SetKeepRecords(bool AKeep);
    // Where the on-air state goes on RequestStateDump (not owned). Null: stderr.
    void SetStateStream(std::FILE *AStream);

    // Runs AWork on encoder AIndex under the lock. Changing the faults' RefuseConnections takes
    // effect at once (the listener is switched before the lock is released).
    void WithEncoder(int AIndex, const std::function<void(TSimEncoder &)> &AWork);
    std::vector<TSimFrameRecord> Records() const;
    void ClearRecords();
    // Waits until at least ACount records are kept; false on time-out.
    bool WaitForRecords(std::size_t ACount, std::chrono::milliseconds ATimeout) const;
    std::uint64_t ConnectionsAccepted(int AIndex) const;
    // Power cycle of encoder AIndex: every link ends at once and the values on air are the
    // configured power-on ones again (any thread).
    void Restart(int AIndex);
    std::uint64_t Restarts(int AIndex) const;
    int OpenConnections(int AIndex) const;
    // The on-air state of every encoder, one JSON line each.
    std::string StateJson() const;

private:
    struct TWatch
    {
        enum TKind
        {
            wkWake,
            wkListener,
            wkConnection,
        } Kind;
    };
    struct TListener;
    struct TConnection;
    struct TTimedReply
    {
        std::chrono::steady_clock::time_point Due;
        std::uint64_t Order;
        std::uint64_t Connection;
        std::vector<std::uint8_t> Bytes;
        bool Close;
        bool operator>(const TTimedReply &A) const { return Due != A.Due ? Due > A.Due : Order > A.Order; }
    };

    bool OpenListener(TListener &AListener, std::string &AError);
    void UpdateListener(int AIndex);
    void Accept(TListener &AListener);
    void Read(TConnection &AConn);
    void OnPackets(TConnection &AConn);
    void Queue(TConnection &AConn, std::vector<std::uint8_t> &&ABytes, bool AClose);
    void Flush(TConnection &AConn);
    void Close(TConnection &AConn);
    void RestartLocked(int AIndex);
    void ReapClosed();
    void RunTimers();
    int NextTimeoutMs() const;
    void Record(TSimFrameRecord &&ARecord);
    void DumpState();

    TSimConfig FConfig;
    int FEpoll = -1;
    int FWake = -1;
    TWatch FWakeWatch{TWatch::wkWake};
    std::atomic<bool> FStopFlag{false};
    std::atomic<bool> FDumpFlag{false};

    mutable std::mutex FLock;
    mutable std::condition_variable FRecordsChanged;
    std::vector<std::unique_ptr<TSimEncoder>> FEncoders;
    std::vector<std::unique_ptr<TListener>> FListeners;
    std::vector<int> FPorts;
    std::unordered_map<std::uint64_t, std::unique_ptr<TConnection>> FConnections;
    std::vector<std::uint64_t> FClosed;
    std::uint64_t FNextConnection = 1;
    std::uint64_t FTimerOrder = 0;
    std::priority_queue<TTimedReply, std::vector<TTimedReply>, std::greater<>> FTimers;

    std::FILE *FRecordStream = nullptr;
    std::FILE *FStateStream = nullptr;
    bool FKeepRecords = false;
    std::vector<TSimFrameRecord> FRecords;
    std::vector<std::uint8_t> FReadBuffer;
};

} // namespace encsim
