#pragma once

// A UECP device wired the way the device manager wires it (TCP connection, UECP parser, a device
// record with a fresh configuration), with the test thread as the dispatcher's main thread.

#include "_UECP/devUECP.h"
#include "_conn/ConnTCPfun.h"
#include "_conn/MainThreadDispatcher.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devtest {

std::vector<std::uint8_t> Unhex(const std::string &AHex);
std::string Hex(const std::vector<std::uint8_t> &AData);
// The wire form of a recorded frame: 0xFE, the stuffed bytes, 0xFF, as hex.
std::string WireHex(const std::vector<std::uint8_t> &ARaw);

template <class TDev> class TDeviceRig
{
public:
    explicit TDeviceRig(int APort)
    {
        Rec.DConfig = std::make_unique<TDevConfig>();
        Rec.IP = QStringLiteral("127.0.0.1");
        Rec.Port = APort;
        Dev = NewStartedDevice<TDev>(&Disp);
        Dev->SetAdoptConnections(true);
        Conn = NewStartedConnection<TConn1TCPfun>(true);
        Conn->SetProp(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
        Conn->SetProp(QStringLiteral("PORT"), APort);
        Conn->SetReconnectTimeout(100);
        Dev->SetConn(Conn);
        Dev->SetConfig(&Rec);
        Dev->SetOnDeviceStatus(TDeviceStatusEvent::FromFunction(this, [this](TCustomDevice *, TConnStatus AStatus) {
            std::lock_guard<std::mutex> guard(FLock);
            FStatuses.push_back(AStatus);
        }));
        Dev->SetSilent(false);
    }

    ~TDeviceRig()
    {
        Dev->Disconnect();
        PumpUntil([this] { return Conn->Connected() == stDisconnected; }, 3000);
        // Owner's order: stop the device thread (serving its main-thread calls), then free it.
        Dev->Stop();
        Dev->SetConfig(nullptr);
        delete Dev;
    }

    TDeviceRig(const TDeviceRig &) = delete;
    TDeviceRig &operator=(const TDeviceRig &) = delete;

    // Runs the device's main-thread calls until APred holds or the time-out passes.
    bool PumpUntil(const std::function<bool()> &APred, int ATimeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (!APred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return APred();
            Disp.processPending(5);
        }
        // What the device posted before the moment seen (the record's writes) is in place too.
        Disp.processPending(0);
        return true;
    }
    void PumpFor(int AMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (std::chrono::steady_clock::now() < until)
            Disp.processPending(5);
    }

    // The number of times the device's main-thread status listeners saw AStatus.
    int StatusSeen(TConnStatus AStatus)
    {
        std::lock_guard<std::mutex> guard(FLock);
        int n = 0;
        for (TConnStatus s : FStatuses)
            n += s == AStatus ? 1 : 0;
        return n;
    }

    // Connects and waits until the device itself has handled the link coming up.
    bool ConnectAndWait()
    {
        const int before = StatusSeen(stConnected);
        Dev->Connect();
        return PumpUntil([&] { return StatusSeen(stConnected) > before; });
    }
    bool DisconnectAndWait()
    {
        const int before = StatusSeen(stDisconnected);
        Dev->Disconnect();
        return PumpUntil([&] { return StatusSeen(stDisconnected) > before; });
    }

    TDevConfig &Cfg() { return *Rec.DConfig; }

    TTestMainThreadDispatcher Disp; // first: outlives the device that calls into it
    TDevicePhysicalDescriptor Rec;
    TDev *Dev = nullptr;
    TConn1TCPfun *Conn = nullptr; // owned by the device

private:
    std::mutex FLock;
    std::vector<TConnStatus> FStatuses;
};

// A bare TCP peer on 127.0.0.1 for answers the simulator never gives (unsolicited frames, broken
// frames at chosen moments). Non-blocking, so the test thread can pump the dispatcher meanwhile.
class TRawPeer
{
public:
    TRawPeer();
    ~TRawPeer();
    int Port() const { return FPort; }
    // Takes a waiting connection, if any.
    bool TryAccept();
    // Appends whatever has arrived; false when nothing did.
    bool TryRead(std::vector<std::uint8_t> &AOut);
    void Write(const std::vector<std::uint8_t> &AData);

private:
    int FListen = -1;
    int FPeer = -1;
    int FPort = 0;
};

} // namespace devtest
