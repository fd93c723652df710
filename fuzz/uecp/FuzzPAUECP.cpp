// The receive path as a device runs it: chunks into the automaton, packets into LoadFrom.
// The first input byte picks the chunk size so that frames are also split across chunks.
#include "_UECP/PAUECP.h"
#include "_UECP/UECPFrame.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    const std::size_t chunk = 1 + Data[0] % 64;
    ++Data;
    --Size;

    TpaUECP pa;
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
        }
    });
    pa.SetOnUnknownData(
        [&](TCustomAutomata *, const std::uint8_t *, int N) { unknown += static_cast<std::size_t>(N); });
    for (std::size_t at = 0; at < Size; at += chunk)
        pa.OnData(Data + at, std::min(chunk, Size - at));
    // Every byte is either a delimiter, packet data, unknown, still collected or dropped by the cap.
    if (delivered + unknown + pa.DataPos() > Size)
        std::abort();
    pa.Clear();
    return 0;
}
