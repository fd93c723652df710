#include "ui/DeviceInspection.h"

#include "_conn/DevManager.h"
#include "app/GuiDialogs.h"
#include "_conn/ConnTCPfun.h"
#include "config/DeviceRecord.h"
#include "scheduler/LinkFailureText.h"
#include "ui/Device_Form.h"

#include <QEventLoop>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

QString InspectionErrorText(TduaStatusSet AStatuses, std::uint8_t AMECNACK, std::uint8_t ANACK)
{
    QString text;
    for (TduaStatus s : {duaUnableToConnect, duaTimeout, duaNegAck, duaDifferentSerial, duaRDSOff, duaRestrictedAccess})
        if (AStatuses.contains(s))
            // The status view prefixes this one member's text with "Error: "; the box shows none.
            text = s == duaDifferentSerial ? u"Serial Mismatch"_s : DuaStatusText(s, AMECNACK, ANACK);
    return text;
}

void UpdateDevice(TCustomDeviceManager &AManager, TDevicePhysicalDescriptor *ADevice)
{
    TCustomDevice *dev = ADevice ? AManager.FindDeviceByConfig(ADevice) : nullptr;
    TCustomConnection *conn = dev ? dev->Conn() : nullptr;
    if (!conn)
        return;
    conn->SetProp(u"HOST"_s, ADevice->IP);
    conn->SetProp(u"PORT"_s, ADevice->Port);
}

TDeviceInspector::TDeviceInspector(TCustomDeviceManager &AManager, QWidget *AMainWindow)
    : FManager(AManager), FMainWindow(AMainWindow)
{
}

TDeviceInspector::~TDeviceInspector()
{
    if (FLoop)
        FLoop->quit();
}

void TDeviceInspector::Check(TDevUECPa *ADevice)
{
    if (FProgress)
        FProgress->setValue(ADevice->Sequence());
    const TduaStatusSet s = ADevice->Statuses();
    if (FLoop && (s.contains(duaReady) || s.contains(duaFatalError)))
        FLoop->quit();
}

TInspectionResult TDeviceInspector::TestDevice(TDevicePhysicalDescriptor *ADevice)
{
    TInspectionResult result;
    auto *dev = dynamic_cast<TDevUECPa *>(ADevice ? FManager.FindDeviceByConfig(ADevice) : nullptr);
    if (!dev || FRunning)
        return result;
    FRunning = true;
    UpdateDevice(FManager, ADevice);
    // The window wraps the device's message handler; it must exist before this inspection wraps it
    // in turn, so that both unwrap in reverse order.
    dev->Form();

    QProgressDialog progress(u"Inspect Device..."_s, QString(), 0, 255, FMainWindow);
    progress.setObjectName(u"InspectProgress"_s);
    progress.setWindowTitle(u"Inspect Device..."_s);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Application-modal: no command (remove, start schedule, exit) can reach the device meanwhile.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setValue(0);
    FProgress = &progress;

    // Each answer and each change of the link is a moment the outcome may have arrived. Answers come
    // in the device thread; the check runs here, after what the answer said is in the record.
    const TOnUECPMessage prev = dev->OnMessageNext();
    dev->SetOnMessageNext([this, prev, dev](TDevUECP *D, TUECPFrame *F, TUECPMessage *M, PUECPCommand C) {
        if (prev)
            prev(D, F, M, C);
        dev->PostToMain([this, dev] { Check(dev); });
    });
    TLinkFacts facts;
    const TDeviceStatusEvent statusEvent =
        TDeviceStatusEvent::FromFunction(this, [this, dev, &facts](TCustomDevice *, TConnStatus AStatus) {
            facts.Observe(AStatus);
            Check(dev);
        });
    dev->SetOnDeviceStatusEx(1, statusEvent);

    QEventLoop loop;
    FLoop = &loop;
    progress.show();
    dev->Connect();
    // The device cleared its findings before connecting; whatever is set now belongs to this attempt.
    const TduaStatusSet now = dev->Statuses();
    if (!now.contains(duaReady) && !now.contains(duaFatalError))
        loop.exec();
    FLoop = nullptr;

    dev->SetOnDeviceStatusEx(2, statusEvent);
    dev->SetOnMessageNext(prev);
    dev->Disconnect();
    progress.hide();
    FProgress = nullptr;

    result.Statuses = dev->Statuses();
    if (result.Statuses.contains(duaReady)) {
        result.Outcome = ioReady;
        ShowMessage(FMainWindow, QMessageBox::Information, u"Please, Setup Device Defaults"_s, QMessageBox::Ok);
        if (auto *form = dynamic_cast<TDeviceForm *>(dev->Form())) {
            void *data = nullptr;
            int size = 0;
            form->Order(dfoForbidClose, nullptr, 0, data, size);
            form->hide();
            form->Order(dfoShowReadValues, nullptr, 0, data, size);
            form->ShowModal();
            form->Order(dfoAllowClose, nullptr, 0, data, size);
        }
    } else {
        result.Outcome = ioFatal;
        result.ErrorText = InspectionErrorText(result.Statuses, dev->MECNACK(), dev->NACK());
        // The status text alone does not say which encoder, nor why; both go under it.
        facts.Host = ADevice->IP;
        facts.Port = ADevice->Port;
        if (const auto *conn = dynamic_cast<const TConn1TCPfun *>(dev->Conn()))
            facts.SocketError = conn->LastSocketError();
        facts.FailedState = dev->FailedState();
        facts.AnswerTimeoutMs = dev->FrameTimeout();
        const QString reason = LinkFailureReason(facts);
        result.Details = u"Device: "_s + DeviceDisplayName(*ADevice) + u" [ "_s + ADevice->IP + u" : "_s +
                         QString::number(ADevice->Port) + u" ]"_s;
        if (!reason.isEmpty())
            result.Details += u"\r\nReason: "_s + reason;
        ShowError(FMainWindow, result.ErrorText + u"\r\n"_s + result.Details);
    }
    FRunning = false;
    return result;
}
