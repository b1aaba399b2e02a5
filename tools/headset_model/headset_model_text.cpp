#include "tools/headset_model/headset_model_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/base/text_conversion.h"
#include "sim/descriptor_set.h"
#include "sim/device_ids.h"
#include "sim/stream_format.h"

namespace headset_model {
namespace {

std::string Hex4(unsigned value, bool upper) {
    char text[8];
    std::snprintf(text, sizeof(text), upper ? "%04X" : "%04x", value);
    return text;
}

// Windows' device instance path, as "GetDeviceID" answers it.
std::string DeviceInstance(const HeadsetFacts& facts, const char* interfaceNumber) {
    return "usb\\vid_" + Hex4(facts.vendor, false) + "&pid_" + Hex4(facts.product, false) + "&mi_" +
           interfaceNumber + "\\7&2f1c6a0&0&000" + interfaceNumber;
}

// Effect identities answered by "GetVirtualSurroundEffectGUID" (block 1, -1, 0).
constexpr const char* kSurroundHeadphoneEffect = "{C7600B33-1AA6-4383-918D-30D848BBAD3E}";

// How long each test sound plays before the library says it ended: the
// length of the tones the skin tool makes (half a second).
constexpr int kTestSoundMilliseconds = 500;

struct ModelProperty {
    const char* name;
    const char* kindAndDefault;  // "int 0", "float 0.5 key int", ...
};

// The headphone's properties, by the page or service that reaches them.
constexpr ModelProperty kHeadphoneProperties[] = {
    // Equaliser: whole decibels, as the page writes them.
    {"Enable_EQ_GFX", "int 0"},
    {"EQ_Slider1", "int 0"}, {"EQ_Slider2", "int 0"}, {"EQ_Slider3", "int 0"}, {"EQ_Slider4", "int 0"},
    {"EQ_Slider5", "int 0"}, {"EQ_Slider6", "int 0"}, {"EQ_Slider7", "int 0"}, {"EQ_Slider8", "int 0"},
    {"EQ_Slider9", "int 0"}, {"EQ_Slider10", "int 0"},
    // Headphone surround: on the headphone (USEHP 1), medium room, music.
    {"Enable_TOVREN_HPSPK_LFX", "int 0"},
    {"TOVREN_HPSPK_USEHP", "int 1"},
    {"TOVREN_HPSPK_ROOMSIZE", "int 1"},
    {"TOVREN_HPSPK_MODE", "int 0"},
    // The switches the surround turns off or on with it.
    {"GFSControl", "int 0"},
    {"Enable_SS_LFX", "int 0"},
    {"Enable_DHDVS_LFX", "int 0"},
    {"Enable_SURRSENS_LFX", "int 0"},
    // Master volume, mute and the main window's quick switches. The
    // levels (master and two channels) are coupled below: half way is -20 dB.
    {"VolumeControl", "float -20 key int"},
    {"MuteControl", "int 0"},
    {"VolumeScalarControl", "float 0.5 key int"},
    {"GetMinVol", "float -40 readonly"},
    {"GetMaxVol", "float 0 readonly"},
    {"Enable_SMART_VOLUME_GFX", "int 0"},
    {"EXControl", "int 0"},
    // Channel settings.
    {"HPAmplifierControl", "int 1 key int"},
    {"DevChannelNumControl", "int 2"},
    {"Enable_SwapSrBk_LFX", "int 0"},
    {"Enable_SwapLfeCn_LFX", "int 0"},
    {"Enable_Channel_COPY_LFX", "int 0"},
    {"OutputTerminalTypeControl", "int 1 key int"},
    {"IsSupportDolbyDigitalLive", "int 0 readonly"},
    {"IsSupportDTSInteractive", "int 0 readonly"},
    // The virtualisers: headphone or virtual speaker with their rooms, the
    // second headphone virtualiser, and surround sensation on the
    // headphone with its speakers' angle at 5.
    {"DHDVS_USEDH", "int 1"},
    {"DH_Mode", "int 0"},
    {"DVS_Mode", "int 0"},
    {"Enable_DHV2_LFX", "int 0"},
    {"Enable_SURRSENS_USEHP", "int 1"},
    {"SURRSENS_CONTENTTYPE", "int 0"},
    {"SURRSENS_EXPFACTOR", "int 0"},
    {"ENABLE_SURRSENS_DIALOGCLARITY", "int 0"},
    {"SURRSENS_DIALOGCLARITY_GAIN", "int 0"},
    {"SURRSENS_MIXLFE", "int 0"},
    {"SURRSENS_SPEAKERANGLE", "int 5"},
    // Environment effects: off, small room, the first environment.
    {"Enable_RFX_GFX", "int 0"},
    {"RFX_ROOMSIZE", "int 0"},
    {"RFX_ENVIRONMENT", "int 1"},
    // The four enhancers, off, at their page defaults (device units).
    {"Enable_GLINTRA_LFX", "int 0"},
    {"GLINTRA_LEVEL", "int 7"},
    {"Enable_VIRTUALBASS_LFX", "int 0"},
    {"VIRTUALBASS_Level", "int 5"},
    {"VIRTUALBASS_CutOffFrequency", "int 200"},
    {"VIRTUALBASS_Mode", "int 1"},
    {"Enable_ADAPTIVEVOLUME_GFX", "int 0"},
    {"ADAPTIVEVOLUME_LEVEL", "int 70"},
    {"ADAPTIVEVOLUME_MODE", "int 0"},
    {"Enable_VOICECLARITY_LFX", "int 0"},
    {"VOICECLARITY_LEVEL", "int 7"},
    {"VOICECLARITY_NOISESUPP_LEVEL", "int 0"},
    // The virtual-surround names, one property keyed by a 12-byte block.
    {"VirtualSurroundEffectControl", "int 0 key bytes 12"},
};

// The virtual-surround blocks (three 32-bit integers, little-endian) and
// what each answers before the panel writes it.
struct SurroundBlockValue {
    const char* block;
    std::string value;
};
const SurroundBlockValue kSurroundBlockValues[] = {
    {"01000000ffffffff00000000", std::string("\"") + kSurroundHeadphoneEffect + "\""},  // the effect's identity
    {"04000000ffffffff00000000", "0"},                                                   // switched off
    {"040000000100000000000000", "0"},                                                   // music mode
    {"040000000000000000000000", "1"},                                                   // medium room
};

// The speaker shifter: each speaker's angle (whole degrees) and distance
// (19..50, 34 being -4 dB), and the two conversions between distance and
// level, asked with {28, value}: an invented falling line from distance 19
// at +4 dB to distance 50 at -13 dB, and its inverse.
constexpr ModelProperty kShifterProperties[] = {
    {"SS_C_ANGLE", "int 0"},     {"SS_C_DIST", "int 34"},   {"SS_LF_ANGLE", "int -45"},  {"SS_LF_DIST", "int 34"},
    {"SS_LB_ANGLE", "int -135"}, {"SS_LB_DIST", "int 34"},  {"SS_LS_ANGLE", "int -90"},  {"SS_LS_DIST", "int 34"},
    {"SS_RF_ANGLE", "int 45"},   {"SS_RF_DIST", "int 34"},  {"SS_RB_ANGLE", "int 135"},  {"SS_RB_DIST", "int 34"},
    {"SS_RS_ANGLE", "int 90"},   {"SS_RS_DIST", "int 34"},  {"SS_LFE_ANGLE", "int 15"},  {"SS_LFE_DIST", "int 34"},
    {"GetSpeakerShiftVolumeLevel", "int 0 readonly key bytes 8"},
    {"GetSpeakerShiftDistanceByDB", "int 0 readonly key bytes 8"},
};
constexpr const char* kShifterCurves[] = {
    "curve GetSpeakerShiftVolumeLevel 19 4 50 -13\n",
    "curve GetSpeakerShiftDistanceByDB 4 19 -13 50\n",
};


constexpr std::uint8_t kCsInterface = 0x24, kFormatType = 0x02, kClockSource2 = 0x0A;
constexpr std::uint8_t kAudioClass = 0x01, kAudioStreaming = 0x02;

// The bit resolution and rates a streaming setting announces: a 1.0 type I
// format lists its rates (or a continuous span's ends); a 2.0 setting runs
// at its function's clock, whose rates the device knows.
std::optional<std::pair<std::uint16_t, std::vector<std::uint32_t>>> BitsAndRates(
    const sim::DescriptorSet& descriptors, const sim::InterfaceInfo& setting, const std::vector<std::uint32_t>& clockRates) {
    const bool version2 = descriptors.AudioClassVersion() >= 0x0200;
    for (std::size_t offset : setting.classDescriptors) {
        const auto d = descriptors.At(offset);
        if (d.size() < 4 || d[1] != kCsInterface || d[2] != kFormatType) continue;
        if (version2) {
            if (d.size() < 6) return std::nullopt;
            return std::make_pair(std::uint16_t{d[5]}, clockRates);
        }
        if (d.size() < 8) return std::nullopt;
        const std::size_t kinds = d[7] == 0 ? 2 : d[7];
        std::vector<std::uint32_t> rates;
        for (std::size_t i = 0; i < kinds && 8 + 3 * i + 2 < d.size(); ++i)
            rates.push_back(d[8 + 3 * i] | (std::uint32_t{d[9 + 3 * i]} << 8) | (std::uint32_t{d[10 + 3 * i]} << 16));
        return std::make_pair(std::uint16_t{d[6]}, rates);
    }
    return std::nullopt;
}

std::string Narrow(const sim::HeadsetModel& headset, std::uint8_t index) {
    const auto found = headset.strings.find(index);
    return found != headset.strings.end() ? base::Utf16ToUtf8(found->second) : std::string();
}

std::string FormatLines(const std::vector<ModelFormat>& formats) {
    std::string lines;
    for (const ModelFormat& format : formats)
        lines += "format " + std::to_string(format.channels) + " " + std::to_string(format.bits) + " " +
                 std::to_string(format.rate) + "\n";
    return lines;
}

}  // namespace

bool FactsOf(const sim::HeadsetModel& headset, HeadsetFacts& facts, std::string& error) {
    const sim::Bytes& device = headset.deviceDescriptor;
    if (device.size() < 18) {
        error = headset.name + ": no device descriptor";
        return false;
    }
    std::unique_ptr<sim::HeadsetDevice> made = sim::HeadsetDevice::Create(headset);
    if (made == nullptr) {
        error = headset.name + ": its descriptors do not parse";
        return false;
    }
    const sim::DescriptorSet& descriptors = made->Descriptors();
    HeadsetFacts read;
    read.vendor = static_cast<std::uint16_t>(device[8] | (device[9] << 8));
    read.product = static_cast<std::uint16_t>(device[10] | (device[11] << 8));
    read.productName = Narrow(headset, device[15]);
    char firmware[16];
    std::snprintf(firmware, sizeof(firmware), "%x.%02x", device[13], device[12]);
    read.firmware = firmware;
    // The chip's own name where it reports one, else the class's.
    read.codecName = Narrow(headset, sim::ids::kModelStringIndex);
    if (read.codecName.empty()) read.codecName = Narrow(headset, sim::ids::kModelStringFallbackIndex);
    if (read.codecName.empty())
        read.codecName = Narrow(headset, device[14]) + " USB Audio " +
                         (descriptors.AudioClassVersion() >= 0x0200 ? "2.0" : "1.0");
    std::vector<std::uint32_t> clockRates;
    for (const sim::EntityInfo& entity : descriptors.Entities())
        if (entity.subtype == kClockSource2)
            if (const sim::ClockState* clock = made->Audio().Clock(entity.id))
                for (std::uint32_t rate : clock->rates)
                    if (std::find(clockRates.begin(), clockRates.end(), rate) == clockRates.end())
                        clockRates.push_back(rate);
    for (const sim::InterfaceInfo& setting : descriptors.Interfaces()) {
        if (setting.cls != kAudioClass || setting.subclass != kAudioStreaming) continue;
        const sim::StreamFormat format = sim::FormatOfSetting(descriptors, setting);
        const auto bitsAndRates = BitsAndRates(descriptors, setting, clockRates);
        if (format.channels == 0 || !bitsAndRates) continue;
        for (const sim::EndpointInfo& endpoint : setting.endpoints) {
            if (sim::DescriptorSet::IsFeedbackEndpoint(setting, endpoint) || (endpoint.attributes & 0x03) != 0x01)
                continue;
            auto& formats = (endpoint.address & 0x80) != 0 ? read.capture : read.render;
            for (std::uint32_t rate : bitsAndRates->second) {
                const ModelFormat one{format.channels, bitsAndRates->first, rate};
                if (std::find(formats.begin(), formats.end(), one) == formats.end()) formats.push_back(one);
            }
        }
    }
    // The HVB1 chip's effect units make ears of an 8-channel stream: its
    // driver takes eight channels at each of the chip's stereo settings.
    if (read.codecName.starts_with(base::Utf16ToUtf8(sim::ids::kModelD.substr(0, 6)))) {
        const std::vector<ModelFormat> stereo = read.render;
        for (const ModelFormat& format : stereo)
            if (format.channels == 2) read.render.push_back({8, format.bits, format.rate});
    }
    if (read.render.empty() || read.capture.empty()) {
        error = headset.name + ": no " + std::string(read.render.empty() ? "render" : "capture") + " format";
        return false;
    }
    facts = std::move(read);
    return true;
}

HeadsetFacts DefaultFacts() {
    HeadsetFacts facts;
    facts.vendor = sim::ids::kMakerVendor;
    facts.product = sim::ids::kUac2HeadsetProduct;
    facts.productName = base::Utf16ToUtf8(sim::ids::kProduct);
    facts.codecName = "Orvanta USB Audio 2.0";
    facts.firmware = "1.04";
    facts.render = {{2, 16, 44100}, {2, 16, 48000}, {8, 16, 44100}, {2, 24, 48000}, {2, 16, 96000}, {2, 24, 96000}};
    facts.capture = {{1, 16, 48000}};
    return facts;
}

std::string ModelText(const HeadsetFacts& facts) {
    const bool surround = std::any_of(facts.render.begin(), facts.render.end(),
                                      [](const ModelFormat& format) { return format.channels > 2; });
    const std::uint16_t micChannels = facts.capture.front().channels;
    std::string model = "orvanta-headset-model 1\n";
    model += "# Generated by tools/headset_model from a simulated headset; do not edit.\n";
    model += "device " + Hex4(facts.vendor, true) + " " + Hex4(facts.product, true) + "\n";
    model += "directx \"DirectX 12\"\nlighting 1\n";
    model += "testsound " + std::to_string(kTestSoundMilliseconds) + "\n";
    model += "button 105 7 0 1\nbutton 108 2 1 1\n";

    // Headphone: equaliser (0x4), environment effects (0x2) and the four
    // enhancers (0x40000 voice clarity, 0x80000 dynamic bass, 0x100000
    // smart volume, 0x200000 Glintra); with surround, the virtual speaker
    // (0x1) and headphone surround (0x20), and in the second word (the
    // fifth piece) the headphone virtualiser (0x2), surround sensation
    // (0x80) and the second headphone virtualiser (0x400); ASIO in the third
    // word (the seventh piece).
    const int first = 0x4 | 0x2 | 0x3C0000 | (surround ? 0x1 | 0x20 : 0);
    const int fifth = surround ? 0x2 | 0x80 | 0x400 : 0;
    model += "\nendpoint 1 7 0 1 default\n";
    model += "deviceid \"" + DeviceInstance(facts, "00") + "\"\n";
    model += "name \"Headphones (" + facts.productName + ")\"\n";
    model += "features " + std::to_string(first) + ",0,0,0," + std::to_string(fifth) + ",0,2\n";
    model += FormatLines(facts.render);
    for (const ModelProperty& property : kHeadphoneProperties)
        model += std::string("property ") + property.name + " " + property.kindAndDefault + "\n";
    model += std::string("property IsSupportUlvoSurround71 int ") + (surround ? "1" : "0") + " readonly\n";
    for (const SurroundBlockValue& row : kSurroundBlockValues)
        model += std::string("keyed VirtualSurroundEffectControl ") + row.block + " " + row.value + "\n";
    for (const ModelProperty& property : kShifterProperties)
        model += std::string("property ") + property.name + " " + property.kindAndDefault + "\n";
    for (const char* curve : kShifterCurves) model += curve;
    model += "levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2\n";
    // Channel settings and sample rate pages: the headphone is of type 2
    // among Speaker and HeadPhone (mask 3); its amplifier runs 0 to 3 in
    // steps of 1.
    model += "keyed OutputTerminalTypeControl 0 2\nkeyed OutputTerminalTypeControl 2 3\n"
             "keyed HPAmplifierControl 1 3\nkeyed HPAmplifierControl 2 0\nkeyed HPAmplifierControl 3 1\n"
             "property DevSampleRateControl int 48000\nproperty DevBitDepthControl int 16\n"
             "property DolbyDigitalLiveControl int 0\nproperty DTSInteractiveControl int 0\n";

    // Microphone: noise reduction (0x200), beam forming (0x400), echo
    // cancellation (0x800), noise suppression (0x1000).
    model += "\nendpoint 2 2 1 1 default\n";
    model += "deviceid \"" + DeviceInstance(facts, "01") + "\"\n";
    model += "name \"Microphone (" + facts.productName + ")\"\n";
    model += "features 7680,0,0,0,0,0,0\n";
    model += FormatLines(facts.capture);
    model += "property Enable_ENC_LFX int 0\n"
             "property Enable_AEC_LFX int 0\n"
             "property Enable_NOISEREDUCTION_LFX int 0\n"
             "property Enable_MICARRAY_LFX int 0\n"
             "property BoostControl float 0 key int\n"
             "property AGCControl int 0\n"
             "property VolumeControl float 0 key int\n"
             "property VolumeScalarControl float 0.5 key int\n"
             "property GetMinVol float -20 readonly\nproperty GetMaxVol float 20 readonly\n"
             "property MuteControl int 0\n";
    // Its channels as its format: one shows the volume page mono.
    model += "levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol " + std::to_string(micChannels) + "\n";
    // The boost runs 0 to 30 dB in steps of 1; the sample rate page reads
    // the channel count, rate and depth.
    model += "keyed BoostControl 1 30\nkeyed BoostControl 2 0\nkeyed BoostControl 3 1\n"
             "property DevChannelNumControl int " + std::to_string(micChannels) + "\n"
             "property DevSampleRateControl int " + std::to_string(facts.capture.front().rate) + "\n"
             "property DevBitDepthControl int " + std::to_string(facts.capture.front().bits) + "\n";

    // The version texts the information dialog reads on whichever endpoint
    // is current, so on both.
    for (const char* endpoint : {"endpoint 1", "endpoint 2"}) {
        const std::string versions = "property GetAudioCodecName text \"" + facts.codecName + "\" readonly\n"
                                     "property GetDriverVer text \"6.0.1.8\" readonly\n"
                                     "property GetFirmwareVer text \"" + facts.firmware + "\" readonly\n";
        const size_t line = model.find(std::string("\n") + endpoint + " ");
        const size_t end = line == std::string::npos ? std::string::npos : model.find('\n', line + 1);
        if (end != std::string::npos) model.insert(end + 1, versions);
    }
    return model;
}

}  // namespace headset_model
