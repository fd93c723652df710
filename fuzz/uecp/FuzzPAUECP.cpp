// The receive path as a device runs it: chunks into the automaton, packets into LoadFrom.
// The first input byte picks the chunk size so that frames are also split across chunks. The same
// bytes cut in other chunk sizes must give the same packets, and a frame built from the input (its
// body stuffed between the delimiters) must come out as exactly that body.
#include "_UECP/PAUECP.h"
#include "_UECP/UECPFrame.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
using TPackets = std::vector<std::vector<std::uint8_t>>;

TPackets Cut(const std::uint8_t *AData, std::size_t ASize, std::size_t AChunk)
{
    TpaUECP pa;
    TPackets packets;
    std::size_t delivered = 0;
    std::size_t unknown = 0;
    pa.SetOnPacket([&](TCustomAutomata *S) {
        for (int i = 0; i < S->PacketCount(); ++i) {
            const TPack *p = S->GetPacket(i);
            if (p == nullptr || p->DataSize < 0 || static_cast<std::size_t>(p->DataSize) > TpaUECP::MAX_FRAME_DATA)
                std::abort();
            TUECPFrame f;
            f.LoadFrom(p->Data.get(), static_cast<std::size_t>(p->DataSize));
            delivered += static_cast<std::size_t>(p->DataSize);
            packets.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
        }
    });
    pa.SetOnUnknownData(
        [&](TCustomAutomata *, const std::uint8_t *, int N) { unknown += static_cast<std::size_t>(N); });
    for (std::size_t at = 0; at < ASize; at += AChunk)
        pa.OnData(AData + at, std::min(AChunk, ASize - at));
    // Every byte is either a delimiter, packet data, unknown, still collected or dropped by the cap.
    if (delivered + unknown + pa.DataPos() > ASize)
        std::abort();
    pa.Clear();
    return packets;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    const std::size_t chunk = 1 + Data[0] % 64;
    ++Data;
    --Size;

    const TPackets packets = Cut(Data, Size, chunk);
    if (Cut(Data, Size, 1) != packets || Cut(Data, Size, Size + 1) != packets)
        std::abort();

    // The input as the body of one frame on the wire.
    std::vector<std::uint8_t> body;
    TUECPFrame::Stuff(Data, Size, body);
    if (body.empty() || body.size() > TpaUECP::MAX_FRAME_DATA)
        return 0;
    std::vector<std::uint8_t> wire{0xFE};
    wire.insert(wire.end(), body.begin(), body.end());
    wire.push_back(0xFF);
    const TPackets framed = Cut(wire.data(), wire.size(), chunk);
    if (framed.size() != 1 || framed.front() != body)
        std::abort();
    return 0;
}
