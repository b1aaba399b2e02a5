/*
 * Drives one simulated machine from plug-in to removal and checks on the way that each step
 * succeeds. Construction applies the time mode, restores the registry, plugs the headset and finds
 * the two effect nodes, whose indexes the property calls then use. Sound goes in through a KS pin
 * as one asynchronous write and is read back from the headset's sink under the headset's lock. The
 * flags submitted_, playing_ and shutDown_ record how far a run got, so that teardown also works
 * after a test has stopped halfway.
 */
#include "tests/e2e/hvb1_road/hvb1_road_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/private_property_sets.h"
#include "driver/effects/dohp_unit.h"
#include "driver/effects/ulvo_surround_unit.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/e2e/hvb1_road/tone_analysis.h"
#include "tests/fakes/ks_road_handles.h"

namespace hvb1_road {

namespace {

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr UCHAR kOutputUnit = 2;  // the headphones' feature unit (sim/model_hvb1_headset.cpp)
constexpr ULONG kEffectParameters = 4;

}  // namespace

Hvb1Headset::Hvb1Headset(const fakes::MachineMode& mode, const std::string& registry) {
    mode.Apply(machine_);
    if (!registry.empty()) {
        // Loaded before the headset is plugged, so that the driver starts on the values an earlier
        // run left.
        EXPECT_TRUE(machine_.Get<kernel::RegistryTree>().LoadText(registry).Ok());
    }
    EXPECT_EQ(driver_.PlugHeadset(sim::Hvb1Headset()), STATUS_SUCCESS);
    topology_ = fakes::OpenFilterNamed(client_, u"GlobalTopo", handles_);
    surround_ = FindEffectNode(CUlvoSurroundUnit::kIdentity);
    roomModel_ = FindEffectNode(CDoHpUnit::kIdentity);
}

Hvb1Headset::~Hvb1Headset() {
    // Covers a test that a failed ASSERT ended before its own ShutDown; the flag keeps the
    // teardown from running twice.
    if (!shutDown_) ShutDown();
}

std::string Hvb1Headset::ShutDown() {
    shutDown_ = true;
    if (playing_) FinishPlaying();
    // Newest first, so a pin closes before the filter it was opened on.
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
    handles_.clear();
    if (submitted_) request_.Wait();  // a buffer of a pin that never ran ends with the pin
    submitted_ = false;
    driver_.Remove();
    // Lets outstanding work run out before the ledgers are read, as a block or IRP still in use
    // would count as left behind.
    Clock().Settle();
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    return Registry();
}

std::string Hvb1Headset::Registry() { return machine_.Get<kernel::RegistryTree>().SaveText(); }

// Asks each DEV_SPECIFIC node for property item 1 and compares the GUID it answers; a node that
// refuses is passed over. Zero is a possible index too, so a miss shows in the recorded failure,
// not in the return value.
ULONG Hvb1Headset::FindEffectNode(const GUID& identity) {
    std::vector<GUID> types;
    EXPECT_EQ(client_.Nodes(topology_, types), STATUS_SUCCESS);
    for (ULONG node = 0; node < types.size(); ++node) {
        if (types[node] != KSNODETYPE_DEV_SPECIFIC) continue;
        GUID answer{};
        ULONG returned = 0;
        if (NT_SUCCESS(client_.NodeProperty(topology_, KSPROPSETID_PrivateEffect, 1, KSPROPERTY_TYPE_GET, node,
                                            nullptr, 0, &answer, sizeof(answer), &returned)) &&
            answer == identity)
            return node;
    }
    ADD_FAILURE() << "no effect node of that identity";
    return 0;
}

NTSTATUS Hvb1Headset::SetEnable(ULONG node, ULONG enable) {
    ULONG returned = 0;
    return client_.NodeProperty(topology_, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, KSPROPERTY_TYPE_SET, node,
                                nullptr, 0, &enable, sizeof(enable), &returned);
}

NTSTATUS Hvb1Headset::GetEnable(ULONG node, ULONG* enable) {
    ULONG returned = 0;
    return client_.NodeProperty(topology_, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, KSPROPERTY_TYPE_GET, node,
                                nullptr, 0, enable, sizeof(*enable), &returned);
}

// The values travel in the instance, and `value` only fills the data argument. The size is taken
// from the vector as it is, so {0, 2, 1} goes out as 12 bytes with its count unmet and the driver
// has to judge it.
NTSTATUS Hvb1Headset::SetParameters(const std::vector<ULONG>& instance) {
    ULONG value = 0;
    ULONG returned = 0;
    return client_.NodeProperty(topology_, KSPROPSETID_PrivateEffect, kEffectParameters, KSPROPERTY_TYPE_SET,
                                surround_, instance.data(), static_cast<ULONG>(instance.size() * sizeof(ULONG)),
                                &value, sizeof(value), &returned);
}

// The caller sizes `value` beforehand, and that size is the buffer offered: two values need 16
// bytes, so three words (12 bytes) are too few.
NTSTATUS Hvb1Headset::GetParameters(const std::vector<ULONG>& instance, std::vector<ULONG>& value) {
    ULONG returned = 0;
    return client_.NodeProperty(topology_, KSPROPSETID_PrivateEffect, kEffectParameters, KSPROPERTY_TYPE_GET,
                                surround_, instance.data(), static_cast<ULONG>(instance.size() * sizeof(ULONG)),
                                value.data(), static_cast<ULONG>(value.size() * sizeof(ULONG)), &returned);
}

std::optional<std::int32_t> Hvb1Headset::HeadsetSwitch(UCHAR selector) {
    std::lock_guard guard(driver_.Headset()->Lock());
    return driver_.Headset()->Device().Audio().Value(kOutputUnit, selector, 0);
}

std::vector<ULONG> Hvb1Headset::SurroundValues() {
    // The filler makes a word the driver did not write stand out from a real value.
    std::vector<ULONG> answer(4, 0xDEADBEEF);
    EXPECT_EQ(GetParameters({0, 2}, answer), STATUS_SUCCESS);
    EXPECT_EQ(answer[0], 16u);  // the answer's size
    EXPECT_EQ(answer[1], 2u);   // its count
    return {answer[2], answer[3]};
}

void Hvb1Headset::Play(const std::vector<UCHAR>& pcm) {
    // The header points into this copy, so it must stay unchanged until the request completes.
    pcm_ = pcm;
    HANDLE filter = fakes::OpenFilterNamed(client_, u"HPOut00Wave", handles_);
    ASSERT_NE(filter, nullptr) << "filters: " << driver_.Filters().size();
    pin_ = fakes::OpenPcmPin(client_, filter, kChannels, kRate, handles_);
    ASSERT_NE(pin_, nullptr);
    header_.Data = pcm_.data();
    header_.FrameExtent = static_cast<ULONG>(pcm_.size());
    header_.DataUsed = header_.FrameExtent;
    ASSERT_EQ(client_.SubmitStream(pin_, header_, IOCTL_KS_WRITE_STREAM, request_), STATUS_PENDING);
    // Set before the state changes: if one of them fails, the ASSERT returns with playing_ still
    // false, and ShutDown closes the pin first and then waits for the request.
    submitted_ = true;
    ASSERT_EQ(client_.SetState(pin_, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    ASSERT_EQ(client_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(client_.SetState(pin_, KSSTATE_RUN), STATUS_SUCCESS);
    playing_ = true;
}

bool Hvb1Headset::PlayUntil(size_t frames, std::chrono::milliseconds limit) {
    // `frames` is the sink's total, not an amount from now: with 72000 there, asking for 96000
    // waits for 24000 more.
    return fakes::AdvanceUntil(Clock(), [&] { return FramesInSink() >= frames; }, limit);
}

void Hvb1Headset::FinishPlaying() {
    // Both flags fall first, so a later ShutDown neither finishes nor waits a second time.
    playing_ = false;
    submitted_ = false;
    EXPECT_TRUE(fakes::AdvanceUntil(Clock(), [&] { return request_.Done(); }, std::chrono::seconds(20)));
    // The pin runs on a little after the buffer completes, giving sound still on its way time to
    // reach the sink before the stop.
    Clock().Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(client_.SetState(pin_, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(request_.Wait().Status, STATUS_SUCCESS);
}

size_t Hvb1Headset::FramesInSink() {
    sim::BusHeadset& headset = *driver_.Headset();
    std::lock_guard guard(headset.Lock());
    return headset.Sink(kRenderEndpoint).FrameCount();
}

std::vector<double> Hvb1Headset::Ear(UCHAR channel) {
    sim::BusHeadset& headset = *driver_.Headset();
    std::lock_guard guard(headset.Lock());
    const std::vector<std::int32_t> samples = headset.Sink(kRenderEndpoint).Channel(channel);
    std::vector<double> ear(samples.size());
    // A 16-bit sample of 16384 becomes 0.5, and -32768 becomes -1.0.
    for (size_t i = 0; i < samples.size(); ++i) ear[i] = samples[i] / 32768.0;
    return ear;
}

}  // namespace hvb1_road
