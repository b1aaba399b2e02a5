// The AudioControl walk over malformed and unusual descriptor sets, each in
// a buffer of exactly its size, so that a read past it is caught.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "platform/kernel/debug_print.h"
#include "sim/format_type_edits.h"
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

// A broken format descriptor, or a broken rate list, in each class
// version's own configuration: each is refused at the layer's start with
// one line that starts with the layer's class and names the descriptor or
// request, with the row's status. The descriptor chain stays whole
// (sim/format_type_edits.h), so only the format's reader can tell. Version
// 1.0 readers (1.0 and the chips that share them) take their rates from
// FORMAT_TYPE; the 2.0 reader from the clock's RANGE answer, and its
// FORMAT_TYPE holds no rates. The HVA1 chip's layout check reads the
// descriptors before any walk does: the chip's layout holds its pieces at
// fixed places, padded or not.

// The clock's RANGE answer: the count it announces and how many discrete
// rates follow it.
struct ClockAnswer {
    USHORT announced;
    ULONG sent;
};

struct FormatRefusalRow {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    const char* layer;
    std::optional<sim::FormatTypeEdit> edit;  // of the first streaming FORMAT_TYPE
    std::optional<ClockAnswer> clock;         // in place of the model's
    NTSTATUS status;
    const char* names;  // what the line names besides the layer and the status
};
void PrintTo(const FormatRefusalRow& row, std::ostream* out) { *out << row.name; }

sim::HeadsetModel Uac1Model() { return sim::Uac1Headset(); }
sim::HeadsetModel Uac2Model() { return sim::Uac2Headset(); }
sim::HeadsetModel Hvb1Model() { return sim::Hvb1Headset(); }
sim::HeadsetModel Hva1Model() { return sim::Hva1Headset(); }
sim::HeadsetModel Hva2Model() { return sim::Hva2Headset(); }
sim::HeadsetModel Hva3Model() { return sim::Hva3Headset(); }

using Edit = sim::FormatTypeEdit;

const FormatRefusalRow kFormatRefusals[] = {
    {"Uac1CutShort", &Uac1Model, &CreateUac1AudioHal, "CUac1AudioHal: ", Edit::CutShort, {}, STATUS_INVALID_PARAMETER,
     "FORMAT_TYPE descriptor: bLength 12, where bSamFreqType 2 takes 14"},
    {"Uac1CountBeyondBytes", &Uac1Model, &CreateUac1AudioHal, "CUac1AudioHal: ", Edit::CountBeyondBytes, {},
     STATUS_INVALID_PARAMETER, "FORMAT_TYPE descriptor: bLength 14, where bSamFreqType 3 takes 17"},
    {"Uac1ZeroRates", &Uac1Model, &CreateUac1AudioHal, "CUac1AudioHal: ", Edit::ZeroRates, {},
     STATUS_INVALID_PARAMETER, "FORMAT_TYPE descriptor: bLength 8, where bSamFreqType 0 takes 14"},
    {"Hvb1CutShort", &Hvb1Model, &CreateHvb1AudioHal, "CHvb1AudioHal: ", Edit::CutShort, {}, STATUS_INVALID_PARAMETER,
     "FORMAT_TYPE descriptor: bLength 12, where bSamFreqType 2 takes 14"},
    {"Hvb1CountBeyondBytes", &Hvb1Model, &CreateHvb1AudioHal, "CHvb1AudioHal: ", Edit::CountBeyondBytes, {},
     STATUS_INVALID_PARAMETER, "FORMAT_TYPE descriptor: bLength 14, where bSamFreqType 3 takes 17"},
    {"Hvb1ZeroRates", &Hvb1Model, &CreateHvb1AudioHal, "CHvb1AudioHal: ", Edit::ZeroRates, {},
     STATUS_INVALID_PARAMETER, "FORMAT_TYPE descriptor: bLength 8, where bSamFreqType 0 takes 14"},
    {"Hva3CountBeyondBytes", &Hva3Model, &CreateHva3AudioHal, "CHva3AudioHal: ", Edit::CountBeyondBytes, {},
     STATUS_INVALID_PARAMETER, "FORMAT_TYPE descriptor: bLength"},
    {"Hva1CutShort", &Hva1Model, &CreateHva1AudioHal, "CHva1AudioHal: ", Edit::CutShort, {}, STATUS_UNSUCCESSFUL,
     "the chip's descriptor layout: "},
    {"Hva1Padded", &Hva1Model, &CreateHva1AudioHal, "CHva1AudioHal: ", Edit::Padded, {}, STATUS_UNSUCCESSFUL,
     "the chip's descriptor layout: "},
    {"Hva1ZeroRates", &Hva1Model, &CreateHva1AudioHal, "CHva1AudioHal: ", Edit::ZeroRates, {}, STATUS_UNSUCCESSFUL,
     "the chip's descriptor layout: "},
    {"Uac2CutShort", &Uac2Model, &CreateUac2AudioHal, "CUac2AudioHal: ", Edit::CutShort, {}, STATUS_INVALID_PARAMETER,
     "FORMAT_TYPE descriptor: bLength 4, fewer than 6"},
    {"Uac2ClockWithoutRates", &Uac2Model, &CreateUac2AudioHal, "CUac2AudioHal: ", {}, ClockAnswer{0, 4},
     STATUS_UNSUCCESSFUL, "entity 10, subtype 10: its sampling frequency RANGE answer refused"},
    // The clock node keeps 30 rates: a clock that offers more meets the
    // node's limit, not a fault of its own.
    {"Uac2ClockWithThirtyOneRates", &Uac2Model, &CreateUac2AudioHal, "CUac2AudioHal: ", {}, ClockAnswer{31, 31},
     STATUS_INSUFFICIENT_RESOURCES,
     "entity 10, subtype 10: its sampling frequency RANGE answer of 31 rates, more than the 30 a clock node keeps"},
    {"Uac2ClockAnnouncingMoreThanItSends", &Uac2Model, &CreateUac2AudioHal, "CUac2AudioHal: ", {},
     ClockAnswer{0xFFFF, 4}, STATUS_INSUFFICIENT_RESOURCES,
     "its sampling frequency RANGE answer of 65535 rates, more than the 30"},
};

// The clock's RANGE answers come from `answer` instead of the model.
void AnswerClockRanges(fakes::FakeUsbDevice& device, ClockAnswer answer) {
    device.intercept = [answer](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        constexpr UCHAR kRange = 0x02;
        constexpr USHORT kSamplingFrequency = 0x0100;
        if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE || r.Request != kRange ||
            r.Value != kSamplingFrequency || (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0)
            return std::nullopt;
        std::vector<UCHAR> bytes = {UCHAR(answer.announced), UCHAR(answer.announced >> 8)};
        for (ULONG k = 0; k < answer.sent; ++k) {
            const ULONG rate = 8000 + 1000 * k;
            for (ULONG value : {rate, rate, 0u})
                for (int i = 0; i < 4; ++i) bytes.push_back(UCHAR(value >> (8 * i)));
        }
        const ULONG length = std::min<ULONG>(r.TransferBufferLength, ULONG(bytes.size()));
        std::memcpy(r.TransferBuffer, bytes.data(), length);
        r.TransferBufferLength = length;
        return STATUS_SUCCESS;
    };
}

class FormatRefusal : public UsbHalTest, public ::testing::WithParamInterface<FormatRefusalRow> {};

TEST_P(FormatRefusal, TheStartFailsNamingTheLayerTheDescriptorAndTheStatus) {
    const FormatRefusalRow& row = GetParam();
    sim::Bytes bytes = row.model().configuration;
    if (row.edit) bytes = sim::EditFormatTypes(bytes, *row.edit, {.firstOnly = true});
    device_ = fakes::FakeUsbDevice::MakeWithConfiguration(row.model(), std::vector<UCHAR>(bytes.begin(), bytes.end()));
    ASSERT_NE(device_, nullptr);
    if (row.clock) AnswerClockRanges(*device_, *row.clock);
    ASSERT_EQ(device_->CreateHal(row.create), STATUS_SUCCESS);
    auto& debug = machine_.Get<kernel::DebugOutput>();
    debug.Clear();
    NTSTATUS status = Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
    if (NT_SUCCESS(status)) status = Hal()->Start();
    EXPECT_EQ(status, row.status);
    char hex[16];
    std::snprintf(hex, sizeof(hex), "(%08lX)", static_cast<unsigned long>(static_cast<ULONG>(status)));
    bool named = false;
    std::string said;
    for (const kernel::DebugOutput::Message& message : debug.Messages()) {
        named = named || (message.text.starts_with(row.layer) && message.text.find(row.names) != std::string::npos &&
                          message.text.find(hex) != std::string::npos);
        said += message.text;
    }
    EXPECT_TRUE(named) << "refused " << hex << " without a line of " << row.layer << "naming " << row.names
                       << "; said:\n" << said;
}

INSTANTIATE_TEST_SUITE_P(Layers, FormatRefusal, ::testing::ValuesIn(kFormatRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// A FORMAT_TYPE descriptor longer than its fields, in every setting: USB has
// a host read the fields it knows and pass over the rest, so each class
// version's layer starts with the formats of the same headset unpadded.
struct PaddedRow {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
};
void PrintTo(const PaddedRow& row, std::ostream* out) { *out << row.name; }

const PaddedRow kPaddedRows[] = {
    {"Uac1", &Uac1Model, &CreateUac1AudioHal},
    {"Hvb1", &Hvb1Model, &CreateHvb1AudioHal},
    {"Hva2", &Hva2Model, &CreateHva2AudioHal},
    {"Hva3", &Hva3Model, &CreateHva3AudioHal},
    {"Uac2", &Uac2Model, &CreateUac2AudioHal},
};

class PaddedFormatTypes : public UsbHalTest, public ::testing::WithParamInterface<PaddedRow> {
protected:
    // The layer's engines after a start on `bytes`; fails the test when the start fails.
    std::vector<EngineShape> StartOn(const sim::Bytes& bytes) {
        const PaddedRow& row = GetParam();
        device_ = fakes::FakeUsbDevice::MakeWithConfiguration(row.model(), std::vector<UCHAR>(bytes.begin(), bytes.end()));
        EXPECT_NE(device_, nullptr);
        if (device_ == nullptr) return {};
        EXPECT_EQ(device_->CreateHal(row.create), STATUS_SUCCESS);
        NTSTATUS status = Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
        if (NT_SUCCESS(status)) status = Hal()->Start();
        EXPECT_EQ(status, STATUS_SUCCESS);
        std::vector<EngineShape> engines = Engines();
        Unplug();
        return engines;
    }
};

TEST_P(PaddedFormatTypes, StartWithTheFormatsOfTheUnpaddedHeadset) {
    const sim::Bytes whole = GetParam().model().configuration;
    const sim::Bytes padded = sim::EditFormatTypes(whole, Edit::Padded);
    ASSERT_GT(padded.size(), whole.size());
    const std::vector<EngineShape> expected = StartOn(whole);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(StartOn(padded), expected);
}

INSTANTIATE_TEST_SUITE_P(Layers, PaddedFormatTypes, ::testing::ValuesIn(kPaddedRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace usb_test
