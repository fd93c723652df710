#pragma once

// Simulated encoders inside a test: N encoders on free 127.0.0.1 ports, the event loop on a
// background thread, and typed access to every encoder's settings, faults, on-air values and the
// frames it received. The destructor stops the loop and joins the thread.
//
//   encsim::TSimHarness sim(2);
//   sim.SetFaults(1, [](encsim::TSimFaults &f) { f.TimeoutAfter = 3; });
//   ... connect to 127.0.0.1:sim.Port(0) ...
//   ASSERT_TRUE(sim.WaitForFrames(1));
//   EXPECT_EQ(sim.OnAir(0).PI, 0x1234);

#include "SimConfig.h"
#include "SimEncoder.h"
#include "SimServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace encsim {

class TSimHarness
{
public:
    // ACount encoders with the default settings, or with AConfigure applied to the configuration
    // first (BasePort is forced to 0 and the address to 127.0.0.1). Throws std::runtime_error when
    // the listeners cannot be opened.
    explicit TSimHarness(int ACount = 1, const std::function<void(TSimConfig &)> &AConfigure = {});
    ~TSimHarness();
    TSimHarness(const TSimHarness &) = delete;
    TSimHarness &operator=(const TSimHarness &) = delete;

    int Count() const { return FServer->Count(); }
    int Port(int AIndex) const { return FServer->Ports().at(static_cast<std::size_t>(AIndex)); }
    const std::vector<int> &Ports() const { return FServer->Ports(); }

    // Copies taken under the loop's lock; the setters change one encoder in place.
    TSimOnAir OnAir(int AIndex) const;
    TSimIdentity Identity(int AIndex) const;
    TSimFaults Faults(int AIndex) const;
    void SetOnAir(int AIndex, const std::function<void(TSimOnAir &)> &AChange);
    void SetIdentity(int AIndex, const std::function<void(TSimIdentity &)> &AChange);
    void SetFaults(int AIndex, const std::function<void(TSimFaults &)> &AChange);

    // Every frame received so far, in arrival order (optionally of one encoder only).
    std::vector<TSimFrameRecord> Frames() const { return FServer->Records(); }
    std::vector<TSimFrameRecord> Frames(int AIndex) const;
    bool WaitForFrames(std::size_t ACount, std::chrono::milliseconds ATimeout = std::chrono::seconds(5)) const
    {
        return FServer->WaitForRecords(ACount, ATimeout);
    }
    void ClearFrames() { FServer->ClearRecords(); }

    std::uint64_t ConnectionsAccepted(int AIndex) const { return FServer->ConnectionsAccepted(AIndex); }
    // Power cycle: every link of the encoder ends, its values on air are the power-on ones.
    void Restart(int AIndex) { FServer->Restart(AIndex); }
    std::uint64_t Restarts(int AIndex) const { return FServer->Restarts(AIndex); }
    int OpenConnections(int AIndex) const { return FServer->OpenConnections(AIndex); }
    std::string StateJson() const { return FServer->StateJson(); }

    TSimServer &Server() { return *FServer; }

private:
    std::unique_ptr<TSimServer> FServer;
    std::thread FThread;
};

} // namespace encsim
