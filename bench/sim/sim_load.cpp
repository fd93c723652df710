// sim-load: a burst of UECP requests against many simulated encoders at once (127.0.0.1 only),
// with the simulator's CPU time and memory read from /proc around the burst.
//
//   encoder-sim --count 1000 --port 20000 &
//   sim-load --port 20000 --count 1000 --requests 23 --pid $! [--idle 10]

#include "_UECP/PAUECP.h"
#include "_UECP/UECPFrame.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TProcSample
{
    double CpuSeconds = 0; // user + system
    long RssKiB = 0;
};

TProcSample Sample(int APid)
{
    TProcSample s;
    if (APid <= 0)
        return s;
    std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name (which may hold spaces) start behind the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    s.CpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(APid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            s.RssKiB = std::atol(line.c_str() + 6);
    return s;
}

// The inspection the system runs on every connect: the same elements in the same order.
std::vector<std::vector<std::uint8_t>> InspectionElements()
{
    const char *hex[] = {"2c02",       "2d034e4216",     "17033aff02",    "2d034e4208",  "2d034e4210", "2d034e420b",
                         "2d034e420c", "2d034e420d",     "2d034e4212",    "170301 0000", "2d034e4214", "17011e",
                         "17012f",     "2d054e42000000", "1704 0a000000", "17033e0000",  "1703020000", "1703030000",
                         "1703070000", "1703050000",     "1703040000",    "17021600",    "0100001234"};
    std::vector<std::vector<std::uint8_t>> out;
    for (const char *h : hex) {
        std::vector<std::uint8_t> b;
        std::string digits;
        for (const char *p = h; *p; ++p)
            if (*p != ' ')
                digits += *p;
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            b.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(b));
    }
    return out;
}

struct TConn
{
    int Fd = -1;
    int Sent = 0;
    int Answered = 0;
    bool Failed = false;
    TpaUECP Parser;
    int Packets = 0;
    std::chrono::steady_clock::time_point LastSend;
};

} // namespace

int main(int argc, char **argv)
{
    int basePort = 7000, count = 1, requests = 23, pid = 0;
    double idleSeconds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--port")
            basePort = std::atoi(argv[i + 1]);
        else if (a == "--count")
            count = std::atoi(argv[i + 1]);
        else if (a == "--requests")
            requests = std::atoi(argv[i + 1]);
        else if (a == "--pid")
            pid = std::atoi(argv[i + 1]);
        else if (a == "--idle")
            idleSeconds = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: sim-load --port P --count N [--requests K] [--pid PID] [--idle S]\n");
            return 2;
        }
    }
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    if (idleSeconds > 0 && pid > 0) {
        const TProcSample a = Sample(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const TProcSample b = Sample(pid);
        std::printf("idle %.1f s: simulator CPU %.3f s (%.3f %%), RSS %ld KiB\n", idleSeconds,
                    b.CpuSeconds - a.CpuSeconds, 100.0 * (b.CpuSeconds - a.CpuSeconds) / idleSeconds, b.RssKiB);
    }

    const auto elements = InspectionElements();
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < requests; ++k) {
        TUECPFrame f;
        f.SetSequence(static_cast<std::uint8_t>(k));
        f.AddMessage(elements[static_cast<std::size_t>(k) % elements.size()]);
        TByteDynArray body;
        f.GetFrame(body);
        std::vector<std::uint8_t> wire{UECP_STA};
        wire.insert(wire.end(), body.begin(), body.end());
        wire.push_back(UECP_STP);
        frames.push_back(std::move(wire));
    }

    const TProcSample before = Sample(pid);
    const auto start = std::chrono::steady_clock::now();
    int ep = epoll_create1(0);
    std::vector<std::unique_ptr<TConn>> conns;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(count * requests));
    auto sendNext = [&](TConn &c) {
        const auto &f = frames[static_cast<std::size_t>(c.Sent)];
        if (::send(c.Fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size()))
            c.Failed = true;
        c.LastSend = std::chrono::steady_clock::now();
        ++c.Sent;
    };
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<TConn>();
        c->Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(basePort + i));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (c->Fd < 0 || ::connect(c->Fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            std::fprintf(stderr, "connect to port %d: %s\n", basePort + i, std::strerror(errno));
            return 1;
        }
        int one = 1;
        setsockopt(c->Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        TConn *raw = c.get();
        c->Parser.SetOnPacket([raw](TCustomAutomata *Sender) { raw->Packets += Sender->PacketCount(); });
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = raw;
        epoll_ctl(ep, EPOLL_CTL_ADD, c->Fd, &ev);
        conns.push_back(std::move(c));
    }
    const auto connected = std::chrono::steady_clock::now();
    for (auto &c : conns)
        sendNext(*c);

    int done = 0, failed = 0;
    std::vector<epoll_event> events(512);
    std::uint8_t buf[4096];
    while (done + failed < count) {
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 5000);
        if (n <= 0) {
            std::fprintf(stderr, "no answer for 5 s: %d encoders finished, %d failed\n", done, failed);
            break;
        }
        for (int i = 0; i < n; ++i) {
            TConn &c = *static_cast<TConn *>(events[static_cast<std::size_t>(i)].data.ptr);
            ssize_t r = ::recv(c.Fd, buf, sizeof buf, 0);
            if (r <= 0) {
                c.Failed = true;
                ++failed;
                epoll_ctl(ep, EPOLL_CTL_DEL, c.Fd, nullptr);
                continue;
            }
            c.Parser.OnData(buf, static_cast<std::size_t>(r));
            while (c.Answered < c.Packets) {
                ++c.Answered;
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c.LastSend).count());
                if (c.Sent < requests) {
                    sendNext(c);
                } else {
                    ++done;
                    epoll_ctl(ep, EPOLL_CTL_DEL, c.Fd, nullptr);
                }
            }
        }
    }
    const auto end = std::chrono::steady_clock::now();
    const TProcSample after = Sample(pid);
    for (auto &c : conns)
        ::close(c->Fd);
    ::close(ep);

    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))];
    };
    const double secs = std::chrono::duration<double>(end - start).count();
    std::printf("burst: %d encoders x %d requests: %zu answers in %.3f s (connect %.3f s), %.0f answers/s, "
                "%d failed\n",
                count, requests, latencies.size(), secs, std::chrono::duration<double>(connected - start).count(),
                static_cast<double>(latencies.size()) / secs, failed);
    std::printf("latency ms: p50 %.3f  p99 %.3f  max %.3f\n", pct(0.5), pct(0.99), pct(1.0));
    if (pid > 0)
        std::printf("simulator: CPU %.3f s during the burst, RSS %ld KiB before, %ld KiB after\n",
                    after.CpuSeconds - before.CpuSeconds, before.RssKiB, after.RssKiB);
    return failed == 0 && done == count ? 0 : 1;
}
