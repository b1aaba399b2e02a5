/*
 * Backs the entity tests with a HAL that logs and shadows register writes instead of sending them.
 * A plug passes the headset model and this HAL's factory to the base fixture, so register effects
 * are read from the recorder and control values from the simulated device.
 */
#include "tests/driver/usb/hva1_entity_fixture.h"

#include "driver/usb/audio_hal_factory.h"
#include "sim/models.h"

namespace usb_test {

NTSTATUS Hva1RecordingHal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CAudioHal::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IHva1ChipAccess, static_cast<IHva1ChipAccess*>(this)}});
}

NTSTATUS Hva1RecordingHal::WriteChipRegister(ULONG reg, USHORT value, USHORT mask) {
    const ChipWrite write{reg, value, mask};
    const size_t index = writes.size();
    // Logged before the checks, so refused and out-of-range writes also appear and advance the
    // index given to `refuse`.
    writes.push_back(write);
    if (reg >= 6 || (refuse && refuse(index, write))) return STATUS_UNSUCCESSFUL;
    // Only masked bits change: shadow 0xE000 with value 0x00FF and mask 0x0F0F becomes 0xE00F.
    shadows[reg] = static_cast<USHORT>((shadows[reg] & ~mask) | (value & mask));
    return STATUS_SUCCESS;
}

NTSTATUS CreateHva1RecordingHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo*, USHORT vendorId,
                                USHORT productId) {
    return CreateAudioHal<Hva1RecordingHal>(unknown, outerUnknown, vendorId, productId, kernel::PoolTag("HHal"));
}

NTSTATUS Hva1EntityTest::PlugHva1(std::function<void(sim::HeadsetDevice&)> prepare, sim::Hva1Options options) {
    sim::HeadsetModel model = sim::Hva1Headset(options);
    if (prepare) {
        // The capture copies the model's own hook before the assignment replaces it; running it
        // first lets the test's settings win.
        model.prepare = [own = model.prepare, prepare](sim::HeadsetDevice& device) {
            if (own) own(device);
            prepare(device);
        };
    }
    return Plug(std::move(model), &CreateHva1RecordingHal);
}

std::int32_t Hva1EntityTest::DeviceValue(UCHAR unit, UCHAR selector, UCHAR channel) {
    // An absent value becomes 0x7FFFFFFF, beyond any 16-bit level, so it cannot pass for a real 0.
    return device_->Headset().Audio().Value(unit, selector, channel).value_or(0x7FFFFFFF);
}

IAudioNode* Hva1EntityTest::NodeOfKind(CUacEntity* entity, ULONG kind) {
    ULONG count = 0;
    entity->GetNodeCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(entity->GetNode(i, &node)) && node->GetKind() == kind) return node;
    }
    return nullptr;
}

}  // namespace usb_test
