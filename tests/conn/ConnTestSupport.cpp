/*
 * Test helpers for exercising a connection from the test thread. They provide a loopback listening
 * socket on a kernel-chosen port with a timed accept, timed reads and writes on raw peer
 * descriptors, a sink that drains a connection's report queue into recorded statuses and data, a
 * framing automaton for 0xFE…0xFF packets, and two polling waits. TReportSink::Take is where
 * reports are consumed, and PumpUntil calls it before every predicate check, so predicates see
 * fresh Statuses and Data. Each report is marked done at once unless AutoDone is false; in that
 * case it collects in Held until ReleaseHeld, and the destructor releases everything still held.
 */
#include "ConnTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "_conn/MainThreadDispatcher.h"

TTestListener::TTestListener(int ABacklog)
{
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Zero-initialised, so the port is 0 and the kernel picks a free one; getsockname below reads
    // back which port it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    ::listen(FFd, ABacklog);
    socklen_t len = sizeof(addr);
    ::getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
}

TTestListener::~TTestListener()
{
    CloseListener();
}

void TTestListener::CloseListener()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

// Polls first, so with no pending peer it returns -1 after ATimeoutMs instead of blocking in
// accept. A poll error also gives -1.
int TTestListener::Accept(int ATimeoutMs)
{
    pollfd pfd{FFd, POLLIN, 0};
    if (::poll(&pfd, 1, ATimeoutMs) <= 0)
        return -1;
    return ::accept(FFd, nullptr, nullptr);
}

// The deadline is fixed once, and the remaining time is recomputed before each poll. Each recv is
// capped at what is still missing, so the result never exceeds ASize. It returns early with
// whatever arrived on time-out, on orderly close (recv gives 0) or on error, so an empty string
// can mean the peer closed.
std::string ReadPeer(int AFd, std::size_t ASize, int ATimeoutMs)
{
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (out.size() < ASize) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd pfd{AFd, POLLIN, 0};
        if (::poll(&pfd, 1, left) <= 0)
            break;
        char buf[4096];
        ssize_t n = ::recv(AFd, buf, std::min(sizeof(buf), ASize - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// MSG_NOSIGNAL keeps a write to a peer that has closed from raising SIGPIPE in the test process.
// The result is not checked, so a short send goes unnoticed.
void WritePeer(int AFd, const std::string &AData)
{
    ::send(AFd, AData.data(), AData.size(), MSG_NOSIGNAL);
}

void ClosePeer(int AFd)
{
    if (AFd >= 0)
        ::close(AFd);
}

// AutoDone is forced on so that reports still queued are marked done as they are drained, and then
// every report held earlier is released too.
TReportSink::~TReportSink()
{
    AutoDone = true;
    Take();
    ReleaseHeld();
}

// LParam carries the TInnerMessage pointer. A message that is neither a status nor data adds no
// record, but it is still marked done or kept in Held like the others.
void TReportSink::Take()
{
    TThreadMessage m;
    while (Queue.PeekMessage(m)) {
        auto *msg = reinterpret_cast<TInnerMessage *>(m.LParam);
        if (m.Msg == WM_CONN_STATUS)
            Statuses.push_back(msg->Status());
        else if (m.Msg == WM_CONN_DATA)
            Data.append(reinterpret_cast<const char *>(msg->Bytes()), static_cast<std::size_t>(msg->DataSize));
        if (AutoDone)
            msg->Done();
        else
            Held.push_back(msg);
    }
}

// Drains before each check, and each wait for new work lasts at most 50 ms, so the predicate is
// re-evaluated at least that often. A 5000 ms time-out with no traffic therefore makes about 100
// rounds. It returns false only when the deadline passes with the predicate still false. With a
// time-out of 0, one drain and one check happen.
bool TReportSink::PumpUntil(const std::function<bool()> &APred, int ATimeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    for (;;) {
        Take();
        if (APred())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        Queue.WaitForWork(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

// from is captured by reference and persists across rounds, so each recorded status is examined
// once. It starts at 0, so statuses recorded before this call also satisfy the wait; tests clear
// Statuses first when only later reports should count.
bool TReportSink::WaitStatus(TConnStatus AStatus, int ATimeoutMs)
{
    std::size_t from = 0;
    return PumpUntil(
        [&] {
            for (; from < Statuses.size(); ++from)
                if (Statuses[from] == AStatus)
                    return true;
            return false;
        },
        ATimeoutMs);
}

// The predicate is never true, so this drains for the whole AMs. PumpFor(0) drains exactly once.
void TReportSink::PumpFor(int AMs)
{
    PumpUntil([] { return false; }, AMs);
}

void TReportSink::ReleaseHeld()
{
    for (TInnerMessage *m : Held)
        m->Done();
    Held.clear();
}

std::string TReportSink::StatusNames() const
{
    std::string s;
    for (TConnStatus st : Statuses)
        s += ConnStatusText(st).toStdString() + "; ";
    return s;
}

// 0xFE always starts a new frame and drops any partial bytes. 0xFF ends a frame only when one is
// open; outside a frame it goes to AddUnknownByte. For example, FE 01 FF gives a packet {01}, and
// FE 05 FE 02 FF gives only {02}.
void TTestAutomata::ProcessByte(std::uint8_t AByte)
{
    if (AByte == 0xFE) {
        FInFrame = true;
        FCur.clear();
    } else if (AByte == 0xFF && FInFrame) {
        TPack *p = NewPacket();
        p->Assign(FCur.data(), FCur.size());
        FInFrame = false;
    } else if (FInFrame) {
        FCur.push_back(AByte);
    } else {
        AddUnknownByte(AByte);
    }
}

// The payload is copied as-is between the markers: command {01} becomes FE 01 FF.
void TTestAutomata::FormatCommand(const std::uint8_t *ACommand, std::size_t ACommandSize,
                                  std::vector<std::uint8_t> &NewCommand)
{
    NewCommand.clear();
    NewCommand.push_back(0xFE);
    NewCommand.insert(NewCommand.end(), ACommand, ACommand + ACommandSize);
    NewCommand.push_back(0xFF);
}

// Sleeps 2 ms between checks. Once the deadline has passed it returns false without checking the
// predicate again.
bool WaitUntil(const std::function<bool()> &APred, int ATimeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!APred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each round runs the dispatcher's pending calls on this thread for up to 5 ms, so work posted to
// the main thread advances while the predicate is polled.
bool PumpUntil(TTestMainThreadDispatcher &ADisp, const std::function<bool()> &APred, int ATimeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!APred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ADisp.processPending(5);
    }
    return true;
}
