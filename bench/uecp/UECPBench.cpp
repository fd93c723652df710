// Throughput of the UECP layer: the receive path (bytes -> automaton -> LoadFrom -> elements) and
// the send path (elements -> GetFrame -> FormatCommand), against a plain memcpy of the same bytes.

#include "_UECP/PAUECP.h"
#include "_UECP/UECPFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t TCP_CHUNK = 1460; // one Ethernet segment of payload

// The event command list, one element per frame as the device sends them.
std::vector<TUECPMessagePtr> EventElements()
{
    std::vector<TUECPMessagePtr> list;
    list.push_back(UECPMakeCCT(0));
    list.push_back(UECPMakePI(0x5A12));
    list.push_back(UECPMakePTY(10));
    list.push_back(UECPMakeTATP(false, true));
    list.push_back(UECPMakePS("QUINTREL"));
    list.push_back(UECPMakePTYN("POP MUSC"));
    std::uint8_t rt[65];
    rt[0] = 0x01;
    for (int i = 1; i < 65; ++i)
        rt[i] = static_cast<std::uint8_t>(' ' + i % 90); // plain text
    list.push_back(UECPMakeRT(rt));
    list.push_back(UECPMakeMS(1));
    list.push_back(UECPMakeDI(1, 0, 0, 1));
    list.push_back(UECPMakeDPSWrite(1, 0, std::string(64, 'D')));
    return list;
}

// An encoder's answer stream: acknowledgements, read-backs and a few frames with stuffed bytes.
TByteDynArray AnswerStream(std::size_t AMinBytes, std::size_t &AFrames)
{
    TpaUECP pa;
    TByteDynArray stream, body, wire;
    AFrames = 0;
    std::uint8_t sqc = 0;
    while (stream.size() < AMinBytes) {
        TUECPFrame f;
        f.SetSequence(sqc++);
        switch (AFrames % 4) {
        case 0: {
            auto ack = std::make_unique<TUECPMessage>(UECP_MEC_ACK);
            ack->SetData({0, sqc});
            f.AddMessage(std::move(ack));
            break;
        }
        case 1:
            f.AddMessage(UECPMakePI(0xFEFF)); // stuffed
            f.AddMessage(UECPMakePS("ON AIR  "));
            break;
        case 2: {
            std::uint8_t rt[65];
            for (int i = 0; i < 65; ++i)
                rt[i] = static_cast<std::uint8_t>(0x20 + (i * 7) % 0xE0);
            f.AddMessage(UECPMakeRT(rt));
            break;
        }
        default:
            f.AddMessage(UECPMakeNB(UECP_SUB_READ_SITE_NAME, {'S', 'i', 't', 'e', ' ', 'N', 'o', 'r', 't', 'h'}));
            break;
        }
        f.GetFrame(body);
        pa.FormatCommand(body.data(), body.size(), wire);
        stream.insert(stream.end(), wire.begin(), wire.end());
        ++AFrames;
    }
    return stream;
}

void BM_ReceivePath(benchmark::State &state)
{
    std::size_t frames = 0;
    const TByteDynArray stream = AnswerStream(64 * 1024, frames);
    TpaUECP pa;
    TUECPFrame frame;
    std::size_t elements = 0;
    std::size_t bad = 0;
    pa.SetOnPacket([&](TCustomAutomata *S) {
        for (int i = 0; i < S->PacketCount(); ++i) {
            const TPack *p = S->GetPacket(i);
            if (frame.LoadFrom(p->Data.get(), static_cast<std::size_t>(p->DataSize)) != TUECPFrame::LOAD_OK)
                ++bad;
            elements += static_cast<std::size_t>(frame.Count());
        }
    });
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += TCP_CHUNK)
            pa.OnData(stream.data() + at, std::min(TCP_CHUNK, stream.size() - at));
        benchmark::DoNotOptimize(elements);
    }
    if (bad != 0)
        state.SkipWithError("a frame failed to load");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePath);

void BM_SendPath(benchmark::State &state)
{
    TpaUECP pa;
    TByteDynArray body, wire;
    std::size_t bytes = 0;
    std::size_t frames = 0;
    std::uint8_t sqc = 0;
    for (auto _ : state) {
        // Elements are built per command, as the device does from its queue.
        for (auto &element : EventElements()) {
            TUECPFrame f;
            f.SetSequence(sqc++);
            f.AddMessage(std::move(element));
            f.GetFrame(body);
            pa.FormatCommand(body.data(), body.size(), wire);
            bytes += wire.size();
            ++frames;
            benchmark::DoNotOptimize(wire.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendPath);

// Ceiling: copying the receive stream in the same chunks.
void BM_MemcpyCeiling(benchmark::State &state)
{
    std::size_t frames = 0;
    const TByteDynArray stream = AnswerStream(64 * 1024, frames);
    TByteDynArray dest(TCP_CHUNK);
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += TCP_CHUNK) {
            const std::size_t n = std::min(TCP_CHUNK, stream.size() - at);
            std::memcpy(dest.data(), stream.data() + at, n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyCeiling);

} // namespace

BENCHMARK_MAIN();
