// The HVA1 descriptor trim, byte for byte against the chip's layout built
// without the pieces a product switches off, each result also started on
// through the layer's own walks; and the descriptors it must
// refuse (short, alien, no work buffer) left exactly as they were. Every
// descriptor sits in a buffer of exactly its size, so a read past it is
// caught under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/hva1_descriptor_trim.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/base/little_endian.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbdlib.h"
#include "sim/models.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace {

using Switches = Hva1Switches;

// One row drives both suites below: set edits a default Switches, and expect edits a layout that
// DefaultLayout has already filled, so a row states only its differences. The name becomes the
// test's suffix, so it must be unique and made of letters and digits.
struct TrimCase {
    const char* name;
    void (*set)(Switches&);
    void (*expect)(sim::Hva1Layout&);  // what remains of the chip's layout
};
// Makes gtest print a failing row by its name instead of dumping the bytes of its pointers.
void PrintTo(const TrimCase& row, std::ostream* out) { *out << row.name; }

// Every row starts from the defaults: only the stereo-mix unit is off.
void DefaultLayout(sim::Hva1Layout& l) {
    l.stereoMixFeed = false;
    l.stereoMixUnit = false;
    // Ids that the rows below tie to their sources: 8 goes away with the microphone record unit,
    // 15 with the line record unit, and 16 stands for the S/PDIF terminal.
    l.selectorInputs = {8, 15, 16};
    // No row turns this back on, so the HID interface must be absent from the result whatever the
    // switches say.
    l.hidInterface = false;
}

const TrimCase kTrimCases[] = {
    {"Defaults", [](Switches&) {}, [](sim::Hva1Layout&) {}},
    {"MicTerminalOff", [](Switches& s) { s.disableMicInTerminal = 1; },
     [](sim::Hva1Layout& l) {
         // Switching off the terminal takes both units behind it along, although the row sets only
         // one switch. Their ids must leave the lists that name them too: 9 drops out of the
         // mixer's inputs, leaving 1 and 11, and 8 out of the selector's.
         l.micTerminal = l.micRecordUnit = l.micThroughUnit = false;
         l.mixerInputs = {1, 11};
         l.selectorInputs = {15, 16};
     }},
    {"BothThroughUnitsOff", [](Switches& s) { s.disableMicInAAUnit = s.disableLineInAAUnit = 1; },
     [](sim::Hva1Layout& l) {
         // Only the through units feed the mixer beside input 1, so it shrinks to that single
         // input. The record units stay, and the selector list keeps its default 8, 15, 16.
         l.micThroughUnit = l.lineThroughUnit = false;
         l.mixerInputs = {1};
     }},
    {"OnlyStereoMixRecords",
     [](Switches& s) {
         s.disableMicInRecUnit = s.disableLineInRecUnit = s.disableSpdifInTerminal = 1;
         // The switch is on by default, so it has to be cleared here for the stereo-mix unit to
         // survive as the one recording source.
         s.disableStereoMixRecUnit = 0;
     },
     [](sim::Hva1Layout& l) {
         l.micRecordUnit = l.lineRecordUnit = l.spdifTerminal = false;
         l.stereoMixFeed = l.stereoMixUnit = true;
         // With a single source left there is nothing to select: the selector list is empty and
         // the recording source is the remaining unit's own id, here 2.
         l.recordSource = 2;
         l.selectorInputs = {};
     }},
    {"AllInputTerminalsOff",
     [](Switches& s) { s.disableMicInTerminal = s.disableLineInTerminal = s.disableSpdifInTerminal = 1; },
     [](sim::Hva1Layout& l) {
         l.micTerminal = l.micRecordUnit = l.micThroughUnit = false;
         l.lineTerminal = l.lineRecordUnit = l.lineThroughUnit = false;
         l.spdifTerminal = false;
         l.mixerInputs = {1};
         // Source 0 stands for no recording source at all, and it goes together with removing the
         // recording interface.
         l.recordSource = 0;
         l.selectorInputs = {};
         l.recordInterface = false;
     }},
    {"EightChannelsOff", [](Switches& s) { s.disable8ChOutSupported = 1; },
     [](sim::Hva1Layout& l) {
         // Losing the 8-channel format also narrows the rest of the layout to six channels,
         // whereas the rows that drop 2, 4 or 6 channels remove just those formats.
         l.sixChannels = true;
         l.render8 = false;
     }},
    {"TwoAndFourChannelsOff", [](Switches& s) { s.disable2ChOutSupported = s.disable4ChOutSupported = 1; },
     [](sim::Hva1Layout& l) { l.render2 = l.render4 = false; }},
    {"SixChannelsOff", [](Switches& s) { s.disable6ChOutSupported = 1; },
     [](sim::Hva1Layout& l) { l.render6 = false; }},
    {"OneRecordSourceLeft",
     [](Switches& s) { s.disableLineInRecUnit = s.disableSpdifInTerminal = 1; },
     [](sim::Hva1Layout& l) {
         l.lineRecordUnit = l.spdifTerminal = false;
         // Of the selector's default inputs 8, 15 and 16, the row removes 15 and 16, so the
         // recording source becomes 8 directly.
         l.recordSource = 8;
         l.selectorInputs = {};
     }},
    // The recording terminal would name a removed source and fail start:
    // it goes, with its streaming interface, though the terminals stay.
    {"NoRecordSourceLeft",
     [](Switches& s) { s.disableMicInRecUnit = s.disableLineInRecUnit = s.disableSpdifInTerminal = 1; },
     [](sim::Hva1Layout& l) {
         l.micRecordUnit = l.lineRecordUnit = l.spdifTerminal = false;
         l.recordSource = 0;
         l.selectorInputs = {};
         l.recordInterface = false;
     }},
    {"SwitchesSetTogether",
     [](Switches& s) {
         s.disableLineInTerminal = 1;
         s.disable8ChOutSupported = 1;
         s.disable4ChOutSupported = 1;
     },
     [](sim::Hva1Layout& l) {
         // Pieces from independent switches must combine: the line input takes 11 from the mixer
         // and 15 from the selector, while the two channel switches act on the render side.
         l.lineTerminal = l.lineRecordUnit = l.lineThroughUnit = false;
         l.mixerInputs = {1, 9};
         l.selectorInputs = {8, 16};
         l.sixChannels = true;
         l.render8 = l.render4 = false;
     }},
};

class TrimMachine : public ::testing::Test {
protected:
    // Runs after each test while the machine still exists, so a work buffer that the trim failed
    // to return, on success or on refusal, fails the test.
    void TearDown() override { EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), ""); }

    // The descriptor in a heap block of exactly its size.
    static std::unique_ptr<UCHAR[]> Exact(const sim::Bytes& bytes) {
        // The block has no spare room behind the descriptor, which lets ASan catch a read of even
        // one byte too many. The caller owns it.
        auto block = std::make_unique<UCHAR[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), block.get());
        return block;
    }
    static PUSB_CONFIGURATION_DESCRIPTOR AsConfiguration(UCHAR* bytes) {
        return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes);
    }

    kernel::Machine machine_;
    // Declared after the machine so that it is built after it and destroyed before it.
    kernel::MachineScope scope_{machine_};
};

class Hva1Trim : public TrimMachine, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(Hva1Trim, LeavesTheChipLayoutWithoutTheSwitchedOffPieces) {
    const TrimCase& row = GetParam();
    const sim::Bytes chip = sim::Hva1Configuration();
    auto bytes = Exact(chip);
    Switches switches;
    row.set(switches);
    // The trim works in place and may also change the switches, so each test passes its own copy
    // of both.
    ASSERT_EQ(TrimHva1Descriptors(AsConfiguration(bytes.get()), switches), STATUS_SUCCESS);

    sim::Hva1Layout layout;
    DefaultLayout(layout);
    row.expect(layout);
    const sim::Bytes expected = sim::Hva1Configuration(layout);
    // Offset 2 of a configuration descriptor holds its total length in little-endian order. It is
    // asserted before use because it bounds the comparison and the tail loop that follow.
    const USHORT total = base::ReadLe16(bytes.get() + 2);
    ASSERT_EQ(total, expected.size());
    EXPECT_EQ(sim::Bytes(bytes.get(), bytes.get() + total), expected);
    // Nothing of the chip's is left behind the new end.
    for (size_t i = total; i < chip.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
    // The readers find the interfaces by search in the trimmed set.
    PUSB_CONFIGURATION_DESCRIPTOR configuration = AsConfiguration(bytes.get());
    // A search value of -1 matches anything. This one looks for class 1, subclass 1, the
    // AudioControl interface, under any number and alternate.
    EXPECT_NE(USBD_ParseConfigurationDescriptorEx(configuration, configuration, -1, -1, 1, 1, -1), nullptr);
    // Subclass 2 is AudioStreaming. Interface 1 must still offer alternate setting 5 in every row,
    // including those that remove some of the render formats.
    EXPECT_NE(USBD_ParseConfigurationDescriptorEx(configuration, configuration, 1, 5, 1, 2, -1), nullptr);
    // No interface numbered 3 may be found, whatever its alternate or class.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(configuration, configuration, 3, -1, -1, -1, -1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1Trim, ::testing::ValuesIn(kTrimCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Each trimmed set is what the whole layer starts on: the switches in the
// registry of a chip no product rule touches, the HVA1 AudioControl and
// AudioStreaming walks over the result, and the same bytes left in the
// device object; render always, capture where the recording interface stayed.
class Hva1TrimStarts : public usb_test::UsbHalTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(Hva1TrimStarts, ThroughTheChipsWalks) {
    const TrimCase& row = GetParam();
    Switches switches;
    row.set(switches);
    // All the switches are stored, including those the row leaves at their defaults, so the
    // registry mirrors the struct in full. They go in as the row set them, so the layer itself has
    // to work out implied ones, such as the units behind a disabled microphone terminal.
    const std::pair<const char16_t*, UCHAR> values[] = {
        {u"DisableMicInTerminal", switches.disableMicInTerminal},
        {u"DisableLineInTerminal", switches.disableLineInTerminal},
        {u"DisableSpdifInTerminal", switches.disableSpdifInTerminal},
        {u"DisableMicInAAUnit", switches.disableMicInAAUnit},
        {u"DisableLineInAAUnit", switches.disableLineInAAUnit},
        {u"DisableMicInRecUnit", switches.disableMicInRecUnit},
        {u"DisableLineInRecUnit", switches.disableLineInRecUnit},
        {u"DisableStereoMixRecUnit", switches.disableStereoMixRecUnit},
        {u"SupportHPOut", switches.supportHPOut},
        {u"SupportSpdifOut", switches.supportSpdifOut},
        {u"Disable2ChOutSupported", switches.disable2ChOutSupported},
        {u"Disable4ChOutSupported", switches.disable4ChOutSupported},
        {u"Disable6ChOutSupported", switches.disable6ChOutSupported},
        {u"Disable8ChOutSupported", switches.disable8ChOutSupported},
    };
    for (const auto& [name, value] : values) {
        // Widened first, because the value is stored from its address and size and must be a full
        // ULONG rather than a single byte.
        const ULONG stored = value;
        Store(name, &stored, sizeof(stored));
    }
    // An assertion, since the lines below use the device and its HAL, which need a successful
    // start.
    ASSERT_EQ(Plug(sim::Hva1Headset(sim::Hva1Options::FullChip()), &CreateHva1AudioHal), STATUS_SUCCESS);

    sim::Hva1Layout layout;
    DefaultLayout(layout);
    row.expect(layout);
    const sim::Bytes expected = sim::Hva1Configuration(layout);
    const auto* bytes = reinterpret_cast<const UCHAR*>(device_->GetConfigurationDescriptor());
    // The length comes from the descriptor the device kept, so a wrong total length shows up as a
    // difference in size.
    EXPECT_EQ(sim::Bytes(bytes, bytes + base::ReadLe16(bytes + 2)), expected);
    EXPECT_GT(device_->HalAs<CHva1AudioHal>()->GetEntityCount(), 0u);
    std::vector<ULONG> directions;
    for (ULONG i = 0; i < BaseHal()->GetEngineCount(); ++i) directions.push_back(Engine(i)->GetDirection());
    // Sorting takes the order in which engines were created out of the comparison. The expected
    // list therefore has to be in ascending order too, render before capture.
    std::sort(directions.begin(), directions.end());
    const std::vector<ULONG> expectedDirections =
        layout.recordInterface ? std::vector<ULONG>{kEngineDirectionRender, kEngineDirectionCapture}
                               : std::vector<ULONG>{kEngineDirectionRender};
    EXPECT_EQ(directions, expectedDirections);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1TrimStarts, ::testing::ValuesIn(kTrimCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The pre-adjustment writes back: the parsers and units see it too.
TEST_F(TrimMachine, ImpliedSwitchesStaySet) {
    auto bytes = Exact(sim::Hva1Configuration());
    Switches switches;
    switches.disableMicInTerminal = 1;
    // Asks for the stereo-mix unit, but the trim is expected to overrule it and set the switch
    // back to 1. In OnlyStereoMixRecords, where the three other recording sources are switched off
    // and the microphone terminal stays, the same request is honoured.
    switches.disableStereoMixRecUnit = 0;
    ASSERT_EQ(TrimHva1Descriptors(AsConfiguration(bytes.get()), switches), STATUS_SUCCESS);
    EXPECT_EQ(switches.disableMicInAAUnit, 1);
    EXPECT_EQ(switches.disableMicInRecUnit, 1);
    EXPECT_EQ(switches.disableStereoMixRecUnit, 1);
    // The implied switches must not spill over to the line input, whose terminal is still on.
    EXPECT_EQ(switches.disableLineInAAUnit, 0);
}

struct RefusedCase {
    const char* name;
    sim::Bytes (*make)();
    void (*set)(Switches&);
};
void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

// Spoils one byte of an otherwise valid chip descriptor, so a refusal can be traced to that byte.
// The offset is not checked and must lie inside the descriptor.
sim::Bytes ChipWith(size_t offset, UCHAR value) {
    sim::Bytes bytes = sim::Hva1Configuration();
    bytes[offset] = value;
    return bytes;
}

// Offsets are written as a descriptor's start plus a field: +0 is its length, +1 its type, and +3
// the unit id or, in an interface descriptor, the alternate setting. For example, 227 + 9 + 7 + 14
// = 257 steps over three descriptors to the length byte of the next, where a zero would keep a
// walk from advancing. The first row is different: its bytes are valid and the combination of
// switches is what must be refused.
const RefusedCase kRefusedCases[] = {
    {"EightAndSixChannelsOff", [] { return sim::Hva1Configuration(); },
     [](Switches& s) { s.disable8ChOutSupported = s.disable6ChOutSupported = 1; }},
    {"ShorterThanTheChip",
     [] {
         sim::Bytes bytes = sim::Hva1Configuration();
         bytes.resize(kHva1ChipDescriptorBytes - 1);
         // The total length is lowered along with the buffer, so the two agree and the descriptor
         // is refused for being one byte short of the chip's.
         base::WriteLe16(bytes.data() + 2, static_cast<USHORT>(bytes.size()));
         return bytes;
     },
     [](Switches&) {}},
    {"OnlyTheConfigurationDescriptor", [] { return sim::Bytes{9, 2, 9, 0, 1, 1, 0, 0x80, 50}; }, [](Switches&) {}},
    {"WrongMixerId", [] { return ChipWith(72 + 3, 21); }, [](Switches&) {}},
    {"WrongOutputUnitLength", [] { return ChipWith(97, 14); }, [](Switches&) {}},
    {"WrongSelectorType", [] { return ChipWith(144 + 1, 0x25); }, [](Switches&) {}},
    {"ZeroLengthInsideAnAlternate", [] { return ChipWith(227 + 9 + 7 + 14, 0); }, [](Switches&) {}},
    {"LongDescriptorInsideTheRecordInterface", [] { return ChipWith(454 + 18, 60); }, [](Switches&) {}},
    {"RenderAlternatesOutOfOrder", [] { return ChipWith(273 + 3, 3); }, [](Switches&) {}},
    {"AnotherChip", [] { return sim::HeadsetDevice::Create(sim::Uac1Headset())->Descriptors().Configuration(); },
     [](Switches&) {}},
    {"TotalLengthBelowTheChip",
     [] {
         sim::Bytes bytes = sim::Hva1Configuration();
         // Here the buffer keeps its full size and only the declared length shrinks, so the
         // refusal must rest on what the descriptor says about itself.
         base::WriteLe16(bytes.data() + 2, 300);
         return bytes;
     },
     [](Switches&) {}},
};

class Hva1TrimRefused : public TrimMachine, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Hva1TrimRefused, LeavesTheBytesUntouched) {
    const RefusedCase& row = GetParam();
    const sim::Bytes original = row.make();
    sim::Bytes bytes = original;
    // Asks for spare capacity to be dropped, so that the heap block ends where the descriptor
    // does.
    bytes.shrink_to_fit();
    Switches switches;
    row.set(switches);
    EXPECT_EQ(TrimHva1Descriptors(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data()), switches),
              STATUS_UNSUCCESSFUL);
    // Compares the whole buffer, including any bytes beyond the declared total length.
    EXPECT_EQ(bytes, original);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1TrimRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TrimMachine, NoWorkBufferLeavesTheBytesUntouched) {
    const sim::Bytes original = sim::Hva1Configuration();
    auto bytes = Exact(original);
    // Makes the first pool allocation with the trim's tag fail. The same bytes and default
    // switches succeed in the Defaults row, so this failure is the only difference.
    machine_.Get<kernel::PoolLedger>().FailNthAllocationOfTag(usb_tags::kHva1, 1);
    Switches switches;
    EXPECT_EQ(TrimHva1Descriptors(AsConfiguration(bytes.get()), switches), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(sim::Bytes(bytes.get(), bytes.get() + original.size()), original);
    // Proves that the injected failure was really reached and the refusal did not come from an
    // earlier check.
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().InjectedFailures(), 1u);
}

}  // namespace
