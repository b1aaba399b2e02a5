#pragma once
// The driver's whole road on one emulated machine: the PnP manager loads and
// starts the driver over a fake HAL whose speaker and microphone engines run
// on the machine's clock, and a KS client opens its filters and pins. The
// machine runs in deterministic time unless the test asks for race-hunting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/wave_pool_tags.h"
#include "platform/io/irp.h"
#include "platform/io/irp_wait.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_handles.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/machine_modes.h"

namespace driver_road {

using fakes::FakeEngine;
using std::chrono::milliseconds;

constexpr ULONG kSpeaker = 1;
constexpr ULONG kMicrophone = 7;
constexpr ULONG kBytesPerMillisecond = 192;  // 48 kHz, 16-bit stereo
constexpr ULONG kBytesPerSecond = 1000 * kBytesPerMillisecond;
constexpr ULONG kCyclicBufferBytes = 50 * kBytesPerMillisecond;

// Frames numbered 0, 1, 2 … in the left sample and counted down in the
// right: every frame of one second differs from every other.
inline std::vector<UCHAR> FrameRamp(ULONG bytes) {
    std::vector<UCHAR> ramp(bytes);
    for (ULONG frame = 0; frame < bytes / 4; ++frame) {
        const USHORT samples[2] = {static_cast<USHORT>(frame), static_cast<USHORT>(0xFFFF - frame)};
        std::memcpy(&ramp[frame * 4], samples, sizeof(samples));
    }
    return ramp;
}

// Successful allocations so far of every pool tag of the driver's adapter
// layer and of its fakes.
inline std::map<ULONG, uint64_t> DriverAllocations(const kernel::PoolLedger& ledger) {
    using namespace pool_tags;
    static constexpr ULONG kDriverTags[] = {
        kPtrListNode,       kHalLists,         kHalCallbackName,   kStreamEngine,      kNodeSources,
        kRegistryValue,     kUsbDeviceObject,  kUsbDevice,         kDescriptorCopy,    kStringDescriptor,
        kIniReader,         kIniBuffers,       kAsioThunk,         kSwitchValues,      kLevelValues,
        kSelectorListeners, kTerminalData,     kClockRates,        kSoftwareMute,      kTopologyMiniport,
        kPropertyTemporary, kWaveMiniport,     kCyclicBuffer,      fakes::kFakeHalTag, fakes::kFakeEngineClientTag,
    };
    std::map<ULONG, uint64_t> counts;
    for (ULONG tag : kDriverTags) counts[tag] = ledger.Usage(tag).allocations;
    return counts;
}

// A speaker engine (streaming input terminal 1 to speaker output terminal 2)
// and a microphone engine (microphone input terminal 3 to streaming output
// terminal 4), each offering 48 kHz 16-bit stereo PCM and running on the
// machine's clock.
class DriverRoad : public ::testing::Test {
protected:
    explicit DriverRoad(const fakes::MachineMode& mode = {}) : mode_(mode), modeApplied_((mode.Apply(machine_), true)) {}

    void SetUp() override {
        fakes::DevicePlan& plan = driver_.Plan();
        plan.nodes = {
            {.kind = kNodeKindInputTerminal, .id = 1, .types = {0}},
            {.kind = kNodeKindOutputTerminal, .id = 2, .sources = {1}, .types = {kSpeaker}},
            {.kind = kNodeKindInputTerminal, .id = 3, .types = {kMicrophone}},
            {.kind = kNodeKindOutputTerminal, .id = 4, .sources = {3}, .types = {0}},
        };
        plan.engines = {{kEngineDirectionRender, {1, 2}}, {kEngineDirectionCapture, {3, 4}}};
        ASSERT_EQ(driver_.LoadAndStart(), STATUS_SUCCESS);
        ASSERT_EQ(driver_.Hal().GetEngineCount(), 2u);
        for (ULONG i = 0; i < 2; ++i) {
            IStreamEngine* engine = nullptr;
            ASSERT_EQ(driver_.Hal().GetEngine(i, &engine), STATUS_SUCCESS);
            engines_[i] = static_cast<FakeEngine*>(engine);
            engines_[i]->SetPacing(fakes::Pacing::VirtualClock);  // no reference: the HAL keeps it
        }
    }
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        driver_.Remove();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }

    io::PnpManager& pnp() { return machine_.Get<io::PnpManager>(); }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }
    FakeEngine& Speaker() { return *engines_[0]; }
    FakeEngine& Microphone() { return *engines_[1]; }

    // The filter whose enumeration-interface link ends in `name`.
    HANDLE OpenFilter(const std::u16string& name) { return fakes::OpenFilterNamed(client_, name, handles_); }
    // The streaming pin at 48 kHz 16-bit stereo, as the audio stack asks for it.
    HANDLE OpenStereoPin(HANDLE filter) { return fakes::OpenPcmPin(client_, filter, 2, 48000, handles_); }
    // Queues one client buffer on the pin (render plays all of it, capture
    // fills it) and runs the pin.
    struct ClientBuffer {
        KSSTREAM_HEADER header{};
        io::UserProcess::AsyncRequest request;
    };
    void StreamAndRun(HANDLE pin, ULONG code, const UCHAR* data, ULONG bytes, ClientBuffer& buffer) {
        buffer.header.Data = const_cast<UCHAR*>(data);
        buffer.header.FrameExtent = bytes;
        buffer.header.DataUsed = code == IOCTL_KS_WRITE_STREAM ? bytes : 0;
        ASSERT_EQ(client_.SubmitStream(pin, buffer.header, code, buffer.request), STATUS_PENDING);
        ASSERT_EQ(client_.Run(pin), STATUS_SUCCESS);
    }
    // The speaker's pin, playing one second of the ramp.
    HANDLE PlayRampOnTheSpeaker(ClientBuffer& write) {
        HANDLE pin = OpenStereoPin(OpenFilter(u"SPKOut00Wave"));
        if (pin != nullptr) StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp_.data(), kBytesPerSecond, write);
        return pin;
    }
    void Close(HANDLE handle) {
        std::erase(handles_, handle);
        EXPECT_EQ(client_.Close(handle), STATUS_SUCCESS);
    }

    const fakes::MachineMode mode_;
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    const bool modeApplied_;  // before anything runs on the machine
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    FakeEngine* engines_[2] = {};
    std::vector<HANDLE> handles_;
    const std::vector<UCHAR> ramp_ = FrameRamp(kBytesPerSecond);
};

}  // namespace driver_road
