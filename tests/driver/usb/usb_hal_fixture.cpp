/*
 * Takes one simulated headset from plug to unplug and turns what its HAL holds into plain values a
 * test can compare. Plug builds the fake device, has it create the HAL and runs Init; the helpers
 * then read engines and nodes from the HAL, and control requests from the device's log. They share
 * device_, which stays set when creating or initialising the HAL fails, and which they need
 * non-null. Unplug must come before a second Plug; TearDown calls it in any case.
 */
#include "tests/driver/usb/usb_hal_fixture.h"

#include <cstdio>
#include <ostream>

#include "driver/adapter/registry_settings.h"
#include "driver/usb/hal_event.h"

namespace usb_test {

VOID EventLog::Record(PVOID context, PVOID argument1, PVOID) {
    // The callback is static, so the log arrives as the context; WatchEvents must register
    // &events_ for the cast below to hold.
    const auto* record = static_cast<const HalEventRecord*>(argument1);
    if (record->type == 1 && record->one == 1) static_cast<EventLog*>(context)->nodeIds.push_back(record->nodeId);
}

void UsbHalTest::SetUp() { ASSERT_EQ(adapter_test::StartAdapterDevice(&adapter_, kAdapterExtensionSize), STATUS_SUCCESS); }

void UsbHalTest::TearDown() {
    // The HAL was initialised on the adapter's device, so it goes first; the leak check comes
    // last, when nothing should be left.
    Unplug();
    adapter_test::RemoveAdapterDevice(adapter_);
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
}

NTSTATUS UsbHalTest::Plug(sim::HeadsetModel model, PFNCREATEAUDIOHAL create) {
    device_ = fakes::FakeUsbDevice::Make(std::move(model));
    if (device_ == nullptr) return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = device_->CreateHal(create);
    if (NT_SUCCESS(status)) status = device_->Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
    return status;
}

NTSTATUS UsbHalTest::PlugWithIds(sim::HeadsetModel model, PFNCREATEAUDIOHAL create, USHORT vendorId,
                                 USHORT productId) {
    device_ = fakes::FakeUsbDevice::Make(std::move(model));
    if (device_ == nullptr) return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = device_->CreateHal(create, vendorId, productId);
    if (NT_SUCCESS(status)) status = device_->Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
    return status;
}

void UsbHalTest::Unplug() {
    if (device_ == nullptr) return;
    if (device_->Hal() != nullptr) {
        // The registration belongs to this HAL: a value left behind would be handed to the next
        // HAL's UnregisterCallback.
        if (registration_ != nullptr) device_->Hal()->UnregisterCallback(registration_);
        registration_ = nullptr;
        device_->Hal()->Stop();
    }
    device_->ReleaseHal();
    device_->Release();
    device_ = nullptr;
}

IAudioNode* UsbHalTest::Node(ULONG id) {
    IAudioNode* node = nullptr;
    return NT_SUCCESS(BaseHal()->FindNodeById(id, &node)) ? node : nullptr;
}

ULONG UsbHalTest::FirstNodeOfKind(ULONG kind, ULONG skip) {
    for (ULONG i = 0; i < BaseHal()->GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        // skip counts down only on a node of the right kind, because of the order of the && terms;
        // skip = 1 gives the second such node.
        if (NT_SUCCESS(BaseHal()->GetNode(i, &node)) && node->GetKind() == kind && skip-- == 0) return node->GetId();
    }
    return ~0u;
}

CUsbStreamEngine* UsbHalTest::Engine(ULONG index) {
    IStreamEngine* engine = nullptr;
    if (!NT_SUCCESS(Hal()->GetEngine(index, &engine))) return nullptr;
    return static_cast<CUsbStreamEngine*>(engine);
}

void PrintTo(const EngineShape& e, std::ostream* out) {
    *out << (e.direction == 0 ? "render{" : "capture{");
    for (const auto& f : e.formats) *out << f << ' ';
    *out << '}';
}

std::vector<EngineShape> UsbHalTest::Engines() {
    std::vector<EngineShape> shapes;
    for (ULONG i = 0; i < Hal()->GetEngineCount(); ++i) {
        CUsbStreamEngine* engine = Engine(i);
        EngineShape shape{engine->GetDirection(), {}};
        for (ULONG f = 0; f < engine->GetFormatCount(); ++f) {
            WAVEFORMATEXTENSIBLE format{};
            engine->GetFormat(f, &format);
            // Stays 255 in the text when no setting is found, so a failed lookup shows up in the
            // comparison.
            UCHAR alt = 0xFF;
            engine->FindAltSetting(&format, &alt);
            char text[80];
            std::snprintf(text, sizeof(text), "%u/%u 0x%x@%u %u", format.Format.nChannels,
                          format.Format.wBitsPerSample, unsigned(format.dwChannelMask),
                          unsigned(format.Format.nSamplesPerSec), alt);
            std::string shown = text;
            // The PCM sub-format GUID begins with 1; AC-3's begins with 0x92 and appends " tag
            // 0x92". text is reused here, which is why shown took its copy first.
            if (format.SubFormat.Data1 != 1) {
                std::snprintf(text, sizeof(text), " tag 0x%x", unsigned(format.SubFormat.Data1));
                shown += text;
            }
            shape.formats.push_back(shown);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

std::vector<std::string> UsbHalTest::NodeGraph() {
    std::vector<std::string> graph;
    for (ULONG i = 0; i < BaseHal()->GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(BaseHal()->GetNode(i, &node))) continue;
        std::string text = std::to_string(node->GetKind()) + ":" + std::to_string(node->GetId()) + "<-";
        ULONG ids[16] = {};
        // In, the room in ids; out, the number of sources. Node 5 of kind 4 with sources 2 and 3
        // reads "4:5<-2,3".
        ULONG count = 16;
        node->GetSourceIds(&count, ids);
        for (ULONG s = 0; s < count; ++s) {
            if (s != 0) text += ',';
            text += std::to_string(ids[s]);
        }
        graph.push_back(text);
    }
    return graph;
}

std::string UsbHalTest::Stored(const std::u16string& name, ULONG size) {
    std::string bytes(size, '\0');
    if (!NT_SUCCESS(RegistrySettings::ReadWriteBinary(adapter_.device, kRegistryRead, bytes.data(), size,
                                                      name.c_str())))
        return {};
    return bytes;
}

void UsbHalTest::Store(const std::u16string& name, const void* bytes, ULONG size) {
    // One call serves reading and writing through a non-const pointer, hence the cast.
    RegistrySettings::ReadWriteBinary(adapter_.device, kRegistryWrite, const_cast<void*>(bytes), size, name.c_str());
}

void UsbHalTest::WatchEvents() {
    ASSERT_EQ(Hal()->RegisterCallback(&EventLog::Record, &events_, &registration_), STATUS_SUCCESS);
}

std::vector<std::uint8_t> UsbHalTest::LastOut(UCHAR request, USHORT value, UCHAR entity) {
    std::vector<std::uint8_t> data;
    for (const auto& logged : device_->RequestLogCopy()) {
        const sim::SetupPacket& s = logged.setup;
        // The entity id is the high byte of wIndex: unit 2 on interface 0 is 0x0200. Each match
        // replaces the one before, so the latest wins; no match leaves the result empty.
        if (!s.IsIn() && s.bRequest == request && s.wValue == value && s.IndexHigh() == entity)
            data.assign(logged.data.begin(), logged.data.end());
    }
    return data;
}

size_t UsbHalTest::CountRequests(UCHAR request, USHORT value, UCHAR entity) {
    size_t count = 0;
    for (const auto& logged : device_->RequestLogCopy()) {
        const sim::SetupPacket& s = logged.setup;
        // Direction is not checked: in 2.0, reading and writing CUR share request code 1, so both
        // are counted.
        if (s.bRequest == request && s.wValue == value && s.IndexHigh() == entity) ++count;
    }
    return count;
}

}  // namespace usb_test
