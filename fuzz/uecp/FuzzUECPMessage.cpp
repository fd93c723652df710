// Element parsing from arbitrary bytes: every start offset, re-save, clone and all readers.
#include "_UECP/UECPMessage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    std::size_t offset = 0;
    while (offset <= Size) {
        TUECPMessage m(Data, Size, offset);
        if (!m.IsValid())
            break;
        TByteDynArray wire;
        m.SaveTo(wire);
        if (!wire.empty()) {
            // What was written must read back unchanged.
            TUECPMessage back(wire, 0);
            if (!(back == m))
                std::abort();
        }
        auto clone = m.Clone();
        if (!(*clone == m))
            std::abort();
        volatile std::size_t sink = m.PI() + m.PS().size() + m.TA() + m.TP() + m.DI(3) + m.MS() + m.PTY() +
                                    m.RDSOnOff() + m.CCT() + m.RTText().size() + m.AckCode() + m.AccessEnabled() +
                                    m.PTYN().size() + static_cast<std::size_t>(m.SubCommand() + 1);
        (void)sink;
        TUECPDPSInfo dps;
        UECP_SUB_CAPS_INFO caps;
        std::string text;
        std::uint8_t mac[UECP_MAC_SIZE];
        std::uint8_t current = 0;
        std::vector<TUECPPortEntry> ports;
        std::uint8_t bc = 0;
        UECPReadDPS(m, dps);
        UECPReadCaps(m, caps);
        UECPReadText(m, UECP_SUB_READ_SERIAL, text);
        UECPReadMAC(m, mac);
        UECPReadPorts(m, current, ports);
        UECPReadRTAnswer(m, bc, text);
        m.MakerCode();
        offset += m.WireLength();
    }
    return 0;
}
