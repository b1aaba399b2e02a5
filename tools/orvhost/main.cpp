// orvhost, the headset host: plugs a simulated headset into an emulated
// machine, loads the driver for it and plays, records, lists and sets
// controls through kernel streaming. See orvhost --help.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host_commands.h"
#include "host_options.h"

namespace {

std::atomic<bool> stopRequested{false};

// Ctrl-C stops a stream at the next buffer; the run then unplugs the
// headset and saves the registry as at any other end. A second Ctrl-C ends
// the process at once.
extern "C" void OnInterrupt(int) {
    if (stopRequested.exchange(true)) std::_Exit(orvhost::kExitInterrupted);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const std::vector<std::string> args(argv + 1, argv + argc);
    orvhost::HostOptions options;
    std::string error;
    if (!orvhost::ParseCommandLine(args, options, error)) {
        std::fprintf(stderr, "orvhost: %s\n", error.c_str());
        return orvhost::kExitBadInput;
    }
    options.ownsProcess = true;
    if (options.help) {
        std::fputs(orvhost::HelpText(options.command, options.command == orvhost::Command::Demo).c_str(), stdout);
        return orvhost::kExitOk;
    }
    return orvhost::RunHost(options, stopRequested);
}
