// Cost of one simulated exchange: the protocol work alone, and a full round trip over loopback.

#include "SimClient.h"
#include "SimEncoder.h"
#include "SimHarness.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<std::unique_ptr<TUECPMessage>> PIRequest()
{
    std::vector<std::unique_ptr<TUECPMessage>> v;
    v.push_back(UECPMakeRequest(UECP_MEC_PI, {0, 0}));
    return v;
}

void BM_HandleRequest(benchmark::State &AState)
{
    encsim::TSimEncoder enc(0, 7000, encsim::TSimEncoderConfig{});
    TUECPFrame f;
    f.AddMessage(UECPMakeRequest(UECP_MEC_PI, {0, 0}));
    TByteDynArray packet;
    f.GetFrame(packet);
    for (auto _ : AState) {
        encsim::TSimFrameRecord rec;
        auto reply = enc.HandlePacket(packet.data(), packet.size(), 1, rec);
        benchmark::DoNotOptimize(reply.Bytes.data());
    }
}
BENCHMARK(BM_HandleRequest);

void BM_RoundTrip(benchmark::State &AState)
{
    encsim::TSimHarness sim(1);
    sim.Server().SetKeepRecords(false); // a long run must not grow the record list
    encsim::TSimClient client;
    if (!client.Connect(sim.Port(0))) {
        AState.SkipWithError("connect failed");
        return;
    }
    std::uint8_t sqc = 0;
    for (auto _ : AState) {
        TUECPFrame answer;
        if (client.Exchange(PIRequest(), sqc++, answer) != TUECPFrame::LOAD_OK) {
            AState.SkipWithError("no valid answer");
            break;
        }
    }
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
