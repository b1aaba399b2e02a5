/*
 * Plugs a simulated 2.0 headset whose HAL starts without entities, and lets a test build them one
 * at a time from the plugged configuration or from its own bytes. FindDescriptor locates an entity
 * by id, and Adopt takes a reference and runs Init against the live device and HAL. Plugging
 * therefore comes before building, and UnplugAll before the next plug. Count reads the device's
 * request log, while Answer puts a canned reply in front of the simulated headset.
 */
#include "tests/driver/usb/uac2_entity_fixture.h"

#include <cstring>

#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"

namespace usb_test {
namespace {

// The 2.0 layer without its descriptor walks: its node list, device object
// and requests are the real ones, and the tests build the entities one by
// one (WalkControl runs the layer's own walk when a test wants it). It has
// no filters, so it offers no topology to re-register them through.
class Uac2HalWithoutWalks : public CUac2AudioHal {
public:
    using CUac2AudioHal::CUac2AudioHal;
    bool AnswersTopology() const override { return false; }
    // Reporting success lets the plug complete although no entity was built.
    NTSTATUS ParseAudioControl(PUSB_INTERFACE_DESCRIPTOR, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS ParseAudioStreaming(PUSB_CONFIGURATION_DESCRIPTOR, PUSB_INTERFACE_DESCRIPTOR, ULONG) override {
        return STATUS_SUCCESS;
    }
};

// The signature is the one Plug takes for a HAL factory; the device interface is not needed here.
NTSTATUS CreateUac2HalWithoutWalks(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo*, USHORT vendorId,
                                   USHORT productId) {
    return CreateAudioHal<Uac2HalWithoutWalks>(unknown, outerUnknown, vendorId, productId, usb_tags::kUac2);
}

}  // namespace

// Input terminal 1 feeds unit 2, which feeds output terminal 3. Selector 4 takes 2 and 1, and
// extension unit 5 takes 1 and 4. The terminals name separate clocks, 10 and 11. Tests rely on
// these ids and on the order of the inputs.
sim::Bytes Uac2Path(const std::vector<std::uint32_t>& controls, std::uint16_t outputType,
                    std::uint16_t outputControls, std::uint16_t inputType, std::uint16_t inputControls) {
    sim::ConfigurationBuilder b;
    b.InterfaceAssociation(0, 1, sim::uac::kAudioClass, 0x00, sim::uac::kProtocolUac2)
        .Interface(0, 0, sim::uac::kAudioClass, sim::uac::kAudioControl, sim::uac::kProtocolUac2)
        .Uac2Header(0x04)
        .Uac2ClockSource(10, 0x03, 0x07)
        .Uac2ClockSource(11, 0x01, 0x01)
        .Uac2InputTerminal(1, inputType, 10, 2, 0x3, inputControls)
        .Uac2FeatureUnit(2, 1, controls)
        .Uac2OutputTerminal(3, outputType, 2, 11, outputControls)
        .Uac2SelectorUnit(4, {2, 1})
        .Uac2ExtensionUnit(5, 0x1234, {1, 4}, 2, 0x3);
    return b.Finish();
}

void Uac2EntityTest::TearDown() {
    UnplugAll();
    UsbHalTest::TearDown();
}

// Entities were initialised on the HAL and the device, so they are released before those go.
// Clearing the list prevents a second release in TearDown and restarts the index given to new
// entities at 0.
void Uac2EntityTest::UnplugAll() {
    for (CUacEntity* entity : entities_) entity->Release();
    entities_.clear();
    Unplug();
}

NTSTATUS Uac2EntityTest::PlugUac2(sim::Bytes configuration, std::function<void(sim::HeadsetDevice&)> prepare) {
    sim::DescriptorError error = sim::DescriptorError::None;
    // A malformed configuration marks the test as failed but does not stop the plug.
    if (!sim::DescriptorSet::Parse(configuration, &error)) ADD_FAILURE() << "descriptor error " << int(error);
    configuration_ = configuration;
    sim::HeadsetModel model = sim::FixtureHeadset(std::move(configuration), sim::UsbSpeed::High);
    model.prepare = std::move(prepare);
    return Plug(std::move(model), &CreateUac2HalWithoutWalks);
}

NTSTATUS Uac2EntityTest::PlugUac2Headset() { return Plug(sim::Uac2Headset(), &CreateUac2HalWithoutWalks); }

// Walks the descriptors by their length bytes up to the configuration's total length, which is
// stored low byte first.
bool Uac2EntityTest::FindDescriptor(UCHAR id, const UCHAR** descriptor, ULONG* available) {
    auto* configuration = reinterpret_cast<const UCHAR*>(device_->GetConfigurationDescriptor());
    const ULONG total = configuration[2] | (configuration[3] << 8);
    bool control = false;
    // A length below 2 ends the walk; a zero length would otherwise never advance.
    for (ULONG at = 0; at + 3 <= total && configuration[at] >= 2; at += configuration[at]) {
        const UCHAR* d = configuration + at;
        // Every interface descriptor sets this afresh, so class descriptors under other
        // interfaces, whose byte 3 is no entity id, cannot match.
        if (d[1] == 0x04) control = d[0] >= 9 && d[5] == 1 && d[6] == 1;
        // Subtype 1 is the header, which has no entity id in byte 3.
        if (control && d[1] == 0x24 && d[2] != 1 && d[3] == id) {
            *descriptor = d;
            *available = total - at;
            return true;
        }
    }
    return false;
}

// The reference is taken and the entity listed before Init, so UnplugAll also releases one whose
// Init fails. The out pointer is set in that case too.
NTSTATUS Uac2EntityTest::Adopt(CUacEntity* entity, const UCHAR* descriptor, ULONG available, CUacEntity** out) {
    if (entity == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    entity->AddRef();
    entities_.push_back(entity);
    *out = entity;
    return entity->Init(descriptor, available, device_->Hal(), BaseHal());
}

NTSTATUS Uac2EntityTest::WalkControl() {
    auto* configuration = reinterpret_cast<const UCHAR*>(device_->GetConfigurationDescriptor());
    const ULONG total = configuration[2] | (configuration[3] << 8);
    for (ULONG at = 0; at + 9 <= total && configuration[at] >= 2; at += configuration[at]) {
        const UCHAR* d = configuration + at;
        if (d[1] == 0x04 && d[0] >= 9 && d[5] == 1 && d[6] == 1) {
            auto* hal = device_->HalAs<CUac2AudioHal>();
            // The qualified call bypasses the virtual override above, which would return success
            // without parsing.
            return hal->CUac1AudioHal::ParseAudioControl(
                reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(const_cast<UCHAR*>(d)), total - at);
        }
    }
    return STATUS_NOT_FOUND;
}

std::vector<ULONG> Uac2EntityTest::NodesOfKind(ULONG kind) {
    std::vector<ULONG> ids;
    for (ULONG i = 0; i < BaseHal()->GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        // Returns node ids, not positions in the list.
        if (NT_SUCCESS(BaseHal()->GetNode(i, &node)) && node->GetKind() == kind) ids.push_back(node->GetId());
    }
    return ids;
}

size_t Uac2EntityTest::Count(bool in, UCHAR request, USHORT value) {
    size_t count = 0;
    for (const auto& logged : device_->RequestLogCopy())
        if (logged.setup.IsIn() == in && logged.setup.bRequest == request && logged.setup.wValue == value) ++count;
    return count;
}

// There is one intercept, so a second Answer replaces the first, and setting it to null gives all
// requests back to the headset.
void Uac2EntityTest::Answer(UCHAR request, USHORT value, UCHAR entity, sim::Bytes bytes) {
    device_->intercept = [=](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        // The high byte of the index is the entity id. Anything that does not match falls through
        // to the simulated headset.
        if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE || r.Request != request || r.Value != value ||
            (r.Index >> 8) != entity || (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0)
            return std::nullopt;
        if (bytes.empty()) return STATUS_UNSUCCESSFUL;
        // Copies no more than was asked for and reports the length sent, so a 20-byte answer to a
        // 26-byte request arrives as a short transfer.
        const ULONG length = std::min<ULONG>(r.TransferBufferLength, ULONG(bytes.size()));
        std::memcpy(r.TransferBuffer, bytes.data(), length);
        r.TransferBufferLength = length;
        return STATUS_SUCCESS;
    };
}

}  // namespace usb_test
