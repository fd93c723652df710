// LoadFrom on arbitrary packets. With the low bit of the first byte set, the rest is taken as an
// unstuffed frame body and sealed with a correct CRC first, so that accepted frames are reached too.
// An accepted frame must carry a correct CRC (checked by a reference CRC of the fuzzer's own) and
// rebuild to a frame that loads the same elements.
#include "_UECP/UECPFrame.h"

#include <cstdlib>
#include <vector>

namespace {
// CRC-CCITT as the standard defines it, bit by bit (polynomial x^16 + x^12 + x^5 + 1, preset to
// all ones, sent inverted): written apart from the frame code so that it checks that code.
std::uint16_t ReferenceCRC(const std::vector<std::uint8_t> &ABytes, std::size_t ACount)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < ACount; ++i) {
        crc ^= static_cast<std::uint16_t>(ABytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

// An accepted frame carries the right CRC over everything before it, once the byte stuffing is
// undone (0xFD n stands for 0xFD + n).
bool CarriesItsCRC(const std::uint8_t *AData, std::size_t ASize)
{
    std::vector<std::uint8_t> raw;
    for (std::size_t i = 0; i < ASize; ++i) {
        if (AData[i] != 0xFD) {
            raw.push_back(AData[i]);
        } else {
            if (i + 1 >= ASize)
                return false;
            raw.push_back(static_cast<std::uint8_t>(0xFD + AData[++i]));
        }
    }
    if (raw.size() < 2)
        return false;
    const std::uint16_t crc = ReferenceCRC(raw, raw.size() - 2);
    return raw[raw.size() - 2] == (crc >> 8) && raw[raw.size() - 1] == (crc & 0xFF);
}

void CheckLoad(const std::uint8_t *AData, std::size_t ASize, bool AMustLoad)
{
    TUECPFrame f;
    const int result = f.LoadFrom(AData, ASize);
    if (result < TUECPFrame::LOAD_OK || result > TUECPFrame::LOAD_TOO_SHORT)
        std::abort();
    if (AMustLoad && result != TUECPFrame::LOAD_OK)
        std::abort();
    if (result == TUECPFrame::LOAD_OK && !CarriesItsCRC(AData, ASize))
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
