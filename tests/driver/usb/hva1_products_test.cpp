// The HVA1 layer per product: the identification bytes and registry switches
// it starts with, and what the product rules leave of them (the final
// switches, the capability mask, jack polling, register 1's shadow), of the
// chip's descriptor (entities, render settings, the recording interface), of
// its entity classes (units 2, 8, 15 and 11) and of the render chain.
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hva1_feature_units.h"
#include "driver/usb/hva1_render_stream.h"
#include "platform/base/little_endian.h"
#include "tests/driver/usb/hva1_hal_fixture.h"

namespace usb_test {
namespace {

// The final switches in the HAL's order: MicTerminal, LineTerminal,
// SpdifTerminal, MicAA, LineAA, MicRec, LineRec, StereoMix, HP, Spdif, 2, 4, 6, 8.
using SwitchBytes = std::vector<int>;
SwitchBytes BytesOf(const Hva1Switches& s) {
    return {s.disableMicInTerminal,   s.disableLineInTerminal,  s.disableSpdifInTerminal, s.disableMicInAAUnit,
            s.disableLineInAAUnit,    s.disableMicInRecUnit,    s.disableLineInRecUnit,   s.disableStereoMixRecUnit,
            s.supportHPOut,           s.supportSpdifOut,        s.disable2ChOutSupported, s.disable4ChOutSupported,
            s.disable6ChOutSupported, s.disable8ChOutSupported};
}

const SwitchBytes kDefaults = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
// Defaults with 8 channels off.
const SwitchBytes kEightOff = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1};
// The four limits (line-in and S/PDIF-in terminals off, no HP or S/PDIF
// output) with the line terminal's implied units.
const SwitchBytes kFourLimits = {0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
const SwitchBytes kFourLimitsEightOff = {0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1};

// The render interface's settings: 1 is 8 channels, 2 is 2, 3 is 4, 4 is 6
// and 5 the 96 kHz block the trim always keeps.
using Settings = std::vector<int>;
const Settings kAllSettings = {1, 2, 3, 4, 5};
const Settings kNoEight = {2, 3, 4, 5};

// "id:class" of units 2, 8, 11 and 15 where the trim left them.
using Classes = std::vector<std::string>;
const Classes kPlainClasses = {"8:2", "11:9", "15:2"};

struct ProductRow {
    const char* name;
    USHORT vendor;
    USHORT product;
    UCHAR x, y;
    std::vector<Hva1Switch> registry;
    SwitchBytes switches;
    ULONG mask;
    bool jack;
    USHORT register1;
    std::vector<ULONG> entities;  // sorted ids the trimmed descriptor left
    Settings render;
    bool capture;  // the recording interface is left, with its engine
    Classes classes;
    std::vector<std::string> chain;  // the chip's units in the render chain
};
void PrintTo(const ProductRow& row, std::ostream* out) { *out << row.name; }

const std::vector<ULONG> kAllButStereoMix = {1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::vector<ULONG> kWithoutLineAndSpdif = {1, 3, 4, 8, 9, 10, 12, 13};

const ProductRow kProductRows[] = {
    {"JackProduct", device_ids::kVendorF, 0x3750, kChipX, kChipY, {}, {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1},
     0x3E0084, true, 0x3032, {1, 3, 4, 5, 8, 9, 10, 11, 12, 13}, {2, 4, 5}, true, {"8:2", "11:11"}, {"gain"}},
    {"JackProductOtherChip", device_ids::kVendorF, 0x3750, 0, 0, {}, kDefaults, 0x3FE08F, false, 0x3002,
     kAllButStereoMix, kAllSettings, true, {"8:2", "11:11", "15:2"}, {"gain", "swap"}},
    {"VendorFOther", device_ids::kVendorF, 0x3751, kChipX, kChipY, {}, kEightOff, 0x3FE08F, false, 0x3002,
     kAllButStereoMix, kNoEight, true, kPlainClasses, {}},
    {"VendorH", device_ids::kVendorH, 0x001C, kChipX, kChipY, {}, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1}, 0, false,
     0x3002, {1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}, {4, 5}, true, kPlainClasses, {}},
    {"VendorE", device_ids::kVendorE, 0x268E, 0, 0, {}, kFourLimits, 0x3E09F, false, 0x3002, kWithoutLineAndSpdif,
     kAllSettings, true, {"8:2Switch"}, {}},
    {"Maker0163IgnoresTheChip", device_ids::kMakerVendor, 0x0163, 0, 0, {}, kFourLimits, 0x3FE08F, false, 0x3002,
     kWithoutLineAndSpdif, kAllSettings, true, {"8:2"}, {"swap"}},
    {"Maker0163IgnoresTheChipsAnswer", device_ids::kMakerVendor, 0x0163, kChipX, kChipY, {}, kFourLimits, 0x3FE08F,
     false, 0x3002, kWithoutLineAndSpdif, kAllSettings, true, {"8:2"}, {"swap"}},
    {"Maker0053", device_ids::kMakerVendor, 0x0053, kChipX, kChipY, {}, kFourLimitsEightOff, 0x3FE08F, false, 0x3002,
     kWithoutLineAndSpdif, kNoEight, true, {"8:2Mute"}, {}},
    {"MakerUnnamed", device_ids::kMakerVendor, 0x01A7, kChipX, kChipY, {}, kEightOff, 0x3FE08F, false, 0x3002,
     kAllButStereoMix, kNoEight, true, kPlainClasses, {}},
    {"MakerUnnamedOtherChip", device_ids::kMakerVendor, 0x01A7, 0, kChipY, {}, kDefaults, 0x3FE08F, false, 0x3002,
     kAllButStereoMix, kAllSettings, true, kPlainClasses, {"swap"}},
    {"VendorI", device_ids::kVendorI, 0x0110, 0, 0, {}, kFourLimitsEightOff, 0x3FE08F, false, 0x3002,
     kWithoutLineAndSpdif, kNoEight, true, {"8:2"}, {}},
    {"VendorJKeepsEightChannels", device_ids::kVendorJ, 0x0160, kChipX, kChipY, {{u"Disable8ChOutSupported", 1}},
     kFourLimits, 0x3FE08F, false, 0x3002, kWithoutLineAndSpdif, kAllSettings, true, {"8:2"}, {"swap"}},
    {"UnknownVendor", 0x1234, 0x5678, kChipX, kChipY, {}, kEightOff, 0x3FE08F, false, 0x3002, kAllButStereoMix,
     kNoEight, true, kPlainClasses, {}},
    {"Disable2ChTakesTheOutputTypes", device_ids::kMakerVendor, 0x01A7, 0, 0, {{u"Disable2ChOutSupported", 0x100 | 1}},
     {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 0x3FE08F, false, 0x3002, kAllButStereoMix, {1, 3, 4, 5}, true,
     kPlainClasses, {"swap"}},
    {"OnlyTheLowByteCounts", device_ids::kMakerVendor, 0x01A7, 0, 0,
     {{u"DisableStereoMixRecUnit", 0x100}, {u"Disable6ChOutSupported", 2}},
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}, 0x3FE08F, false, 0x3002,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 2, 3, 5}, true, {"2:2", "8:2", "11:9", "15:2"},
     {"swap"}},
    // The swap's conditions one by one: product 0x268E of any vendor, and
    // the registry's 8-channel switch.
    {"Product268EOfAnotherVendor", device_ids::kMakerVendor, 0x268E, 0, 0, {}, kDefaults, 0x3FE08F, false, 0x3002,
     kAllButStereoMix, kAllSettings, true, kPlainClasses, {}},
    {"EightChannelsOffInTheRegistry", device_ids::kMakerVendor, 0x01A7, 0, 0, {{u"Disable8ChOutSupported", 1}},
     kEightOff, 0x3FE08F, false, 0x3002, kAllButStereoMix, kNoEight, true, kPlainClasses, {}},
    // With no recording source left the recording terminal and its interface
    // go, so the device starts with render alone.
    {"NoRecordingSourceStartsWithoutCapture", device_ids::kMakerVendor, 0x01A7, 0, 0,
     {{u"DisableMicInRecUnit", 1}, {u"DisableLineInRecUnit", 1}, {u"DisableSpdifInTerminal", 1}},
     {0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0}, 0x3FE08F, false, 0x3002, {1, 3, 4, 5, 9, 11, 12, 13}, kAllSettings,
     false, {"11:9"}, {"swap"}},
};

class Hva1Products : public Hva1Hal, public ::testing::WithParamInterface<ProductRow> {
protected:
    // The alternate settings (other than 0) of the render interface in the
    // descriptor the device object now holds.
    Settings RenderSettings() {
        const auto* bytes = reinterpret_cast<const UCHAR*>(device_->GetConfigurationDescriptor());
        const ULONG total = base::ReadLe16(bytes + 2);
        Settings settings;
        for (ULONG at = 0; at + 4 <= total && bytes[at] >= 2; at += bytes[at])
            if (bytes[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && bytes[at + 2] == 1 && bytes[at + 3] != 0)
                settings.push_back(bytes[at + 3]);
        return settings;
    }
    Classes UnitClasses() {
        struct Name {
            const std::type_info* type;
            const char* name;
        };
        const Name names[] = {{&typeid(CHva1FeatureUnit2), "2"},
                              {&typeid(CHva1FeatureUnit2Mute), "2Mute"},
                              {&typeid(CHva1FeatureUnit2Switch), "2Switch"},
                              {&typeid(CHva1FeatureUnit9), "9"},
                              {&typeid(CHva1FeatureUnit11), "11"}};
        Classes classes;
        for (ULONG id : {2, 8, 11, 15}) {
            CUacEntity* entity = nullptr;
            if (!NT_SUCCESS(Chip()->FindEntityById(id, &entity))) continue;
            std::string name = "other";
            for (const Name& n : names)
                if (typeid(*entity) == *n.type) name = n.name;
            classes.push_back(std::to_string(id) + ":" + name);
        }
        return classes;
    }
};

TEST_P(Hva1Products, SwitchesMaskJackTrimClassesAndChain) {
    const ProductRow& row = GetParam();
    ASSERT_EQ(PlugChip(row.vendor, row.product, row.x, row.y, row.registry), STATUS_SUCCESS);
    EXPECT_EQ(BytesOf(Chip()->Switches()), row.switches);
    EXPECT_EQ(Chip()->CapabilityRecord().featureMask, row.mask);
    EXPECT_EQ(Chip()->JackPollingEnabled(), row.jack);
    EXPECT_EQ(Chip()->Register(1).value, row.register1);
    EXPECT_EQ(device_->Headset().Chip().registers[1], row.register1);  // restored at the end of start
    EXPECT_EQ(EntityIds(), row.entities);
    EXPECT_EQ(RenderSettings(), row.render);
    EXPECT_EQ(UnitClasses(), row.classes);
    ULONG renders = 0, captures = 0;
    for (ULONG i = 0; i < BaseHal()->GetEngineCount(); ++i) {
        CUsbStreamEngine* engine = Engine(i);
        if (engine->GetDirection() != kEngineDirectionRender) {
            ++captures;
            EXPECT_EQ(dynamic_cast<CHva1RenderStream*>(engine), nullptr);
            EXPECT_EQ(RenderChain(engine), std::vector<std::string>{});
            continue;
        }
        ++renders;
        EXPECT_NE(dynamic_cast<CHva1RenderStream*>(engine), nullptr);
        EXPECT_EQ(RenderChain(engine), row.chain);
        // The HAL keeps the chain's gain unit, and only that one.
        IAudioUnit* gain = nullptr;
        for (ULONG u = 0; u < engine->GetUnitCount(); ++u) {
            IAudioUnit* unit = nullptr;
            if (NT_SUCCESS(engine->GetUnit(u, &unit)) && dynamic_cast<CHva1JackGainUnit*>(unit) != nullptr) gain = unit;
        }
        EXPECT_EQ(static_cast<IAudioUnit*>(Chip()->JackGainUnit()), gain);
    }
    EXPECT_EQ(renders, 1u);
    EXPECT_EQ(captures, row.capture ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1Products, ::testing::ValuesIn(kProductRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Both 8 and 6 channels off: start fails and the descriptor is the chip's.
TEST_F(Hva1Hal, EightAndSixChannelsOffFailStartWithTheDescriptorUntouched) {
    EXPECT_NE(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0,
                       {{u"Disable8ChOutSupported", 1}, {u"Disable6ChOutSupported", 1}}),
              STATUS_SUCCESS);
    const auto* bytes = reinterpret_cast<const UCHAR*>(device_->GetConfigurationDescriptor());
    const sim::Bytes chip = sim::Hva1Configuration();
    EXPECT_EQ(sim::Bytes(bytes, bytes + chip.size()), chip);
}

}  // namespace
}  // namespace usb_test
