#pragma once

// The TCP client socket under a connection: one small interface, one implementation per platform
// (SocketPosix.cpp). Every call returns 0 or the system's socket error number; nothing throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Wakes a thread blocked in ITcpSocket::Wait or TSocketWaker::Wait from any other thread.
class TSocketWaker
{
public:
    TSocketWaker();
    ~TSocketWaker();
    TSocketWaker(const TSocketWaker &) = delete;
    TSocketWaker &operator=(const TSocketWaker &) = delete;

    void Signal();
    // Consumes pending signals (the waiting thread calls it after waking).
    void Drain();
    // Blocks until signalled or TimeoutMs passed (-1: no time-out); true when signalled.
    bool Wait(int TimeoutMs);
    std::intptr_t Handle() const { return FReadHandle; }

private:
    std::intptr_t FReadHandle = -1;
    std::intptr_t FWriteHandle = -1;
};

enum TSocketEvent : unsigned
{
    seNone = 0,
    seRead = 1,   // bytes (or the peer's close) can be read
    seWrite = 2,  // a background connect finished (with or without error), or sending can go on
    seHangup = 4, // the link is gone
    seWake = 8,   // the waker was signalled
    seTimeout = 16
};

class ITcpSocket
{
public:
    virtual ~ITcpSocket() = default;

    // An IPv4 stream socket in non-blocking mode.
    virtual int Open() = 0;
    virtual bool IsOpen() const = 0;
    virtual int SetTimeouts(int ARecvMs, int ASendMs) = 0;
    virtual int SetBufferSizes(int ARecv, int ASend) = 0;
    // Starts connecting; 0 when connected at once, else an error number (see QsSocketInProgress).
    // A host name is looked up in the background: the connect then reports as in progress, and
    // Wait(seWrite) and ConnectResult cover the lookup too, so a waker can always end the wait.
    virtual int StartConnect(const std::string &AHost, const std::string &APort) = 0;
    // Outcome of a background connect: AComplete false while it is still under way; the result is
    // the connect's error number (0 = connected).
    virtual int ConnectResult(bool &AComplete) = 0;
    virtual int BytesAvailable(std::size_t &ACount) = 0;
    virtual int Receive(void *ABuffer, std::size_t ASize, std::size_t &AReceived) = 0;
    virtual int Send(const void *AData, std::size_t ASize, std::size_t &ASent) = 0;
    virtual void Close() = 0;
    virtual std::string LocalName() const = 0;
    // Blocks until one of the asked events (seRead/seWrite), a hang-up, the waker, or the time-out
    // (-1: none). Returns the events seen.
    virtual unsigned Wait(unsigned AEvents, TSocketWaker *AWaker, int ATimeoutMs) = 0;
};

// An IPv4 address and port, both in network byte order.
struct TSocketAddress
{
    std::uint32_t Host = 0;
    std::uint16_t Port = 0;
};

// Turns a host name and port into an address: 0 or an error number of this interface. It may block
// for as long as the name servers take; sockets call it on a thread of its own.
using TSocketResolver =
    std::function<int(const std::string &AHost, const std::string &APort, TSocketAddress &AAddress)>;
// The system's resolver (blocking).
int QsResolveHost(const std::string &AHost, const std::string &APort, TSocketAddress &AAddress);

std::unique_ptr<ITcpSocket> QsCreateTcpSocket();
// The same socket with its own resolver for host names; numeric addresses never reach it.
std::unique_ptr<ITcpSocket> QsCreateTcpSocket(TSocketResolver AResolver);

// Error classes the connection tells apart (Winsock 10036/10037, 10056 and their POSIX peers).
bool QsSocketInProgress(int AError);     // a background connect has started
bool QsSocketAlreadyStarted(int AError); // a connect is already under way
bool QsSocketAlreadyConnected(int AError);
bool QsSocketWouldBlock(int AError);
bool QsSocketRefused(int AError);
// A failed host name lookup is reported as this base plus the resolver's own (positive) code, so it
// never reads as a socket error number.
inline constexpr int QS_SOCKET_LOOKUP_FAILED_BASE = 0x40000000;
bool QsSocketLookupFailed(int AError);
bool QsSocketNoRoute(int AError);
bool QsSocketTimedOut(int AError);
// The system's words for an error number of this interface (empty for 0).
std::string QsSocketErrorText(int AError);
