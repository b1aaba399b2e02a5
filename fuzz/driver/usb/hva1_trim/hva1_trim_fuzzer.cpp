// Two bytes of switches, then descriptor bytes: the trim alone on a buffer of
// exactly that size (refused untouched, or never longer with both totals
// right), then the whole HVA1 layer's start on that descriptor with the
// switches in the registry (trim, AudioControl and AudioStreaming walks,
// register restore). Nothing may read past the bytes, and once the layer is
// gone every pool block must be back. The machine and its adapter serve the
// whole run (adapter_machine.h): the switches' values go with the registry's
// roll-back after each input. Every switch is stored as 0 before the
// baseline is taken, so an input writes only the switches it sets: the
// registry then holds what writing all of them would leave, at a fraction
// of the cost (each write opens the driver's keys afresh).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/adapter/registry_settings.h"
#include "driver/usb/hva1_audio_hal.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "platform/base/little_endian.h"
#include "platform/kernel/clock.h"
#include "sim/models.h"
#include "tests/fakes/fake_usb_device.h"

namespace {

constexpr const char16_t* kSwitchNames[] = {
    u"DisableMicInTerminal", u"DisableLineInTerminal", u"DisableSpdifInTerminal", u"DisableMicInAAUnit",
    u"DisableLineInAAUnit",  u"DisableMicInRecUnit",   u"DisableLineInRecUnit",   u"DisableStereoMixRecUnit",
    u"SupportHPOut",         u"SupportSpdifOut",       u"Disable2ChOutSupported", u"Disable4ChOutSupported",
    u"Disable6ChOutSupported", u"Disable8ChOutSupported"};

Hva1Switches SwitchesOf(std::uint16_t bits) {
    Hva1Switches s;
    UCHAR* fields[] = {&s.disableMicInTerminal,   &s.disableLineInTerminal,  &s.disableSpdifInTerminal,
                       &s.disableMicInAAUnit,     &s.disableLineInAAUnit,    &s.disableMicInRecUnit,
                       &s.disableLineInRecUnit,   &s.disableStereoMixRecUnit, &s.supportHPOut,
                       &s.supportSpdifOut,        &s.disable2ChOutSupported, &s.disable4ChOutSupported,
                       &s.disable6ChOutSupported, &s.disable8ChOutSupported};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = (bits >> i) & 1;
    return s;
}

void StoreSwitch(PDEVICE_OBJECT device, const char16_t* name, ULONG value) {
    RegistrySettings::ReadWriteBinary(device, kRegistryWrite, &value, sizeof(value), name);
}

void TrimAlone(std::uint16_t bits, const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    auto bytes = std::make_unique<UCHAR[]>(size);
    std::memcpy(bytes.get(), data, size);
    base::WriteLe16(bytes.get() + 2, static_cast<std::uint16_t>(size));
    Hva1Switches switches = SwitchesOf(bits);
    const NTSTATUS status = TrimHva1Descriptors(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.get()), switches);
    if (!NT_SUCCESS(status)) {
        // Refused: the bytes are as they came (bar the total this harness wrote).
        if (std::memcmp(bytes.get() + 4, data + 4, size - 4) != 0) std::abort();
        return;
    }
    if (base::ReadLe16(bytes.get() + 2) > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    const std::uint16_t bits = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    static hal_fuzz::AdapterMachine* const host = [] {
        auto* made = new hal_fuzz::AdapterMachine;
        kernel::MachineScope scope(made->machine);
        for (const char16_t* name : kSwitchNames) StoreSwitch(made->adapter.device, name, 0);
        made->baseline.emplace(made->machine);
        return made;
    }();
    static const sim::HeadsetModel* const model = new sim::HeadsetModel(sim::Hva1Headset(sim::Hva1Options::FullChip()));
    kernel::MachineScope scope(host->machine);
    TrimAlone(bits, data, size);
    const adapter_test::AdapterDevice& adapter = host->adapter;
    for (std::size_t i = 0; i < std::size(kSwitchNames); ++i)
        if (((bits >> i) & 1) != 0) StoreSwitch(adapter.device, kSwitchNames[i], 1);
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(*model, std::vector<UCHAR>(data, data + size));
    if (device->CreateHal(&CreateHva1AudioHal) == STATUS_SUCCESS)
        device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr);
    if (device->Hal() != nullptr) device->Hal()->Stop();
    device->ReleaseHal();
    device->Release();
    host->machine.Get<kernel::Clock>().Settle();
    if (!host->baseline->Restore()) std::abort();
    return 0;
}
