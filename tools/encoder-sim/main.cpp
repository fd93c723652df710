// encoder-sim: simulated UECP encoders for tests, benchmarks and demonstrations (see --help).

#include "SimConfig.h"
#include "SimServer.h"

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Set only after Open succeeds and cleared once Run returns, so a signal that arrives outside that
// window finds null and does nothing.
encsim::TSimServer *GServer = nullptr; // for the signal handlers only

// Calls only Stop, which the server declares safe from a signal handler; the loop then sees the
// request and Run returns.
extern "C" void OnStopSignal(int)
{
    if (GServer)
        GServer->Stop();
}

extern "C" void OnDumpSignal(int)
{
    if (GServer)
        GServer->RequestStateDump();
}

// Deleter for TFilePtr that leaves stdout and stderr open, because OpenOutput hands those out for
// a path of "-" and they must outlive main's locals.
struct TFileCloser
{
    void operator()(std::FILE *f) const
    {
        if (f && f != stdout && f != stderr)
            std::fclose(f);
    }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// Three cases: an empty path gives null (no output at all), "-" gives ADash, anything else is
// opened for writing and truncated. A failed fopen also gives null, so callers tell failure from
// "none" by checking whether the path was empty.
TFilePtr OpenOutput(const std::string &APath, std::FILE *ADash)
{
    if (APath.empty())
        return TFilePtr(nullptr);
    if (APath == "-")
        return TFilePtr(ADash);
    return TFilePtr(std::fopen(APath.c_str(), "w"));
}

} // namespace

int main(int argc, char **argv)
{
    encsim::TSimConfig config;
    encsim::TSimOptions options;
    // Bad options end with status 2 before help is looked at.
    if (!options.Parse(argc, argv, config)) {
        std::fprintf(stderr, "encoder-sim: %s\n", options.ConfigError().c_str());
        return 2;
    }
    if (options.WantHelp()) {
        std::fputs(encsim::TSimOptions::HelpText().c_str(), stdout);
        return 0;
    }

    // A record path of "-" writes JSON lines to stdout, while a state file of "-" goes to stderr.
    TFilePtr record = OpenOutput(config.RecordPath, stdout);
    if (!config.RecordPath.empty() && !record) {
        std::fprintf(stderr, "encoder-sim: cannot write \"%s\"\n", config.RecordPath.c_str());
        return 1;
    }
    TFilePtr state = OpenOutput(config.StateFile, stderr);
    if (!config.StateFile.empty() && !state) {
        std::fprintf(stderr, "encoder-sim: cannot write \"%s\"\n", config.StateFile.c_str());
        return 1;
    }

    encsim::TSimServer server(config);
    server.SetRecordStream(record.get());
    server.SetStateStream(state.get());
    std::string error;
    if (!server.Open(error)) {
        std::fprintf(stderr, "encoder-sim: %s\n", error.c_str());
        return 1;
    }

    // Handlers only set flags and poke the loop's eventfd; everything else runs in the loop.
    GServer = &server;
    // Zero-initialised, so sa_flags is 0 and no extra signal options are set.
    struct sigaction sa
    {
    };
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = OnDumpSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    // Ignoring SIGPIPE turns a write to a peer that has gone into an error return instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Ports are fixed once Open has succeeded, so this reference stays valid through Run.
    const auto &ports = server.Ports();
    if (!config.PortsFile.empty()) {
        // Written to a side name and renamed, so a reader never sees half a list.
        const std::string tmp = config.PortsFile + ".tmp";
        if (std::FILE *f = std::fopen(tmp.c_str(), "w")) {
            for (int p : ports)
                std::fprintf(f, "%d\n", p);
            std::fclose(f);
            // The list is written in full and closed before the rename.
            std::rename(tmp.c_str(), config.PortsFile.c_str());
        } else {
            std::fprintf(stderr, "encoder-sim: cannot write \"%s\"\n", config.PortsFile.c_str());
            return 1;
        }
    }
    if (!config.Quiet) {
        const std::string faults = encsim::DescribeFaults(config);
        const std::string faultText = faults.empty() ? std::string("no faults") : "faults: " + faults;
        // With BasePort 0 the system picks each port, so only the first and last are shown, with
        // the "not consecutive" note.
        if (ports.size() == 1)
            std::fprintf(stderr, "encoder-sim: 1 encoder on %s:%d; %s\n", config.BindAddress.c_str(), ports[0],
                         faultText.c_str());
        else
            std::fprintf(stderr, "encoder-sim: %zu encoders on %s, ports %d..%d%s; %s\n", ports.size(),
                         config.BindAddress.c_str(), ports.front(), ports.back(),
                         config.BasePort == 0 ? " (not consecutive)" : "", faultText.c_str());
    }

    server.Run();
    GServer = nullptr;

    // The final state goes to the state file when one is open, otherwise to stderr.
    if (config.StateAtExit)
        std::fputs(server.StateJson().c_str(), state ? state.get() : stderr);
    if (!config.Quiet)
        std::fprintf(stderr, "encoder-sim: stopped\n");
    return 0;
}
