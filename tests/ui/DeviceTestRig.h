#pragma once

// An encoder device wired as the program wires it (TCP connection, UECP parser, a device record with
// a fresh configuration) whose main-thread calls run from the Qt event loop of the test.

#include "_conn/ConnTCPfun.h"
#include "_conn/MainThreadDispatcher.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/devUECPa.h"

#include "app/GuiDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>

namespace uitest {

// The texts of the message boxes shown so far, in order.
inline QStringList ShownTexts()
{
    QStringList out;
    for (const TShownMessage &m : ShownMessages())
        out << m.Text;
    return out;
}

// Runs the event loop until APred holds; false when the guard time ran out first.
inline bool PumpUntil(const std::function<bool()> &APred, int AGuardMs = 15000)
{
    QDeadlineTimer guard(AGuardMs);
    while (!APred()) {
        if (guard.hasExpired())
            return APred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

class TEncoderRig
{
public:
    explicit TEncoderRig(int APort = 1, quint32 AID = 7)
    {
        Rec.ID = AID;
        Rec.DConfig = std::make_unique<TDevConfig>();
        Rec.DConfig->SetID(qint32(AID));
        Rec.IP = QStringLiteral("127.0.0.1");
        Rec.Port = APort;
        Rec.Enabled = true;
        Dev = NewStartedDevice<TDevUECPa>(&Disp);
        Dev->SetAdoptConnections(true);
        Conn = NewStartedConnection<TConn1TCPfun>(true);
        Conn->SetProp(QStringLiteral("HOST"), Rec.IP);
        Conn->SetProp(QStringLiteral("PORT"), APort);
        Conn->SetReconnectTimeout(100);
        Dev->SetConn(Conn);
        Dev->SetConfig(&Rec);
        Rec.DevRef = Dev;
        Dev->SetSilent(false);
    }

    ~TEncoderRig()
    {
        Dev->Disconnect();
        PumpUntil([this] { return Conn->Connected() == stDisconnected; }, 3000);
        // Owner's order: stop the device thread (serving its main-thread calls), then free it.
        Dev->Stop();
        Dev->SetConfig(nullptr);
        delete Dev;
    }

    TEncoderRig(const TEncoderRig &) = delete;
    TEncoderRig &operator=(const TEncoderRig &) = delete;

    TDevConfig &Cfg() { return *Rec.DConfig; }

    TQtMainThreadDispatcher Disp; // first: outlives the device that calls into it
    TDevicePhysicalDescriptor Rec;
    TDevUECPa *Dev = nullptr;
    TConn1TCPfun *Conn = nullptr; // owned by the device
};

} // namespace uitest

#include "_UECP/PAUECP.h"
#include "_conn/DevManager.h"

namespace uitest {

// Device records with their encoder devices made by a device manager, as the main window makes them.
class TManagedEncoders
{
public:
    TManagedEncoders() : Mgr(&Disp) {}
    ~TManagedEncoders()
    {
        for (int i = 0; i < Mgr.Count(); ++i)
            Mgr.GetDevice(i)->Disconnect();
        Mgr.Clear();
    }

    TDevicePhysicalDescriptor *Add(int APort, quint32 AID, int AConnectAttempts = 1)
    {
        auto rec = std::make_unique<TDevicePhysicalDescriptor>();
        rec->ID = AID;
        rec->IP = QStringLiteral("127.0.0.1");
        rec->Port = APort;
        rec->Enabled = true;
        rec->DConfig = std::make_unique<TDevConfig>();
        rec->DConfig->SetID(qint32(AID));
        TCustomDevice *dev = Mgr.CreateDevice<TDevUECPa, TConn1TCPfun, TpaUECP>(rec.get());
        dev->Conn()->SetConnectAttempts(AConnectAttempts);
        dev->Conn()->SetReconnectTimeout(100);
        dev->SetSilent(false);
        rec->DevRef = dev;
        Records.push_back(std::move(rec));
        return Records.back().get();
    }
    TDevUECPa *Dev(TDevicePhysicalDescriptor *ARec) { return static_cast<TDevUECPa *>(ARec->DevRef); }

    TQtMainThreadDispatcher Disp; // first: outlives the devices that call into it
    std::vector<std::unique_ptr<TDevicePhysicalDescriptor>> Records; // outlive the manager's devices
    TCustomDeviceManager Mgr;
};

} // namespace uitest
