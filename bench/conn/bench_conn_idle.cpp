// Idle cost of 500 devices, each with its own connection to its own local listening socket:
// process CPU over 10 s (getrusage) and resident memory, first with the links down, then connected
// with nothing flowing.

#include "_conn/ConnTCPfun.h"
#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A minimal packet splitter so the devices run with a real automaton.
class TBenchAutomata : public TCustomAutomata
{
public:
    void ProcessByte(std::uint8_t) override {}
    void FormatCommand(const std::uint8_t *ACommand, std::size_t ASize, std::vector<std::uint8_t> &ANew) override
    {
        ANew.assign(ACommand, ACommand + ASize);
    }
};

// The queue device as the encoder devices use it, with nothing to pair.
class TBenchDevice : public TCustomQueueDevice
{
public:
    using TCustomQueueDevice::TCustomQueueDevice;
    ~TBenchDevice() override { StopDevice(); }

protected:
    void OnQueue(TPack *, TPack *, bool &, bool &) override {}
};

double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long RssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void Measure(const char *AState, TTestMainThreadDispatcher &ADisp, int ASeconds)
{
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::seconds(ASeconds);
    // The "main thread" serves calls the way an event loop would: blocked until one arrives.
    while (std::chrono::steady_clock::now() < end)
        ADisp.processPending(100);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("%-22s cpu %.3f s over %.1f s = %.3f%% of one core, RSS %ld KiB\n", AState, cpu, wall,
                100.0 * cpu / wall, RssKiB());
}

int OpenListener(int &APort)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0 || ::listen(fd, 4) < 0)
        return -1;
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    APort = ntohs(addr.sin_port);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    const int devices = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    // Three descriptors per device (listener, accepted peer, client) plus one waker each.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    std::vector<int> listeners, ports;
    for (int i = 0; i < devices; ++i) {
        int port = 0;
        int fd = OpenListener(port);
        if (fd < 0) {
            std::perror("listen");
            return 1;
        }
        listeners.push_back(fd);
        ports.push_back(port);
    }

    TTestMainThreadDispatcher disp;
    struct TCounter
    {
        long Connected = 0;
        void OnStatus(TCustomDevice *, TConnStatus AStatus) { Connected += AStatus == stConnected ? 1 : 0; }
    } counter;

    const long rss0 = RssKiB();
    {
        TCustomDeviceManager mgr(&disp);
        mgr.SetOnDeviceStatus(Method(&counter, &TCounter::OnStatus));
        for (int i = 0; i < devices; ++i) {
            TCustomDevice *dev = mgr.CreateDevice<TBenchDevice, TConn1TCPfun, TBenchAutomata>(nullptr);
            dev->Conn()->SetProp(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
            dev->Conn()->SetProp(QStringLiteral("PORT"), ports[static_cast<std::size_t>(i)]);
        }
        std::printf("%d devices (%d threads each), RSS before %ld KiB, set-up cpu %.2f s\n", devices, 3, rss0,
                    CpuSeconds());
        Measure("idle, not connected", disp, seconds);

        for (int i = 0; i < devices; ++i)
            mgr.GetDevice(i)->Connect();
        std::vector<int> peers;
        for (int fd : listeners) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) > 0)
                peers.push_back(::accept(fd, nullptr, nullptr));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (counter.Connected < devices && std::chrono::steady_clock::now() < deadline)
            disp.processPending(50);
        std::printf("connected: %ld of %d (peers accepted: %zu), cpu so far %.2f s\n", counter.Connected, devices,
                    peers.size(), CpuSeconds());
        Measure("connected, idle", disp, seconds);

        for (int i = 0; i < devices; ++i)
            mgr.GetDevice(i)->Disconnect();
        // The manager stops the devices while serving their pending main-thread calls.
        const double clear0 = CpuSeconds();
        mgr.Clear();
        std::printf("stopping %d devices: cpu %.2f s\n", devices, CpuSeconds() - clear0);
        for (int fd : peers)
            ::close(fd);
    }
    for (int fd : listeners)
        ::close(fd);
    return 0;
}
