#pragma once

// A socket that behaves like a link over a slow network: it wraps the real socket and adds a delay
// to the connect, a latency to every answer, a slow name lookup, and a drop of the link after the
// client has sent a number of frames. Tests give it to connections through their socket factory.

#include "_conn/Socket.h"

#include <algorithm>
#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace nettest {

struct TNetProfile
{
    const char *Name = "loopback";
    int ConnectDelayMs = 0; // a connect completes this long after it started
    int LatencyMs = 0;      // received bytes become readable this long after they arrived
    int LookupDelayMs = 0;  // the name lookup takes this long before the connect starts
    int DropAfterFrames = -1; // the peer closes the link once this many frames went out (-1 never)
};

inline TNetProfile LoopbackProfile()
{
    return {};
}

inline TNetProfile WanProfile()
{
    TNetProfile p;
    p.Name = "wan";
    p.ConnectDelayMs = 300;
    p.LatencyMs = 50;
    return p;
}

class TNetConditionsSocket : public ITcpSocket
{
public:
    using TClock = std::chrono::steady_clock;

    TNetConditionsSocket(std::unique_ptr<ITcpSocket> AInner, TNetProfile AProfile)
        : FInner(std::move(AInner)), FProfile(AProfile)
    {
    }

    int Open() override { return FInner->Open(); }
    bool IsOpen() const override { return FInner->IsOpen(); }
    int SetTimeouts(int ARecvMs, int ASendMs) override { return FInner->SetTimeouts(ARecvMs, ASendMs); }
    int SetBufferSizes(int ARecv, int ASend) override { return FInner->SetBufferSizes(ARecv, ASend); }

    int StartConnect(const std::string &AHost, const std::string &APort) override;
    int ConnectResult(bool &AComplete) override;
    int BytesAvailable(std::size_t &ACount) override;
    int Receive(void *ABuffer, std::size_t ASize, std::size_t &AReceived) override;
    int Send(const void *AData, std::size_t ASize, std::size_t &ASent) override;
    void Close() override { FInner->Close(); }
    std::string LocalName() const override { return FInner->LocalName(); }
    unsigned Wait(unsigned AEvents, TSocketWaker *AWaker, int ATimeoutMs) override;

    // Frames the client has sent over this socket (counted by their stop byte).
    int FramesSent() const { return FFramesSent.load(); }

private:
    bool Connecting() const { return FConnectPending && TClock::now() < FConnectDue; }
    // True once received bytes have waited out the latency (the clock starts when they are seen).
    bool ReadDue(bool AAvailable);
    int MsUntil(TClock::time_point AWhen) const;

    std::unique_ptr<ITcpSocket> FInner;
    TNetProfile FProfile;
    bool FConnectPending = false;
    TClock::time_point FConnectDue{};
    bool FSeenPending = false; // bytes are waiting out the latency
    TClock::time_point FReadDue{};
    std::atomic<int> FFramesSent{0};
    std::atomic<bool> FDropped{false};
};

// What a connection's socket factory returns for this profile.
inline std::unique_ptr<ITcpSocket> CreateNetSocket(const TNetProfile &AProfile)
{
    return std::make_unique<TNetConditionsSocket>(QsCreateTcpSocket(), AProfile);
}

inline int TNetConditionsSocket::MsUntil(TClock::time_point AWhen) const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(AWhen - TClock::now()).count();
    return static_cast<int>(std::max<long long>(0, left + 1));
}

inline int TNetConditionsSocket::StartConnect(const std::string &AHost, const std::string &APort)
{
    // The real socket looks names up in the background, so a slow lookup shows as a longer connect
    // and never blocks the caller.
    const int delayMs = FProfile.LookupDelayMs + FProfile.ConnectDelayMs;
    const int err = FInner->StartConnect(AHost, APort);
    if (delayMs <= 0 || (err != 0 && !QsSocketInProgress(err)))
        return err;
    FConnectPending = true;
    FConnectDue = TClock::now() + std::chrono::milliseconds(delayMs);
    return err == 0 ? EINPROGRESS : err;
}

inline int TNetConditionsSocket::ConnectResult(bool &AComplete)
{
    if (Connecting()) {
        AComplete = false;
        return 0;
    }
    FConnectPending = false;
    return FInner->ConnectResult(AComplete);
}

inline bool TNetConditionsSocket::ReadDue(bool AAvailable)
{
    if (!AAvailable) {
        FSeenPending = false;
        return false;
    }
    if (!FSeenPending) {
        FSeenPending = true;
        FReadDue = TClock::now() + std::chrono::milliseconds(FProfile.LatencyMs);
    }
    return TClock::now() >= FReadDue;
}

inline int TNetConditionsSocket::BytesAvailable(std::size_t &ACount)
{
    ACount = 0;
    if (FDropped.load())
        return 0;
    std::size_t avail = 0;
    const int err = FInner->BytesAvailable(avail);
    if (err != 0)
        return err;
    if (ReadDue(avail > 0))
        ACount = avail;
    return 0;
}

inline int TNetConditionsSocket::Receive(void *ABuffer, std::size_t ASize, std::size_t &AReceived)
{
    AReceived = 0;
    if (FDropped.load())
        return 0;
    std::size_t avail = 0;
    if (FInner->BytesAvailable(avail) == 0 && avail > 0 && !ReadDue(true))
        return 0;
    const int err = FInner->Receive(ABuffer, ASize, AReceived);
    FSeenPending = false;
    return err;
}

inline int TNetConditionsSocket::Send(const void *AData, std::size_t ASize, std::size_t &ASent)
{
    if (FDropped.load()) {
        ASent = ASize; // into the void, as over a link whose far end has gone
        return 0;
    }
    const int err = FInner->Send(AData, ASize, ASent);
    const auto *bytes = static_cast<const std::uint8_t *>(AData);
    const int frames = static_cast<int>(std::count(bytes, bytes + ASent, std::uint8_t{0xFF}));
    const int total = FFramesSent.fetch_add(frames) + frames;
    if (FProfile.DropAfterFrames >= 0 && total >= FProfile.DropAfterFrames)
        FDropped = true;
    return err;
}

inline unsigned TNetConditionsSocket::Wait(unsigned AEvents, TSocketWaker *AWaker, int ATimeoutMs)
{
    const auto end = ATimeoutMs < 0 ? TClock::time_point::max() : TClock::now() + std::chrono::milliseconds(ATimeoutMs);
    auto slice = [&](TClock::time_point AUntil) {
        const TClock::time_point until = std::min(AUntil, end);
        return until == TClock::time_point::max() ? -1 : MsUntil(until);
    };
    for (;;) {
        if (FDropped.load() && (AEvents & seRead))
            return seRead | seHangup; // readable with nothing to read: the peer closed
        if (Connecting() && (AEvents & seWrite)) {
            const unsigned seen = FInner->Wait(seNone, AWaker, slice(FConnectDue));
            if (seen & seWake)
                return seWake;
            if (!Connecting())
                return seWrite;
        } else if (AEvents & seRead) {
            std::size_t avail = 0;
            const bool any = FInner->BytesAvailable(avail) == 0 && avail > 0;
            if (any && ReadDue(true))
                return seRead | (AEvents & seWrite ? FInner->Wait(seWrite, nullptr, 0) & seWrite : 0u);
            // Bytes waiting out the latency: only a wake or the write side ends the wait early.
            const unsigned seen = any ? FInner->Wait(AEvents & ~seRead, AWaker, slice(FReadDue))
                                      : FInner->Wait(AEvents, AWaker, slice(TClock::time_point::max()));
            if (seen & (seWake | seWrite | seHangup))
                return seen & ~seTimeout;
            if ((seen & seRead) && !any) {
                std::size_t now = 0;
                if (FInner->BytesAvailable(now) != 0 || now == 0)
                    return seen; // closed by the peer: reported at once
                continue;        // bytes arrived: they wait out the latency first
            }
        } else {
            return FInner->Wait(AEvents, AWaker, ATimeoutMs);
        }
        if (TClock::now() >= end)
            return seTimeout;
    }
}

} // namespace nettest
