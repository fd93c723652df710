#include "SimHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <stdexcept>

namespace encsim {

namespace {

// Ports of simulators that are gone stay bound, never listening, until the process ends: a connect
// to them is refused as before. Tests run side by side, and a program under test may still try a
// gone simulator's port (a stop sequence, a slow retry). Were the port free, a simulator of another
// test could take it and count that connect as its own.
void HoldRefused(const std::vector<int> &APorts)
{
    static std::mutex lock;
    static std::deque<int> held;
    constexpr std::size_t MaxHeld = 4096; // the oldest are let go first
    std::lock_guard guard(lock);
    for (int port : APorts) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one); // the port's TIME_WAIT links
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd); // taken meanwhile
            continue;
        }
        held.push_back(fd);
        if (held.size() > MaxHeld) {
            ::close(held.front());
            held.pop_front();
        }
    }
}

} // namespace

TSimHarness::TSimHarness(int ACount, const std::function<void(TSimConfig &)> &AConfigure)
{
    TSimConfig config;
    config.Count = ACount;
    if (AConfigure)
        AConfigure(config);
    config.BasePort = 0;
    config.BindAddress = "127.0.0.1";
    FServer = std::make_unique<TSimServer>(std::move(config));
    FServer->SetKeepRecords(true);
    std::string error;
    if (!FServer->Open(error))
        throw std::runtime_error("encoder simulator: " + error);
    FThread = std::thread([this] { FServer->Run(); });
}

TSimHarness::~TSimHarness()
{
    // The loop thread uses the server until Run returns: stop, join, then free.
    FServer->Stop();
    if (FThread.joinable())
        FThread.join();
    const std::vector<int> ports = FServer->Ports();
    FServer.reset();
    HoldRefused(ports);
}

TSimOnAir TSimHarness::OnAir(int AIndex) const
{
    TSimOnAir out;
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { out = e.Config().OnAir; });
    return out;
}

TSimIdentity TSimHarness::Identity(int AIndex) const
{
    TSimIdentity out;
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { out = e.Config().Identity; });
    return out;
}

TSimFaults TSimHarness::Faults(int AIndex) const
{
    TSimFaults out;
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { out = e.Config().Faults; });
    return out;
}

void TSimHarness::SetOnAir(int AIndex, const std::function<void(TSimOnAir &)> &AChange)
{
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { AChange(e.Config().OnAir); });
}

void TSimHarness::SetIdentity(int AIndex, const std::function<void(TSimIdentity &)> &AChange)
{
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { AChange(e.Config().Identity); });
}

void TSimHarness::SetFaults(int AIndex, const std::function<void(TSimFaults &)> &AChange)
{
    FServer->WithEncoder(AIndex, [&](TSimEncoder &e) { AChange(e.Config().Faults); });
}

std::vector<TSimFrameRecord> TSimHarness::Frames(int AIndex) const
{
    std::vector<TSimFrameRecord> out;
    for (auto &r : FServer->Records())
        if (r.Encoder == AIndex)
            out.push_back(std::move(r));
    return out;
}

} // namespace encsim
