#pragma once
// One machine on virtual time with an adapter device (its driver key holds
// the persisted values; its extension is the driver's, so the filter
// counters exist), and a simulated headset behind the fake USB device
// object, whose HAL variant the test creates and initialises. Every pool tag
// must be back at zero at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/channel_config_node.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "tests/driver/adapter/bases/adapter_device.h"
#include "tests/fakes/fake_usb_device.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {

// The control-change events a HAL published, as node ids.
struct EventLog {
    std::vector<ULONG> nodeIds;
    static VOID Record(PVOID context, PVOID argument1, PVOID argument2);
};

// A render engine of the test's class with a channel configuration whose
// changed flag is up, as a rename finds it; the test holds one reference
// to each until Release.
template <typename Engine>
struct ChangedEngine {
    Engine* engine = nullptr;
    CChannelConfigNode* config = nullptr;

    // Made and added to `hal`; false when a step failed.
    bool Add(CAudioHal* hal) {
        config = new (NonPagedPool, kernel::PoolTag("Test")) CChannelConfigNode(nullptr, 100);
        engine = new (NonPagedPool, kernel::PoolTag("Test")) Engine(nullptr, 0);
        config->NonDelegatingAddRef();
        engine->NonDelegatingAddRef();
        const ULONG codes[] = {2, 1};
        return NT_SUCCESS(config->Init(0, 2, codes)) && NT_SUCCESS(config->Select(1)) &&
               NT_SUCCESS(engine->Init(kEngineDirectionRender)) && NT_SUCCESS(engine->AddEntity(config)) &&
               NT_SUCCESS(hal->AddEngine(engine));
    }
    void Release() {
        engine->NonDelegatingRelease();
        config->NonDelegatingRelease();
    }
};

// A render engine of the speakers' type.
class SpeakerEngine : public CStreamEngine {
public:
    using CStreamEngine::CStreamEngine;
    ULONG GetEndpointType() override { return kSpeakers; }
};

// A wave miniport factory that makes none: a filter registered again is
// re-evaluated, never installed.
inline NTSTATUS NoMiniport(PUNKNOWN*, REFCLSID, PUNKNOWN, POOL_TYPE, ULONG) { return STATUS_UNSUCCESSFUL; }

// A 16-bit value's two bytes as the wire carries them, low first.
inline std::vector<std::uint8_t> Le16(int value) { return {std::uint8_t(value), std::uint8_t(value >> 8)}; }

// One engine as a test reads it: direction, then each offered format as
// "channels/bits mask@rate alt", with " tag 0x.." when its sub-format is
// not PCM.
struct EngineShape {
    ULONG direction;
    std::vector<std::string> formats;
    bool operator==(const EngineShape&) const = default;
};
void PrintTo(const EngineShape& e, std::ostream* out);

class UsbHalTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the device from `model`, creates its HAL with `create` and
    // initialises it on the adapter's device; the Init status.
    NTSTATUS Plug(sim::HeadsetModel model, PFNCREATEAUDIOHAL create = &CreateUac1AudioHal);
    NTSTATUS PlugWithIds(sim::HeadsetModel model, PFNCREATEAUDIOHAL create, USHORT vendorId, USHORT productId);
    // Drops the HAL and the device (Stop first, as removal does).
    void Unplug();

    CUac1AudioHal* Hal() { return device_->HalAs<CUac1AudioHal>(); }
    // The HAL as its base, whatever its variant.
    CAudioHal* BaseHal() { return static_cast<CAudioHal*>(device_->Hal()); }
    // The HAL's node with that id, and its kind interface; null when none.
    IAudioNode* Node(ULONG id);
    template <typename Interface>
    Interface* NodeAs(ULONG id, REFIID iid) {
        IAudioNode* node = Node(id);
        PVOID answer = nullptr;
        if (node == nullptr || !NT_SUCCESS(node->QueryInterface(iid, &answer))) return nullptr;
        static_cast<IUnknown*>(answer)->Release();  // the HAL keeps the node
        return static_cast<Interface*>(answer);
    }
    // The first node of a kind in the HAL's node list (its id), or ~0.
    ULONG FirstNodeOfKind(ULONG kind, ULONG skip = 0);
    CUsbStreamEngine* Engine(ULONG index);
    // Every engine of the HAL, in order.
    std::vector<EngineShape> Engines();
    // "kind:id<-sources" of every node, in list order.
    std::vector<std::string> NodeGraph();

    // The persisted value bytes under Settings, empty when missing.
    std::string Stored(const std::u16string& name, ULONG size);
    void Store(const std::u16string& name, const void* bytes, ULONG size);

    // Events published on the HAL's callback object from now on.
    void WatchEvents();

    // The last SET_CUR-like OUT request to `entity` with `value`, and its data.
    std::vector<std::uint8_t> LastOut(UCHAR request, USHORT value, UCHAR entity);
    size_t CountRequests(UCHAR request, USHORT value, UCHAR entity);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    adapter_test::AdapterDevice adapter_;
    fakes::FakeUsbDevice* device_ = nullptr;
    EventLog events_;
    PVOID registration_ = nullptr;
};

}  // namespace usb_test
