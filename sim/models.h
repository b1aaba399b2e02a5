#pragma once
// The simulated headsets, one file each. Each returns a model that
// HeadsetDevice::Create turns into a device; ids default to those of
// device_ids.h and can be replaced to test per-product behaviour.
#include <cstdint>
#include <vector>

#include "sim/device_ids.h"
#include "sim/headset_device.h"

namespace sim {

struct ModelIds {
    std::uint16_t vendorId;
    std::uint16_t productId;
};

// Audio Class 1.0, full speed: stereo and 7.1 render at 44.1/48 kHz 16-bit, a
// mono microphone and a line input behind a selector, feature units with
// mute, volume, bass and treble, a switchable headphone/speaker output, jack
// reports and a 2-byte status interrupt endpoint. Its codec chip is one of
// those the plain 1.0 layer knows by model string, or none.
enum class Uac1Codec {
    Model1,  // chip identification byte by vendor request 2, wValue 0x51
    Model3,  // registers 0x1A and 0x20 by vendor request 0
    None,    // no model string at either index
};
struct Uac1Options {
    ModelIds ids = {ids::kMakerVendor, ids::kUac1HeadsetProduct};
    Uac1Codec codec = Uac1Codec::Model1;
    std::uint8_t chipIdentification = 0x1F;  // Model1
    std::uint8_t register1A = 0x0E;          // Model3
    std::uint8_t register20 = 0x00;          // Model3
    std::vector<std::uint32_t> rates = {44100, 48000};  // every streaming setting's
    std::uint16_t microphonePacketBytes = 49 * 2;       // the capture endpoint's wMaxPacketSize
    UsbSpeed speed = UsbSpeed::Full;  // at high speed every isochronous endpoint serves each microframe
};
HeadsetModel Uac1Headset(Uac1Options options = {});

// Audio Class 2.0, high speed: one clock source (44.1 to 96 kHz), 16- and
// 24-bit render with an explicit feedback endpoint, 16- and 24-bit capture,
// a vendor switch on the output feature unit, a headphone output that can
// become a speaker output, a 6-byte interrupt endpoint and a bulk IN
// endpoint beside it.
enum class Uac2Capture {
    Microphone,             // the microphone's unit feeds the capture stream
    MicrophoneOrStereoMix,  // a selector picks the microphone or a mixer of what plays
};
struct Uac2Options {
    ModelIds ids = {ids::kMakerVendor, ids::kUac2HeadsetProduct};
    Uac2Capture capture = Uac2Capture::Microphone;
};
HeadsetModel Uac2Headset(Uac2Options options = {});

// The HVA1 chip's fixed descriptor layout (render 2/4/6/8 channels and a
// 96 kHz setting, three capture inputs), its identification bytes, its
// registers written through HID output reports and its jack report.
struct Hva1Range {
    std::uint8_t unitId;
    std::uint8_t selector;
    ControlRange range;
};
struct Hva1Options {
    ModelIds ids = {ids::kVendorF, ids::kHva1HeadsetProduct};
    std::uint8_t identificationX = 0x9F;  // vendor request 0x81, wIndex 9
    std::uint8_t identificationY = 0x03;  // vendor request 0x81, wIndex 8
    // The ranges the chip's feature units answer, over the audio function's defaults.
    std::vector<Hva1Range> ranges = {{.unitId = 13, .selector = 2, .range = {-9728, 0, 256}}};
    // The whole chip as the maker ships it: no per-product rule applies and
    // X is 0, so the host keeps every terminal, unit and channel layout.
    static Hva1Options FullChip() {
        Hva1Options options;
        options.ids = {ids::kMakerVendor, ids::kHva1FullChipProduct};
        options.identificationX = 0;
        return options;
    }
};
HeadsetModel Hva1Headset(Hva1Options options = {});

// The chip's layout with pieces left out or changed, as a host that trims
// it would leave it (the defaults are the chip's own). bNumInterfaces and the
// header's interface list stay the chip's whatever is left.
struct Hva1Layout {
    bool micTerminal = true, micRecordUnit = true, micThroughUnit = true;
    std::vector<std::uint8_t> mixerInputs = {1, 9, 11};  // one input: no mixer, unit 13 takes terminal 1
    bool sixChannels = false;                            // terminal 1, the mixer and unit 13
    bool stereoMixFeed = true;
    std::uint8_t recordSource = 14;                      // 0: no recording terminal
    std::vector<std::uint8_t> selectorInputs = {8, 15, 16, 2};  // under two: no selector
    bool lineTerminal = true, lineRecordUnit = true, lineThroughUnit = true;
    bool spdifTerminal = true, stereoMixUnit = true;
    bool render8 = true, render2 = true, render4 = true, render6 = true;
    bool recordInterface = true, hidInterface = true;
    std::uint8_t interfaceCount = 4;
};
Bytes Hva1Configuration(const Hva1Layout& layout = {});

// HVA2 and HVA3 chips: Audio Class 1.0 with chip-coded level controls on
// units 9, 10 and 13 and master-only switches.
HeadsetModel Hva2Headset(ModelIds ids = {ids::kMakerVendor, ids::kHva2HeadsetProduct});
HeadsetModel Hva3Headset(ModelIds ids = {ids::kVendorA, ids::kHva3HeadsetProduct});

// HVB1 chip: a stereo render interface (the host renders 8 channels and sends
// the first two), vendor effect switches 139 and 140 announced through the
// feature unit's memory; its model string sits only at the fallback index.
HeadsetModel Hvb1Headset(ModelIds ids = {ids::kMakerVendor, ids::kHvb1HeadsetProduct});

// A headset from raw configuration bytes (a fixture file read with
// DescriptorSet::LoadFile, a captured descriptor set): standard strings, no
// vendor requests, the audio function as its descriptors announce it.
HeadsetModel FixtureHeadset(Bytes configuration, UsbSpeed speed = UsbSpeed::Full,
                            ModelIds ids = {ids::kMakerVendor, 0x0FFF});

}  // namespace sim
