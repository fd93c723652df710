// LoadFrom on arbitrary packets. With the low bit of the first byte set, the rest is taken as an
// unstuffed frame body and sealed with a correct CRC first, so that accepted frames are reached too.
// An accepted frame must rebuild to a frame that loads the same elements.
#include "_UECP/UECPFrame.h"

#include <cstdlib>

namespace {
void CheckLoad(const std::uint8_t *AData, std::size_t ASize, bool AMustLoad)
{
    TUECPFrame f;
    const int result = f.LoadFrom(AData, ASize);
    if (result < TUECPFrame::LOAD_OK || result > TUECPFrame::LOAD_TOO_SHORT)
        std::abort();
    if (AMustLoad && result != TUECPFrame::LOAD_OK)
        std::abort();
    for (int i = 0; i < f.Count(); ++i)
        if (f.Items(i) == nullptr || !f.Items(i)->IsValid())
            std::abort();
    if (result != TUECPFrame::LOAD_OK)
        return;

    TByteDynArray rebuilt;
    f.GetFrame(rebuilt);
    TUECPFrame again;
    if (again.LoadFrom(rebuilt) != TUECPFrame::LOAD_OK || again.Address() != f.Address() ||
        again.Sequence() != f.Sequence())
        std::abort();
    // Elements too long for the wire (over 255 bytes) are left out when writing.
    int j = 0;
    for (int i = 0; i < f.Count(); ++i) {
        if (f.Items(i)->WireLength() > 255)
            continue;
        if (again.Items(j) == nullptr || !(*again.Items(j) == *f.Items(i)))
            std::abort();
        ++j;
    }
    if (j != again.Count())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0) {
        CheckLoad(Data, 0, false);
        return 0;
    }
    if ((Data[0] & 1) == 0) {
        CheckLoad(Data + 1, Size - 1, false);
        return 0;
    }
    TByteDynArray raw(Data + 1, Data + Size);
    const std::uint16_t crc = TUECPFrame::GetCRC(raw.data(), raw.size());
    raw.push_back(static_cast<std::uint8_t>(crc >> 8));
    raw.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    TByteDynArray wire;
    TUECPFrame::Stuff(raw.data(), raw.size(), wire);
    CheckLoad(wire.data(), wire.size(), raw.size() > 5);
    return 0;
}
