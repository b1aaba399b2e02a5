#include "headset_machine.h"

#include <system_error>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/registry_tree.h"
#include "platform/usb/usb_bus.h"
#include "output_paths.h"

namespace orvhost {

namespace fs = std::filesystem;

HeadsetMachine::HeadsetMachine(const MachineSettings& settings) : settings_(settings) {
    if (settings_.pace == Pace::RealTime) machine_.Get<kernel::Clock>().UseRealTime();
    else if (settings_.raceSeed) machine_.Get<kernel::Clock>().UseContendedTime(*settings_.raceSeed);
    if (!settings_.stateFolder) return;
    // The machine's disk (the driver's INI beside \SystemRoot) and its registry
    // live in the state folder.
    std::error_code error;
    if (fs::exists(*settings_.stateFolder, error) && !fs::is_directory(*settings_.stateFolder, error)) {
        stateError_ = StateNotAFolderMessage(*settings_.stateFolder);
        return;
    }
    // A folder the run could read but not save into would take every change
    // and then lose it: refused before anything starts.
    if (fs::exists(*settings_.stateFolder, error) &&
        (!IsWritableFolder(*settings_.stateFolder) || !IsReplaceableFile(RegistryFile()))) {
        stateError_ = StateReadOnlyMessage(*settings_.stateFolder);
        stateReadOnly_ = true;
        return;
    }
    fs::create_directories(*settings_.stateFolder / "root" / "Windows", error);
    if (error) {
        stateError_ = "cannot use state folder " + settings_.stateFolder->string() + ": " + error.message();
        return;
    }
    machine_.Get<kernel::FileSystem>().SetRoot(*settings_.stateFolder / "root");
    if (!fs::exists(RegistryFile(), error)) return;
    const kernel::RegistryLoadResult loaded = machine_.Get<kernel::RegistryTree>().LoadFile(RegistryFile());
    if (!loaded.Ok()) stateError_ = loaded.message;  // names the file and the line
}

HeadsetMachine::~HeadsetMachine() {
    Unplug();
    if (driver_ != nullptr) machine_.Get<io::PnpManager>().UnloadDriver(driver_);
    driver_ = nullptr;
    SaveState();
}

fs::path HeadsetMachine::RegistryFile() const { return *settings_.stateFolder / "registry.txt"; }

NTSTATUS HeadsetMachine::Plug(sim::HeadsetModel model) { return PlugInto(0, std::move(model)); }

NTSTATUS HeadsetMachine::Replug(sim::HeadsetModel model) {
    const ULONG port = pdo_ != nullptr ? machine_.Get<usb::UsbBus>().PortOf(pdo_) : 0;
    Unplug();
    return PlugInto(port, std::move(model));
}

NTSTATUS HeadsetMachine::PlugInto(ULONG port, sim::HeadsetModel model) {
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    machine_.Get<DeviceObjectFactory>().create = &CreateUsbAudioDevice;
    if (driver_ == nullptr) {
        const NTSTATUS loaded = pnp.LoadDriver(u"orvaudio", &DriverEntry, &driver_);
        if (!NT_SUCCESS(loaded)) return loaded;
    }
    headset_ = sim::BusHeadset::Create(std::move(model));
    if (headset_ == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    pdo_ = machine_.Get<usb::UsbBus>().PlugInto(port, headset_);
    return pnp.StartDevice(pdo_, driver_);
}

bool HeadsetMachine::Present() {
    return pdo_ != nullptr && machine_.Get<usb::UsbBus>().IsPresent(pdo_);
}

void HeadsetMachine::Unplug() {
    if (pdo_ == nullptr) return;
    usb::UsbBus& bus = machine_.Get<usb::UsbBus>();
    if (bus.IsPresent(pdo_)) bus.Unplug(pdo_);
    Settle();
    pdo_ = nullptr;
}

void HeadsetMachine::Settle() {
    kernel::Clock& clock = machine_.Get<kernel::Clock>();
    if (clock.Mode() == kernel::ClockMode::Virtual) clock.Settle();
}

double HeadsetMachine::Seconds() {
    return static_cast<double>(machine_.Get<kernel::Clock>().Now()) / kernel::kTicksPerSecond;
}

NTSTATUS HeadsetMachine::SaveState() {
    if (!settings_.stateFolder || !stateError_.empty()) return STATUS_SUCCESS;
    return machine_.Get<kernel::RegistryTree>().SaveFile(RegistryFile());
}

}  // namespace orvhost
