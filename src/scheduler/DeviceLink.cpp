#include "scheduler/DeviceLink.h"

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

void TLinkReportSink::Post(const TLinkReport &AReport)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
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
