#pragma once
// The ASIO request fuzzer's script (its input format is in
// asio_requests_fuzzer.cpp) run against the driver with the headset plugged,
// in one of two ways:
// - on a machine of its own: the driver loaded, the headset plugged, the
//   script run, the headset unplugged and the driver unloaded;
// - on a kept headset: one machine for a whole run, its headset plugged and
//   started once; after each script it goes back to how the plug left it.
//   Plugging and starting the headset cost several times what a script
//   does, and a script never plugs or unplugs.
// A transcript of what each step answered (statuses, returned bytes, what
// the engines took) shows that a kept headset answers every script as a
// fresh one does.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz/machine_baseline.h"
#include "platform/kernel/machine.h"
#include "tests/fakes/driver_under_pnp.h"

namespace asio_fuzz {

// What the steps of a script answered, in order; empty unless asked for.
using Transcript = std::string;

// The script on a machine of its own. False when a pool block or a user
// mapping was left once the driver had unloaded.
bool RunOnFreshMachine(std::span<const uint8_t> input, Transcript* transcript = nullptr);

class KeptHeadset {
public:
    // A machine with the driver loaded and the headset plugged and started.
    KeptHeadset();
    // The headset unplugged and the driver unloaded.
    ~KeptHeadset();
    KeptHeadset(const KeptHeadset&) = delete;
    KeptHeadset& operator=(const KeptHeadset&) = delete;

    // The script, then everything it changed put back: the host processes
    // end, the ASIO settings it made go back to the plug's (through the
    // interface, as a host would set them), the engines forget what they
    // published, and the machine goes back to its baseline. False when
    // something of the script was left: a user mapping, a pool block, a
    // running system thread.
    bool Run(std::span<const uint8_t> input, Transcript* transcript = nullptr);

private:
    struct AsioSettings {
        ULONG sampleRate = 0;
        ULONG latencyIndex = 0;
        ULONG sampleType = 0;
    };
    std::optional<AsioSettings> ReadAsioSettings();
    bool PutBackAsioSettings();
    void RewindEngines();

    kernel::Machine machine_;
    fakes::DriverUnderPnp driver_{machine_};
    AsioSettings plugged_;
    std::optional<fuzz::MachineBaseline> baseline_;
};

}  // namespace asio_fuzz
