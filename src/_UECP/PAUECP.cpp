#include "_UECP/PAUECP.h"

#include "_UECP/UECPConst.h"

#include <algorithm>

TpaUECP::TpaUECP() : FData(DATA_STEP)
{
    AssertAutomataVersion(TCustomAutomata::GetVer());
}

TPack *TpaUECP::NewPacket()
{
    TPack *pack = TCustomAutomata::NewPacket();
    pack->Assign(FData.data(), FDataPos);
    return pack;
}

void TpaUECP::Reset()
{
    TCustomAutomata::Reset();
    FInnerState = uecpisStart;
    FDataPos = 0;
}

void TpaUECP::ProcessByte(std::uint8_t AByte)
{
    if (FInnerState == uecpisStop) {
        if (AByte == UECP_STP) {
            NewPacket();
            FDataPos = 0;
            FInnerState = uecpisStart;
            return;
        }
        if (FDataPos < MAX_FRAME_DATA) {
            if (FDataPos >= FData.size())
                FData.resize(FData.size() + DATA_STEP);
            FData[FDataPos++] = AByte;
            return;
        }
        // No frame is this long: drop it and let this byte start the search for the next 0xFE.
        ++FOverflows;
        FDataPos = 0;
        FInnerState = uecpisStart;
    }
    if (AByte == UECP_STA)
        FInnerState = uecpisStop;
    else
        AddUnknownByte(AByte);
}

std::string TpaUECP::GetName() const
{
    return TCustomAutomata::GetName() + "_UECP";
}

std::uint32_t TpaUECP::GetVer() const
{
    return VERSION;
}

void TpaUECP::FormatCommand(const std::uint8_t *ACommand, std::size_t ACommandSize,
                            std::vector<std::uint8_t> &NewCommand)
{
    if (ACommand == nullptr)
        ACommandSize = 0;
    NewCommand.resize(ACommandSize + 2);
    NewCommand[0] = UECP_STA;
    if (ACommandSize > 0)
        std::copy(ACommand, ACommand + ACommandSize, NewCommand.begin() + 1);
    NewCommand[ACommandSize + 1] = UECP_STP;
}
