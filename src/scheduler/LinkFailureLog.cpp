/*
 * Listens to every device of a manager, gathers TLinkFacts per device from its status callbacks
 * and writes one line per failure. The constructor registers for manager updates and attaches the
 * devices already present. Update then attaches appended devices and detaches removed ones. Status
 * runs in the device's thread and touches the per-device entry only under TShared::Lock. Callbacks
 * hold the shared state weakly, and the finished line is posted to the main thread, where Write is
 * called.
 */
#include "scheduler/LinkFailureLog.h"

#include "_conn/ConnTCPfun.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/devUECPa.h"

#include <vector>

using namespace Qt::StringLiterals;

TLinkFailureLog::TLinkFailureLog(TCustomDeviceManager *AManager, TWrite AWrite)
    : FManager(AManager), FShared(std::make_shared<TShared>()), FUpdateEvent(Method(this, &TLinkFailureLog::Update))
{
    FShared->Write = std::move(AWrite);
    // The callback captures a weak pointer, not this, so a status arriving after the log is gone
    // finds nothing and returns.
    FStatusEvent = TDeviceStatusEvent::FromFunction(
        this, [shared = std::weak_ptr<TShared>(FShared)](TCustomDevice *ADevice, TConnStatus AStatus) {
            Status(shared, ADevice, AStatus);
        });
    FManager->SetOnUpdate(FUpdateEvent);
    for (int i = 0; i < FManager->Count(); ++i)
        Attach(FManager->GetDevice(i));
}

TLinkFailureLog::~TLinkFailureLog()
{
    // Registering the same event again removes it.
    FManager->SetOnUpdate(FUpdateEvent);
    // Devices are copied out under the lock and detached after it is released, because Detach
    // takes the same non-recursive mutex itself.
    std::vector<TCustomDevice *> devices;
    {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        for (const auto &[device, link] : FShared->Links)
            devices.push_back(device);
    }
    for (TCustomDevice *device : devices)
        Detach(device);
}

void TLinkFailureLog::Update(TCustomDeviceManager *, TCustomDevice *ADevice, TDeviceManagerUpdateAction AAction)
{
    if (AAction == duaDevAppend)
        Attach(ADevice);
    else if (AAction == duaDevRemove)
        Detach(ADevice);
}

void TLinkFailureLog::Attach(TCustomDevice *ADevice)
{
    if (!ADevice)
        return;
    {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        // A device already listened to fails the emplace, so a second Attach does not register the
        // status event twice.
        if (!FShared->Links.emplace(ADevice, TLink{}).second)
            return;
    }
    ADevice->SetOnDeviceStatusAsyncEx(1, FStatusEvent);
}

void TLinkFailureLog::Detach(TCustomDevice *ADevice)
{
    {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        // A device never attached, including null, is not in Links and is left untouched.
        if (!FShared->Links.erase(ADevice))
            return;
    }
    ADevice->SetOnDeviceStatusAsyncEx(2, FStatusEvent);
}

void TLinkFailureLog::Status(const std::weak_ptr<TShared> &AShared, TCustomDevice *ADevice, TConnStatus AStatus)
{
    const std::shared_ptr<TShared> shared = AShared.lock();
    if (!shared)
        return;
    std::unique_lock<std::mutex> guard(shared->Lock);
    auto it = shared->Links.find(ADevice);
    if (it == shared->Links.end())
        return;
    TLink &link = it->second;
    // A new connection attempt after a reported failure starts from fresh facts, so its failure is
    // reported again.
    if (AStatus == stConnecting && link.Reported)
        link = TLink{};
    link.Facts.Observe(AStatus);

    const auto *enc = dynamic_cast<const TDevUECPa *>(ADevice);
    const TUECPState failed = enc ? enc->FailedState() : uecpUnknown;
    // A disconnect counts only when the encoder closed the link or the UECP device recorded a
    // failed state; any other disconnect writes nothing.
    const bool failure = AStatus == stUnableToConnect ||
                         ((AStatus == stDisconnected || AStatus == stDisconnectedFromDevice) &&
                          (link.Facts.ClosedByPeer || failed != uecpUnknown));
    if (!failure || link.Reported)
        return;
    // The line names the device as the tree does, so that the operator finds it among many.
    QString device;
    // Without a config, Host stays empty and Port 0, and the line has no device name.
    if (const TDevicePhysicalDescriptor *rec = ADevice->Config()) {
        link.Facts.Host = rec->IP;
        link.Facts.Port = rec->Port;
        device = DeviceDisplayName(*rec) + u" [ "_s + rec->IP + u" : "_s + QString::number(rec->Port) + u" ]: "_s;
    }
    if (const auto *conn = dynamic_cast<const TConn1TCPfun *>(ADevice->Conn()))
        link.Facts.SocketError = conn->LastSocketError();
    link.Facts.FailedState = failed;
    if (enc)
        link.Facts.AnswerTimeoutMs = enc->FrameTimeout();
    const QString reason = LinkFailureReason(link.Facts);
    // Reported stays false here, so a later status of the same attempt can still produce a line.
    if (reason.isEmpty())
        return;
    link.Reported = true;
    // The lock is released before posting. The posted call locks the weak pointer again, so a log
    // freed before it runs writes nothing.
    guard.unlock();
    ADevice->PostToMain([AShared, line = u"Link failure: "_s + device + reason] {
        if (const std::shared_ptr<TShared> s = AShared.lock(); s && s->Write)
            s->Write(line);
    });
}
