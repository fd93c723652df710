#pragma once

// An encoder device wired as the program wires it (TCP connection, UECP parser, a device record with
// a fresh configuration) whose main-thread calls run from the Qt event loop of the test.

#include "_conn/ConnTCPfun.h"
#include "_conn/MainThreadDispatcher.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/devUECPa.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>

namespace uitest {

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
