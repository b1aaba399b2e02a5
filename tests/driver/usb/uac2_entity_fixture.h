#pragma once
// The version 2.0 entities on their own: a simulated 2.0 headset behind the
// fake USB device object, the 2.0 layer without its descriptor walks (its
// node list, device object and requests), and the entities the test builds
// from the headset's AudioControl descriptors by id, as the parsing would.
#include <vector>

#include "driver/usb/uac_entity.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace usb_test {

// Two bits per control: readable, then host-programmable.
constexpr std::uint32_t Pair(unsigned control, std::uint32_t bits = 3) { return bits << (2 * control - 2); }
inline constexpr std::uint32_t kMuteRw = Pair(1), kVolumeRw = Pair(2);

// IT 1 (USB) -> FU 2 (the controls given) -> OT 3, on clock 10; the output
// terminal's bmControls as given.
sim::Bytes Uac2Path(const std::vector<std::uint32_t>& controls, std::uint16_t outputType = 0x0302,
                    std::uint16_t outputControls = 0x0004, std::uint16_t inputType = 0x0101,
                    std::uint16_t inputControls = 0);

class Uac2EntityTest : public UsbHalTest {
protected:
    void TearDown() override;
    // Drops the entities, then the HAL and the device, for the next plug.
    void UnplugAll();

    // Plugs a high-speed 2.0 headset with `configuration`; `prepare` sets its
    // device state. The layer's Init status.
    NTSTATUS PlugUac2(sim::Bytes configuration, std::function<void(sim::HeadsetDevice&)> prepare = {});
    // Builds the entity of class T from the AudioControl descriptor with
    // that id; its Init status. The entity stays until the test ends.
    template <typename T>
    NTSTATUS Build(UCHAR id, T** entity) {
        const UCHAR* descriptor = nullptr;
        ULONG available = 0;
        if (!FindDescriptor(id, &descriptor, &available)) return STATUS_NOT_FOUND;
        return Adopt(new (NonPagedPool, kernel::PoolTag("UAC2")) T(nullptr, ULONG(entities_.size())), descriptor,
                     available, reinterpret_cast<CUacEntity**>(entity));
    }
    // Init of a fresh T on bytes the test gives.
    template <typename T>
    NTSTATUS BuildFrom(const sim::Bytes& bytes, T** entity) {
        return Adopt(new (NonPagedPool, kernel::PoolTag("UAC2")) T(nullptr, ULONG(entities_.size())), bytes.data(),
                     ULONG(bytes.size()), reinterpret_cast<CUacEntity**>(entity));
    }

    // The simulated 2.0 headset, its entities not built yet.
    NTSTATUS PlugUac2Headset();
    // The layer's own AudioControl walk over the plugged configuration.
    NTSTATUS WalkControl();

    // The ids of the layer's nodes of a kind, in list order.
    std::vector<ULONG> NodesOfKind(ULONG kind);
    // Every control request sent, as "in|out code wValue wLength".
    size_t Count(bool in, UCHAR request, USHORT value);
    // IN requests `request`/`value` to `entity` are answered with `bytes`
    // (or stalled when empty) instead of by the headset.
    void Answer(UCHAR request, USHORT value, UCHAR entity, sim::Bytes bytes);

    // The AudioControl descriptor with that entity id, and the bytes from it
    // to the configuration's end.
    bool FindDescriptor(UCHAR id, const UCHAR** descriptor, ULONG* available);
    NTSTATUS Adopt(CUacEntity* entity, const UCHAR* descriptor, ULONG available, CUacEntity** out);

private:
    std::vector<CUacEntity*> entities_;
    sim::Bytes configuration_;
};

}  // namespace usb_test
