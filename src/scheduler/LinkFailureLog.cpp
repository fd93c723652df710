#include "scheduler/LinkFailureLog.h"

#include "_conn/ConnTCPfun.h"
#include "config/DeviceRecord.h"
#include "scheduler/devUECPa.h"

using namespace Qt::StringLiterals;

TLinkFailureLog::TLinkFailureLog(TCustomDeviceManager *AManager, TWrite AWrite)
    : FManager(AManager), FWrite(std::move(AWrite)), FStatusEvent(Method(this, &TLinkFailureLog::Status)),
      FUpdateEvent(Method(this, &TLinkFailureLog::Update))
{
    FManager->SetOnUpdate(FUpdateEvent);
    for (int i = 0; i < FManager->Count(); ++i)
        Attach(FManager->GetDevice(i));
}

TLinkFailureLog::~TLinkFailureLog()
{
    // Registering the same event again removes it.
    FManager->SetOnUpdate(FUpdateEvent);
    while (!FLinks.empty())
        Detach(FLinks.begin()->first);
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
    if (!ADevice || FLinks.count(ADevice))
        return;
    FLinks[ADevice] = TLink{};
    ADevice->SetOnDeviceStatusEx(1, FStatusEvent);
}

void TLinkFailureLog::Detach(TCustomDevice *ADevice)
{
    if (FLinks.erase(ADevice))
        ADevice->SetOnDeviceStatusEx(2, FStatusEvent);
}

void TLinkFailureLog::Status(TCustomDevice *ADevice, TConnStatus AStatus)
{
    auto it = FLinks.find(ADevice);
    if (it == FLinks.end())
        return;
    TLink &link = it->second;
    if (AStatus == stConnecting && link.Reported)
        link = TLink{};
    link.Facts.Observe(AStatus);

    const auto *enc = dynamic_cast<const TDevUECPa *>(ADevice);
    const TUECPState failed = enc ? enc->FailedState() : uecpUnknown;
    const bool failure = AStatus == stUnableToConnect ||
                         ((AStatus == stDisconnected || AStatus == stDisconnectedFromDevice) &&
                          (link.Facts.ClosedByPeer || failed != uecpUnknown));
    if (!failure || link.Reported)
        return;
    if (const TDevicePhysicalDescriptor *rec = ADevice->Config()) {
        link.Facts.Host = rec->IP;
        link.Facts.Port = rec->Port;
    }
    if (const auto *conn = dynamic_cast<const TConn1TCPfun *>(ADevice->Conn()))
        link.Facts.SocketError = conn->LastSocketError();
    link.Facts.FailedState = failed;
    if (enc)
        link.Facts.AnswerTimeoutMs = enc->FrameTimeout();
    const QString reason = LinkFailureReason(link.Facts);
    if (reason.isEmpty())
        return;
    link.Reported = true;
    FWrite(u"Link failure: "_s + reason);
}
