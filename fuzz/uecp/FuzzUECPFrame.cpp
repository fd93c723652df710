// LoadFrom on arbitrary packets; an accepted frame must rebuild to a frame that loads the same.
#include "_UECP/UECPFrame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TUECPFrame f;
    const int result = f.LoadFrom(Data, Size);
    if (result < TUECPFrame::LOAD_OK || result > TUECPFrame::LOAD_TOO_SHORT)
        std::abort();
    for (int i = 0; i < f.Count(); ++i)
        if (f.Items(i) == nullptr || !f.Items(i)->IsValid())
            std::abort();
    if (result != TUECPFrame::LOAD_OK)
        return 0;
    TByteDynArray rebuilt;
    f.GetFrame(rebuilt);
    TUECPFrame again;
    if (again.LoadFrom(rebuilt) != TUECPFrame::LOAD_OK || again.Count() != f.Count() ||
        again.Address() != f.Address() || again.Sequence() != f.Sequence())
        std::abort();
    for (int i = 0; i < f.Count(); ++i)
        if (!(*again.Items(i) == *f.Items(i)))
            std::abort();
    return 0;
}
