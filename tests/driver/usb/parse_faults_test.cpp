// The AudioControl walk over malformed and unusual descriptor sets, each in
// a buffer of exactly its size, so that a read past it is caught.
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "platform/kernel/debug_print.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace usb_test {
namespace {

using Bytes = std::vector<UCHAR>;

const Bytes kInterface = {9, 4, 0, 0, 0, 1, 1, 0, 0};
const Bytes kHeader = {9, 0x24, 1, 0x00, 0x01, 9, 0, 1, 1};

struct FaultCase {
    const char* name;
    std::vector<Bytes> descriptors;
    NTSTATUS status;
    const char* says = nullptr;  // the debug message of a refusal: where, and why
};

const FaultCase kFaultCases[] = {
    {"header only", {kHeader}, STATUS_SUCCESS},
    {"endpoint ends the walk", {kHeader, {7, 5, 0x83, 3, 2, 0, 32}, {0, 0x24, 6}}, STATUS_SUCCESS},
    {"length zero", {kHeader, {0, 0x24, 6}}, STATUS_UNSUCCESSFUL, "descriptor at 3 bytes from the end is malformed"},
    {"length two", {kHeader, {2, 0x24}}, STATUS_UNSUCCESSFUL, "descriptor at 2 bytes from the end is malformed"},
    {"length past the end", {kHeader, {12, 0x24, 2, 0x41, 1, 1}}, STATUS_UNSUCCESSFUL,
     "descriptor at 6 bytes from the end is malformed"},
    {"feature unit, control size 0", {kHeader, {8, 0x24, 6, 0x42, 0, 0, 1, 0}}, STATUS_INVALID_PARAMETER,
     "entity 66, subtype 6: bControlSize refused"},
    {"feature unit, shorter than 7", {kHeader, {6, 0x24, 6, 0x42, 0, 1}}, STATUS_INVALID_PARAMETER,
     "entity 66, subtype 6: bLength refused"},
    {"feature unit without mute", {kHeader, {8, 0x24, 6, 0x42, 0, 1, 0x02, 0}}, STATUS_INSUFFICIENT_RESOURCES,
     "entity 66, subtype 6: bmaControls: no mute refused"},
    {"selector inputs past its length", {kHeader, {7, 0x24, 5, 0x43, 5, 1, 0}}, STATUS_INVALID_PARAMETER,
     "entity 67, subtype 5: bNrInPins refused"},
    {"mixer inputs past its length", {kHeader, {6, 0x24, 4, 0x44, 9, 1}}, STATUS_INVALID_PARAMETER,
     "entity 68, subtype 4: bNrInPins refused"},
    {"input terminal without its type", {kHeader, {5, 0x24, 2, 0x45, 1}}, STATUS_INVALID_PARAMETER,
     "entity 69, subtype 2: bLength refused"},
    {"output terminal without its source", {kHeader, {7, 0x24, 3, 0x46, 0x01, 0x01, 0}}, STATUS_INVALID_PARAMETER,
     "entity 70, subtype 3: bLength refused"},
    {"processing unit", {kHeader, {13, 0x24, 7, 0x47, 1, 0, 1, 1, 2, 3, 0, 0, 0}}, STATUS_UNSUCCESSFUL,
     "entity 71, subtype 7: bDescriptorSubtype is not supported"},
    {"extension unit", {kHeader, {13, 0x24, 8, 0x48, 1, 0, 1, 1, 2, 3, 0, 0, 0}}, STATUS_UNSUCCESSFUL,
     "entity 72, subtype 8: bDescriptorSubtype is not supported"},
    // Last: the unit it leaves behind fails every later link step too.
    {"source that names nothing", {kHeader, {9, 0x24, 6, 0x49, 0x77, 1, 0x01, 0, 0}}, STATUS_UNSUCCESSFUL,
     "entity 73 names source 119"},
};

// Every refusal says in one debug message where it is and why.
TEST_F(UsbHalTest, MalformedAudioControlDescriptorsFailCleanly) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    auto& debug = machine_.Get<kernel::DebugOutput>();
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.name);
        Bytes all = kInterface;
        for (const Bytes& d : c.descriptors) all.insert(all.end(), d.begin(), d.end());
        auto exact = std::make_unique<UCHAR[]>(all.size());
        std::copy(all.begin(), all.end(), exact.get());
        debug.Clear();
        EXPECT_EQ(Hal()->ParseAudioControl(reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(exact.get()),
                                           static_cast<ULONG>(all.size())),
                  c.status);
        if (c.says != nullptr) {
            EXPECT_TRUE(debug.Contains(c.says)) << c.says;
        }
    }
}

TEST_F(UsbHalTest, TheInterfaceMustBeAVersion1AudioControlInterface) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    const struct {
        const char* name;
        Bytes interface;
        ULONG bytes;
        const char* says;
    } cases[] = {
        {"fewer than 9 bytes", kInterface, 8, "AudioControl interface: bLength refused"},
        {"not audio", {9, 4, 0, 0, 0, 3, 1, 0, 0}, 9, "AudioControl interface: bInterfaceClass refused"},
        {"streaming", {9, 4, 0, 0, 0, 1, 2, 0, 0}, 9, "AudioControl interface: bInterfaceSubClass refused"},
        {"version 2.0", {9, 4, 0, 0, 0, 1, 1, 0x20, 0}, 9, "AudioControl interface: bInterfaceProtocol refused"},
    };
    auto& debug = machine_.Get<kernel::DebugOutput>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes copy = c.interface;
        debug.Clear();
        EXPECT_EQ(Hal()->ParseAudioControl(reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(copy.data()), c.bytes),
                  STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(debug.Contains(c.says)) << c.says;
    }
    debug.Clear();
    EXPECT_EQ(Hal()->ParseAudioControl(nullptr, 9), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(debug.Contains("AudioControl interface: bLength refused"));
}

// A mixer with ten inputs is built and left unlinked: its sum node keeps the
// placeholder sources.
TEST_F(UsbHalTest, MixerWithTenInputsIsNotLinked) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    Bytes all = kInterface;
    // Ten inputs are built but not linked, so their ids need not exist.
    const Bytes mixer = {19, 0x24, 4, 0x4A, 10, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 2, 3, 0, 0};
    all.insert(all.end(), mixer.begin(), mixer.end());
    ASSERT_EQ(Hal()->ParseAudioControl(reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(all.data()),
                                       static_cast<ULONG>(all.size())),
              STATUS_SUCCESS);
    const ULONG sum = FirstNodeOfKind(kNodeKindSum);
    ASSERT_NE(sum, ~0u);
    ULONG ids[10] = {};
    ULONG count = 10;
    ASSERT_EQ(Node(sum)->GetSourceIds(&count, ids), STATUS_SUCCESS);
    EXPECT_EQ(count, 10u);
    for (ULONG id : ids) EXPECT_EQ(id, 0u);
}

// The headset's own configuration cut at every few bytes (wTotalLength cut
// with it, as the device object leaves it), with single bytes spoiled, and
// followed past wTotalLength by an interface descriptor the bytes cut short
// (the device's answer to a select walks all it has): each either starts or
// is refused, says why in a debug message, and gives everything back.
TEST_F(UsbHalTest, CutAndSpoiledConfigurationsAreRefusedCleanly) {
    const sim::Bytes whole = sim::Uac1Headset().configuration;
    std::vector<std::vector<UCHAR>> inputs;
    for (size_t length = 9; length < whole.size(); length += 7) inputs.emplace_back(whole.begin(), whole.begin() + length);
    for (size_t at = 9; at < whole.size(); at += 11) {
        for (UCHAR spoil : {UCHAR(0x00), UCHAR(0x02), UCHAR(0xFF)}) {
            std::vector<UCHAR> bytes(whole.begin(), whole.end());
            bytes[at] = spoil;
            inputs.push_back(bytes);
        }
    }
    inputs.emplace_back(whole.begin(), whole.end());
    inputs.back().insert(inputs.back().end(), {9, 4});
    size_t started = 0;
    auto& debug = machine_.Get<kernel::DebugOutput>();
    for (size_t i = 0; i < inputs.size(); ++i) {
        device_ = fakes::FakeUsbDevice::MakeWithConfiguration(sim::Uac1Headset(), inputs[i]);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->CreateHal(&CreateUac1AudioHal), STATUS_SUCCESS);
        debug.Clear();
        NTSTATUS status = Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
        if (NT_SUCCESS(status)) status = Hal()->Start();
        if (NT_SUCCESS(status)) {
            ++started;
        } else {
            EXPECT_TRUE(debug.Contains("CUac1AudioHal: ") || debug.Contains("AudioStreaming: "))
                << "input " << i << " was refused (" << std::hex << status << ") with no reason given";
        }
        Unplug();
        ASSERT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
    EXPECT_GT(started, 0u);
    EXPECT_LT(started, inputs.size());
}

// Seeded mutations of each layer variant's own configuration: a byte of a
// descriptor after the first interface (AudioControl and AudioStreaming
// descriptors, endpoints) set to a random value. Every one that the layer
// refuses logs a line that starts with the variant's class and carries the
// status it returned.
struct MutationCase {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    const char* prefix;
};

const MutationCase kMutationCases[] = {
    {"uac1", [] { return sim::Uac1Headset(); }, &CreateUac1AudioHal, "CUac1AudioHal: "},
    {"uac2", [] { return sim::Uac2Headset(); }, &CreateUac2AudioHal, "CUac2AudioHal: "},
    {"hvb1", [] { return sim::Hvb1Headset(); }, &CreateHvb1AudioHal, "CHvb1AudioHal: "},
};

void PrintTo(const MutationCase& row, std::ostream* out) { *out << row.name; }

class MutationTest : public UsbHalTest, public ::testing::WithParamInterface<MutationCase> {};

TEST_P(MutationTest, EveryRefusalNamesTheLayerAndItsStatus) {
    constexpr int kMutations = 150;
    const MutationCase& row = GetParam();
    const sim::Bytes whole = row.model().configuration;
    std::mt19937 random(0x5EED);
    auto& debug = machine_.Get<kernel::DebugOutput>();
    size_t refused = 0;
    for (int i = 0; i < kMutations; ++i) {
        std::vector<UCHAR> bytes(whole.begin(), whole.end());
        const size_t at = 18 + random() % (bytes.size() - 18);
        bytes[at] = static_cast<UCHAR>(random());
        device_ = fakes::FakeUsbDevice::MakeWithConfiguration(row.model(), bytes);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->CreateHal(row.create), STATUS_SUCCESS);
        debug.Clear();
        NTSTATUS status = Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
        if (NT_SUCCESS(status)) status = Hal()->Start();
        if (!NT_SUCCESS(status)) {
            ++refused;
            char hex[16];
            std::snprintf(hex, sizeof(hex), "(%08lX)", static_cast<unsigned long>(static_cast<ULONG>(status)));
            bool named = false;
            std::string said;
            for (const kernel::DebugOutput::Message& message : debug.Messages()) {
                named = named || (message.text.starts_with(row.prefix) && message.text.find(hex) != std::string::npos);
                said += message.text;
            }
            EXPECT_TRUE(named) << "byte " << at << " = " << int(bytes[at]) << " refused " << hex
                               << " without a line of " << row.prefix << "naming it; said:\n" << said;
        }
        Unplug();
        ASSERT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
    EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layers, MutationTest, ::testing::ValuesIn(kMutationCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace usb_test
