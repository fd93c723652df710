#include "_conn/CustomAutomata.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void TPack::Assign(const std::uint8_t *AData, std::size_t ASize)
{
    DataSize = static_cast<int>(ASize);
    if (ASize == 0 || AData == nullptr) {
        DataSize = 0;
        Data.reset();
        return;
    }
    Data = std::make_unique<std::uint8_t[]>(ASize);
    std::memcpy(Data.get(), AData, ASize);
}

double QsNowDateTime()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    // timegm of the broken-down local time gives the local wall clock as if it were UTC.
    const double localSecs = static_cast<double>(timegm(&local));
    const double millis = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    constexpr double UnixEpochDays = 25569.0; // 1970-01-01 counted from 1899-12-30
    return UnixEpochDays + (localSecs + millis / 1000.0) / 86400.0;
}

void QsAssertionFailed(const char *AMessage)
{
    std::fprintf(stderr, "Assertion failed: %s\n", AMessage);
    std::fflush(stderr);
    std::abort();
}

void AssertAutomataVersion(std::uint32_t AVersion)
{
    if (!AutomataVersionOk(AVersion))
        QsAssertionFailed("Automata Version Differs");
}

TCustomAutomata::TCustomAutomata() : FUnknownData(UNKNOWN_DATA_STEP) {}

TCustomAutomata::~TCustomAutomata() = default;

TPack *TCustomAutomata::NewPacket()
{
    auto pack = std::make_unique<TPack>();
    pack->TimeStamp = QsNowDateTime();
    FPackets.push_back(std::move(pack));
    return FPackets.back().get();
}

void TCustomAutomata::Reset() {}

void TCustomAutomata::AddUnknownByte(std::uint8_t AByte)
{
    if (FUDataPos >= static_cast<int>(FUnknownData.size()))
        FUnknownData.resize(FUnknownData.size() + UNKNOWN_DATA_STEP);
    FUnknownData[static_cast<std::size_t>(FUDataPos++)] = AByte;
}

std::string TCustomAutomata::GetName() const
{
    return "PA_";
}

std::uint32_t TCustomAutomata::GetVer() const
{
    return AUTOMATA_BASE_VERSION;
}

void TCustomAutomata::Flush()
{
    // A receiver that feeds or flushes again from inside its notification must not see the same
    // packets twice: nested flushes leave new packets waiting for the next flush.
    if (FFlushing)
        return;
    FFlushing = true;
    // A throwing receiver must not leave the automaton deaf to every later flush.
    struct FlushGuard
    {
        bool &Flag;
        ~FlushGuard() { Flag = false; }
    } guard{FFlushing};
    FDelivering = FPackets.size();
    if (FDelivering > 0 && FOnPacket)
        FOnPacket(this);
    // The receiver may have cleared the list (Clear zeroes FDelivering) and fed new packets meanwhile.
    FPackets.erase(FPackets.begin(),
                   FPackets.begin() + static_cast<std::ptrdiff_t>(std::min(FDelivering, FPackets.size())));
    FDelivering = 0;
    if (FUDataPos > 0 && FOnUnknownData)
        FOnUnknownData(this, FUnknownData.data(), FUDataPos);
    FUDataPos = 0;
}

void TCustomAutomata::OnData(const void *AData, std::size_t ADataSize)
{
    if (AData == nullptr || ADataSize == 0)
        return;
    const auto *bytes = static_cast<const std::uint8_t *>(AData);
    for (std::size_t i = FDataSkip; i < ADataSize; ++i)
        ProcessByte(bytes[i]);
    Flush();
}

void TCustomAutomata::FormatCommand(const std::string &ACommand, std::vector<std::uint8_t> &NewCommand)
{
    FormatCommand(reinterpret_cast<const std::uint8_t *>(ACommand.data()), ACommand.size(), NewCommand);
}

void TCustomAutomata::Clear()
{
    Reset();
    FPackets.clear();
    FDelivering = 0;
}

TPack *TCustomAutomata::GetPacket(int AIndex) const
{
    if (AIndex < 0 || AIndex >= static_cast<int>(FPackets.size()))
        return nullptr;
    return FPackets[static_cast<std::size_t>(AIndex)].get();
}
