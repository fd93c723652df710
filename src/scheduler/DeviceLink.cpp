#include "scheduler/DeviceLink.h"

#include <algorithm>

const char *LinkStateName(TLinkState AState)
{
    switch (AState) {
    case TLinkState::Idle:
        return "Idle";
    case TLinkState::Connecting:
        return "Connecting";
    case TLinkState::Inspecting:
        return "Inspecting";
    case TLinkState::Ready:
        return "Ready";
    case TLinkState::Sending:
        return "Sending";
    case TLinkState::Disconnecting:
        return "Disconnecting";
    }
    return "?";
}

int SlowRetryPauseMs(int AStep, int AFirstMs, int ACapMs)
{
    long long pause = std::max(1, AFirstMs);
    for (int i = 0; i < AStep && pause < ACapMs; ++i)
        pause *= 2;
    return static_cast<int>(std::min<long long>(pause, std::max(AFirstMs, ACapMs)));
}

void TLinkReportSink::SetAccepting(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FAccepting = AValue;
    if (!AValue)
        FReports.clear();
}

std::size_t TLinkReportSink::Pending() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FReports.size();
}

void TLinkReportSink::Post(const TLinkReport &AReport)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FAccepting || FReports.size() >= MaxPending)
            return;
        FReports.push_back(AReport);
        FWakeBits |= wkDevice;
    }
    FCond.notify_all();
}

void TLinkReportSink::Signal(unsigned ABits)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FWakeBits |= ABits;
    }
    FCond.notify_all();
}

std::deque<TLinkReport> TLinkReportSink::Take()
{
    std::lock_guard<std::mutex> guard(FLock);
    std::deque<TLinkReport> out;
    out.swap(FReports);
    return out;
}
