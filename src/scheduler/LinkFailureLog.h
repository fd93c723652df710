#pragma once

#include "_conn/DevManager.h"
#include "scheduler/LinkFailureText.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Writes one line when the link of one of a manager's encoder devices fails, naming the cause
// (LinkFailureReason): the program's MAIN log carries what the status text alone cannot say. The
// cause is taken in the device's thread as the link fails; the line is written in the main thread.
// Made and freed in the main thread; the device manager must outlive it.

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
    // What the device threads share with the log; they hold it weakly, so a listener still running
    // as the log goes reaches nothing freed.
    struct TShared
    {
        std::mutex Lock;
        std::map<TCustomDevice *, TLink> Links; // the devices listened to, until removed
        TWrite Write;                           // main thread
    };
    static void Status(const std::weak_ptr<TShared> &AShared, TCustomDevice *ADevice, TConnStatus AStatus);

    TCustomDeviceManager *FManager;
    std::shared_ptr<TShared> FShared;
    TDeviceStatusEvent FStatusEvent;
    TDeviceManagerUpdateEvent FUpdateEvent;
};
