#pragma once
// The HVA1 layer on the simulated chip behind the fake USB device object:
// a product plugged with its identification bytes and registry switches,
// and readers of what the layer left (its entities, its render chain) and of
// the register writes on the headset's request log.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver/usb/hva1_audio_hal.h"
#include "platform/kernel/clock.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace usb_test {

// The identification bytes X and Y the chip answers with.
inline constexpr UCHAR kChipX = 0x9F, kChipY = 0x03;

struct Hva1Switch {
    const char16_t* name;
    ULONG value;
};

class Hva1Hal : public UsbHalTest {
protected:
    NTSTATUS PlugChip(USHORT vendor, USHORT product, UCHAR x, UCHAR y, const std::vector<Hva1Switch>& registry = {}) {
        for (const Hva1Switch& value : registry) Store(value.name, &value.value, sizeof(value.value));
        sim::Hva1Options options;
        options.ids = {vendor, product};
        options.identificationX = x;
        options.identificationY = y;
        return Plug(sim::Hva1Headset(options), &CreateHva1AudioHal);
    }
    CHva1AudioHal* Chip() { return device_->HalAs<CHva1AudioHal>(); }
    std::vector<ULONG> EntityIds() {
        std::vector<ULONG> ids;
        for (ULONG i = 0; i < Chip()->GetEntityCount(); ++i) {
            CUacEntity* entity = nullptr;
            if (NT_SUCCESS(Chip()->GetEntity(i, &entity))) ids.push_back(entity->GetId());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The chip's units in the render engine's chain, in order ("gain",
    // "swap"); the entities' own units are left out.
    std::vector<std::string> RenderChain(CUsbStreamEngine* engine) {
        std::vector<std::string> units;
        for (ULONG u = 0; u < engine->GetUnitCount(); ++u) {
            IAudioUnit* unit = nullptr;
            if (!NT_SUCCESS(engine->GetUnit(u, &unit))) continue;
            if (dynamic_cast<CHva1JackGainUnit*>(unit) != nullptr) units.push_back("gain");
            if (dynamic_cast<CHva1ChannelSwapUnit*>(unit) != nullptr) units.push_back("swap");
        }
        return units;
    }
    // The register writes on the request log: (register, value).
    std::vector<std::pair<int, int>> RegisterWrites() {
        std::vector<std::pair<int, int>> writes;
        for (const auto& logged : device_->RequestLogCopy()) {
            const sim::SetupPacket& s = logged.setup;
            if (!s.IsIn() && s.bRequest == 0x09 && s.wValue == 0x0200 && logged.data.size() == 4 && !logged.stalled)
                writes.emplace_back(logged.data[3], logged.data[1] | (logged.data[2] << 8));
        }
        return writes;
    }
    kernel::Clock& Clock() { return machine_.Get<kernel::Clock>(); }
};

}  // namespace usb_test
