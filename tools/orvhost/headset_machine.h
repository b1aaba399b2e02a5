#pragma once
// One emulated machine for one run of the host: its clock (as fast as
// possible, in deterministic or race-hunting time, or real time), its registry (loaded from and saved to a state
// folder when one is given, so settings survive between runs), the driver
// loaded through the PnP manager and one simulated headset plugged into the
// machine's USB bus. The destructor unplugs the headset, unloads the driver
// and saves the registry, whatever way the run ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"
#include "sim/bus_headset.h"

namespace orvhost {

enum class Pace { AsFastAsPossible, RealTime };

struct MachineSettings {
    Pace pace = Pace::AsFastAsPossible;
    std::optional<uint64_t> raceSeed;  // as fast as possible: race-hunting time with this seed
    std::optional<std::filesystem::path> stateFolder;
};

class HeadsetMachine {
public:
    explicit HeadsetMachine(const MachineSettings& settings);
    ~HeadsetMachine();
    HeadsetMachine(const HeadsetMachine&) = delete;
    HeadsetMachine& operator=(const HeadsetMachine&) = delete;

    // A state folder whose registry file cannot be read leaves the machine
    // unusable: empty when it loaded (or there was none), else why not.
    const std::string& StateError() const { return stateError_; }
    // The state folder (or its registry file) is read-only: the run could
    // not keep what it changes, so it must not start.
    bool StateReadOnly() const { return stateReadOnly_; }

    // Loads the driver and plugs the headset; start-device's status.
    NTSTATUS Plug(sim::HeadsetModel model);
    // The headset pulled out (the PnP manager removes the device); also
    // done by the destructor.
    void Unplug();
    // The device stopped and started again: the headset pulled out and
    // `model` plugged into the port it left, so the PnP manager sees the
    // same instance and the driver its settings; start-device's status.
    NTSTATUS Replug(sim::HeadsetModel model);
    // Writes the registry into the state folder (temporary file renamed
    // over the old one); STATUS_SUCCESS without a state folder.
    NTSTATUS SaveState();

    kernel::Machine& Machine() { return machine_; }
    sim::BusHeadset* Headset() const { return headset_.get(); }
    bool Present();
    // Lets every kernel thread run to its next wait (virtual time only), so
    // that what the headset received can be read.
    void Settle();
    // Virtual seconds since the machine started.
    double Seconds();

private:
    std::filesystem::path RegistryFile() const;
    // Into `port` (0: the next free one).
    NTSTATUS PlugInto(ULONG port, sim::HeadsetModel model);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    MachineSettings settings_;
    std::string stateError_;
    bool stateReadOnly_ = false;
    std::shared_ptr<sim::BusHeadset> headset_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
};

}  // namespace orvhost
