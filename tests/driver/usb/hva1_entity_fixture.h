#pragma once
// The HVA1 chip's entities on their own: the simulated HVA1 headset behind
// the fake USB device object, and in place of the chip's HAL a bare HAL that
// records every chip-register write (and can refuse some), keeps shadows,
// and answers the product switches the test sets. The entities are built
// from the headset's AudioControl descriptors by id.
#include <functional>
#include <vector>

#include "driver/usb/hva1_chip_access.h"
#include "tests/driver/usb/uac2_entity_fixture.h"

namespace usb_test {

struct ChipWrite {
    ULONG reg;
    USHORT value;
    USHORT mask;
    bool operator==(const ChipWrite&) const = default;
};

// The HAL side the entities see: node and engine lists of the base, the chip
// access recorded.
class Hva1RecordingHal : public CAudioHal, public IHva1ChipAccess {
public:
    Hva1RecordingHal(PUNKNOWN outerUnknown, USHORT, USHORT) : CAudioHal(outerUnknown) {}

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;
    NTSTATUS DetectCapabilities() override { return STATUS_SUCCESS; }

    NTSTATUS WriteChipRegister(ULONG reg, USHORT value, USHORT mask) override;
    USHORT ReadChipShadow(ULONG reg) override { return reg < 6 ? shadows[reg] : 0; }
    UCHAR SupportHPOut() override { return supportHPOut; }
    UCHAR SupportSpdifOut() override { return supportSpdifOut; }
    UCHAR Disable8ChOutSupported() override { return disable8ChOutSupported; }

    std::vector<ChipWrite> writes;
    USHORT shadows[6] = {};
    // Which write (counted from 0 over every write) fails; none when empty.
    std::function<bool(size_t index, const ChipWrite&)> refuse;
    UCHAR supportHPOut = 1;
    UCHAR supportSpdifOut = 1;
    UCHAR disable8ChOutSupported = 0;
};

NTSTATUS CreateHva1RecordingHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                                USHORT productId);

class Hva1EntityTest : public Uac2EntityTest {
protected:
    // Plugs the HVA1 headset; `prepare` runs after the model's own.
    NTSTATUS PlugHva1(std::function<void(sim::HeadsetDevice&)> prepare = {}, sim::Hva1Options options = {});
    Hva1RecordingHal* Chip() { return static_cast<Hva1RecordingHal*>(BaseHal()); }

    // The device's current value of a feature-unit control on a wire channel.
    std::int32_t DeviceValue(UCHAR unit, UCHAR selector, UCHAR channel);
    // The bytes of the last SET_CUR to the unit's selector and wire channel.
    std::vector<std::uint8_t> Sent(UCHAR unit, UCHAR selector, UCHAR channel) {
        return LastOut(0x01, USHORT(selector << 8 | channel), unit);
    }
    // The entity's node of a kind (first one), or null.
    IAudioNode* NodeOfKind(CUacEntity* entity, ULONG kind);
};

}  // namespace usb_test
