#pragma once

#include "_conn/DevManager.h"
#include "scheduler/LinkFailureText.h"

#include <functional>
#include <map>

// Writes one line when the link of one of a manager's encoder devices fails, naming the cause
// (LinkFailureReason): the program's MAIN log carries what the status text alone cannot say.
// Main thread only; the device manager must outlive it.
class TLinkFailureLog
{
public:
    using TWrite = std::function<void(const QString &)>;

    TLinkFailureLog(TCustomDeviceManager *AManager, TWrite AWrite);
    ~TLinkFailureLog();
    TLinkFailureLog(const TLinkFailureLog &) = delete;
    TLinkFailureLog &operator=(const TLinkFailureLog &) = delete;

private:
    struct TLink
    {
        TLinkFacts Facts;
        bool Reported = false; // once per failure: the next attempt starts a new one
    };

    void Update(TCustomDeviceManager *AManager, TCustomDevice *ADevice, TDeviceManagerUpdateAction AAction);
    void Attach(TCustomDevice *ADevice);
    void Detach(TCustomDevice *ADevice);
    void Status(TCustomDevice *ADevice, TConnStatus AStatus);

    TCustomDeviceManager *FManager;
    TWrite FWrite;
    TDeviceStatusEvent FStatusEvent;
    TDeviceManagerUpdateEvent FUpdateEvent;
    std::map<TCustomDevice *, TLink> FLinks; // the devices listened to, until removed
};
