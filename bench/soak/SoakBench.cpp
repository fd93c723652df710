// The running schedule under random encoder faults, in real time.
//
//   bench_soak [--encoders N] [--minutes M] [--settle S] [--seed X] [--rate P] [--rss-every S]
//
// N simulated encoders in groups of ten, an event starting and ending every minute in every group,
// faults (refused, silent, dropped, refused element, bad CRC, restart with the values lost) coming
// and going at random for M minutes. Then: how long after the last fault each encoder took to carry
// what the schedule says (median, 95th percentile, maximum), and the process's resident memory
// sampled every S seconds with its slope.

#include "SoakHarness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Usage(std::FILE *AOut)
{
    std::fputs("usage: bench_soak [--encoders N] [--minutes M] [--settle SECONDS] [--seed X] [--rate P]\n"
               "                  [--rss-every SECONDS] [--verbose]\n"
               "  --encoders N       simulated encoders (default 50)\n"
               "  --minutes M        how long faults come and go (default 10)\n"
               "  --settle SECONDS   how long the encoders may take afterwards (default 180)\n"
               "  --seed X           random seed (default 1)\n"
               "  --rate P           chance per encoder and second that a fault begins (default 0.01)\n"
               "  --rss-every S      memory sample period (default 60)\n",
               AOut);
}
} // namespace

int main(int argc, char **argv)
{
    soak::TSoakOptions o;
    o.Encoders = 50;
    o.FaultSeconds = 600;
    o.SettleSeconds = 180;
    o.FaultRate = 0.01;
    o.MaxFaultSeconds = 60;
    o.MaxRetries = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                Usage(stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--encoders") {
            o.Encoders = std::atoi(value());
        } else if (a == "--minutes") {
            o.FaultSeconds = int(std::atof(value()) * 60);
        } else if (a == "--settle") {
            o.SettleSeconds = std::atoi(value());
        } else if (a == "--seed") {
            o.Seed = unsigned(std::strtoul(value(), nullptr, 10));
        } else if (a == "--rate") {
            o.FaultRate = std::atof(value());
        } else if (a == "--rss-every") {
            o.RssEverySeconds = std::atoi(value());
        } else if (a == "--verbose") {
            o.Verbose = true;
        } else {
            std::fprintf(stderr, "bench_soak: unknown argument \"%s\"\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (o.Encoders < 1 || o.FaultSeconds < 0 || o.SettleSeconds < 1) {
        Usage(stderr);
        return 2;
    }
    std::printf("encoders %d, faults for %d s, seed %u, rate %.3f\n", o.Encoders, o.FaultSeconds, o.Seed, o.FaultRate);
    std::fflush(stdout);
    const soak::TSoakResult r = soak::TSoakRun(o).Run();
    std::printf("faults started: %d, event/default batches: %lld, encoders behind when the faults ended: %d\n",
                r.FaultsStarted, r.Batches, r.WrongAtEnd);
    std::printf("converged: %s (%zu of %d)\n", r.Converged ? "yes" : "NO", r.Convergence.size(), o.Encoders);
    for (const std::string &s : r.Stragglers)
        std::printf("  %s\n", s.c_str());
    std::printf("convergence after the last fault: median %.1f s, p95 %.1f s, max %.1f s\n", r.Percentile(0.5),
                r.Percentile(0.95), r.Percentile(1.0));
    for (const auto &[t, kib] : r.Rss)
        std::printf("rss %8.0f s %8ld KiB\n", t, kib);
    if (r.Rss.size() >= 3) {
        const double half = r.Rss.back().first / 2;
        std::printf("rss slope: %.1f KiB/min overall, %.1f KiB/min over the second half\n", r.RssSlopeKiBPerMinute(),
                    r.RssSlopeKiBPerMinute(half));
    }
    return r.Converged ? 0 : 1;
}
