#include "SimHarness.h"

#include <stdexcept>

namespace encsim {

TSimHarness::TSimHarness(int ACount, const std::function<void(TSimConfig &)> &AConfigure)
{
    TSimConfig config;
    config.Count = ACount;
    if (AConfigure)
        AConfigure(config);
    config.BasePort = 0;
    config.BindAddress = "127.0.0.1";
    FServer = std::make_unique<TSimServer>(std::move(config));
    FServer->SetKeepRecords(true);
    std::string error;
    if (!FServer->Open(error))
        throw std::runtime_error("encoder simulator: " + error);
    FThread = std::thread([this] { FServer->Run(); });
}

TSimHarness::~TSimHarness()
{
    // The loop thread uses the server until Run returns: stop, join, then free.
    FServer->Stop();
    if (FThread.joinable())
        FThread.join();
}

TSimOnAir TSimHarness::OnAir(int AIndex) const
{
    TSimOnAir out;
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { out = e.Config().OnAir; });
    return out;
}

TSimIdentity TSimHarness::Identity(int AIndex) const
{
    TSimIdentity out;
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { out = e.Config().Identity; });
    return out;
}

TSimFaults TSimHarness::Faults(int AIndex) const
{
    TSimFaults out;
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { out = e.Config().Faults; });
    return out;
}

void TSimHarness::SetOnAir(int AIndex, const std::function<void(TSimOnAir &)> &AChange)
{
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { AChange(e.Config().OnAir); });
}

void TSimHarness::SetIdentity(int AIndex, const std::function<void(TSimIdentity &)> &AChange)
{
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { AChange(e.Config().Identity); });
}

void TSimHarness::SetFaults(int AIndex, const std::function<void(TSimFaults &)> &AChange)
{
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { AChange(e.Config().Faults); });
}

std::vector<TSimFrameRecord> TSimHarness::Frames(int AIndex) const
{
    std::vector<TSimFrameRecord> out;
    for (auto &r : FServer->Records())
        if (r.Encoder == AIndex)
            out.push_back(std::move(r));
    return out;
}

} // namespace encsim
