// A headset whose FORMAT_TYPE descriptor the driver cannot read (a type or
// subtype byte no class defines, or no such descriptor at all), plugged and
// started under PnP as a real one would be. The setting it belongs to is
// passed over with a line that names the interface, the setting and the
// byte; the stream keeps the settings it could read. An interface that none
// of its settings gave a format fails the start with a line that says so
// and STATUS_DEVICE_CONFIGURATION_ERROR: the device offers nothing usable
// there, and nothing ran out of memory. The 1.0 and 2.0 headsets, in
// deterministic and race-hunting time; every pool block and IRP comes back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/format_type_edits.h"
#include "sim/models.h"
#include "tests/e2e/usb_road/plugged_rows.h"
#include "tests/fakes/machine_modes.h"

namespace usb_road {
namespace {

using Edit = sim::FormatTypeEdit;

struct UnreadRow {
    const char* name;
    sim::HeadsetModel (*model)();
    Edit edit;
    sim::FormatTypesAt at;
    NTSTATUS start;
    std::vector<std::string> says;     // lines the start printed, whole
    std::vector<std::string> formats;  // after a start: each wave filter's offered formats
};
void PrintTo(const UnreadRow& row, std::ostream* out) { *out << row.name; }

sim::HeadsetModel Uac1Model() { return sim::Uac1Headset(); }
sim::HeadsetModel Uac2Model() { return sim::Uac2Headset(); }

// The headsets' streaming interfaces (sim/model_uac1_headset.cpp,
// sim/model_uac2_headset.cpp): render on 1, capture on 2.
constexpr std::uint8_t kRender = 1, kCapture = 2;
constexpr sim::FormatTypesAt kFirstRenderSetting = {.interfaceNumber = kRender, .alternateSetting = 1};
constexpr sim::FormatTypesAt kEveryCaptureSetting = {.interfaceNumber = kCapture};

const std::string kUac1Record = "RecIn00Wave: 1x16/4@44100 1x16/4@48000 1x16/0@44100 1x16/0@48000";
const std::string kUac2Microphone = "MicIn00Wave: 1x16/0@44100 1x16/0@48000 1x16/0@88200 1x16/0@96000 1x24/0@44100 "
                                    "1x24/0@48000 1x24/0@88200 1x24/0@96000";
// With the stereo setting passed over, the 1.0 headset's render filter
// offers its 7.1 setting; the 2.0 headset's, its 24-bit one.
const std::string kUac1EightChannels = "HPOut00Wave: 8x16/63f@44100 8x16/63f@48000";
const std::string kUac2TwentyFourBits = "HPOut00Wave: 2x24/3@44100 2x24/3@48000 2x24/3@88200 2x24/3@96000";

const UnreadRow kRows[] = {
    {"Uac1RenderSettingTypeByte", &Uac1Model, Edit::ForeignType, kFirstRenderSetting, STATUS_SUCCESS,
     {"CUac1AudioHal: AudioStreaming interface 1 setting 1: no FORMAT_TYPE descriptor read: bDescriptorType 0x64 "
      "not understood; the setting is passed over\n"},
     {kUac1EightChannels, kUac1Record}},
    {"Uac1RenderSettingSubtypeByte", &Uac1Model, Edit::ForeignSubtype, kFirstRenderSetting, STATUS_SUCCESS,
     {"CUac1AudioHal: AudioStreaming interface 1 setting 1: no FORMAT_TYPE descriptor read: bDescriptorSubtype 0x42 "
      "not understood; the setting is passed over\n"},
     {kUac1EightChannels, kUac1Record}},
    {"Uac1CaptureTypeByte", &Uac1Model, Edit::ForeignType, kEveryCaptureSetting, STATUS_DEVICE_CONFIGURATION_ERROR,
     {"CUac1AudioHal: AudioStreaming interface 2 setting 1: no FORMAT_TYPE descriptor read: bDescriptorType 0x64 "
      "not understood; the setting is passed over\n",
      "CUac1AudioHal: AudioStreaming interface 2: no setting gave the stream engine a format; refused (C0000182)\n"},
     {}},
    {"Uac1CaptureSubtypeByte", &Uac1Model, Edit::ForeignSubtype, kEveryCaptureSetting,
     STATUS_DEVICE_CONFIGURATION_ERROR,
     {"CUac1AudioHal: AudioStreaming interface 2 setting 1: no FORMAT_TYPE descriptor read: bDescriptorSubtype 0x42 "
      "not understood; the setting is passed over\n",
      "CUac1AudioHal: AudioStreaming interface 2: no setting gave the stream engine a format; refused (C0000182)\n"},
     {}},
    {"Uac1CaptureWithoutFormatType", &Uac1Model, Edit::Removed, kEveryCaptureSetting,
     STATUS_DEVICE_CONFIGURATION_ERROR,
     {"CUac1AudioHal: AudioStreaming interface 2 setting 1: no FORMAT_TYPE descriptor; the setting is passed over\n",
      "CUac1AudioHal: AudioStreaming interface 2: no setting gave the stream engine a format; refused (C0000182)\n"},
     {}},
    {"Uac2RenderSettingTypeByte", &Uac2Model, Edit::ForeignType, kFirstRenderSetting, STATUS_SUCCESS,
     {"CUac2AudioHal: AudioStreaming interface 1 setting 1: no FORMAT_TYPE descriptor read: bDescriptorType 0x64 "
      "not understood; the setting is passed over\n"},
     {kUac2TwentyFourBits, kUac2Microphone}},
    {"Uac2RenderSettingSubtypeByte", &Uac2Model, Edit::ForeignSubtype, kFirstRenderSetting, STATUS_SUCCESS,
     {"CUac2AudioHal: AudioStreaming interface 1 setting 1: no FORMAT_TYPE descriptor read: bDescriptorSubtype 0x42 "
      "not understood; the setting is passed over\n"},
     {kUac2TwentyFourBits, kUac2Microphone}},
    {"Uac2CaptureTypeByte", &Uac2Model, Edit::ForeignType, kEveryCaptureSetting, STATUS_DEVICE_CONFIGURATION_ERROR,
     {"CUac2AudioHal: AudioStreaming interface 2 setting 1: no FORMAT_TYPE descriptor read: bDescriptorType 0x64 "
      "not understood; the setting is passed over\n",
      "CUac2AudioHal: AudioStreaming interface 2 setting 2: no FORMAT_TYPE descriptor read: bDescriptorType 0x64 "
      "not understood; the setting is passed over\n",
      "CUac2AudioHal: AudioStreaming interface 2: no setting gave the stream engine a format; refused (C0000182)\n"},
     {}},
    {"Uac2CaptureSubtypeByte", &Uac2Model, Edit::ForeignSubtype, kEveryCaptureSetting,
     STATUS_DEVICE_CONFIGURATION_ERROR,
     {"CUac2AudioHal: AudioStreaming interface 2 setting 2: no FORMAT_TYPE descriptor read: bDescriptorSubtype 0x42 "
      "not understood; the setting is passed over\n",
      "CUac2AudioHal: AudioStreaming interface 2: no setting gave the stream engine a format; refused (C0000182)\n"},
     {}},
};

class UnreadFormatDescriptors : public PluggedRows<UnreadRow> {};

TEST_P(UnreadFormatDescriptors, TheSettingIsPassedOverAndAnEngineWithoutFormatsRefused) {
    const UnreadRow& row = this->row();
    sim::HeadsetModel model = sim::EditFormatTypes(row.model(), row.edit, row.at);
    ASSERT_NE(model.configuration, row.model().configuration);
    ASSERT_EQ(driver_.PlugHeadset(std::move(model)), row.start) << DebugText();
    const std::string said = DebugText();
    for (const std::string& line : row.says) {
        EXPECT_NE(said.find(line), std::string::npos) << line << "said:\n" << said;
    }
    if (NT_SUCCESS(row.start)) {
        EXPECT_EQ(OfferedFormats(), row.formats);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadFormatDescriptors,
                         testing::Combine(testing::ValuesIn(kRows), testing::ValuesIn(fakes::EveryMachineMode())),
                         UnreadFormatDescriptors::RowName);

}  // namespace
}  // namespace usb_road
