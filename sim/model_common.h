#pragma once
// Pieces every headset model shares: the standard strings and the device
// descriptor, the chip's model string, and vendor rows for chip registers.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/headset_device.h"
#include "sim/models.h"

namespace sim {

inline constexpr std::uint8_t kManufacturerIndex = 1, kProductIndex = 2, kSerialIndex = 3;

HeadsetModel BaseModel(std::string name, UsbSpeed speed, ModelIds ids);
void AddModelString(HeadsetModel& model, std::uint8_t index, std::u16string_view text);

// A one-byte vendor read addressed to "other" (bmRequestType 0xC3): answers
// the byte the chip keeps for (bRequest, wValue, wIndex), stalls otherwise.
VendorRow ChipByteRead(std::uint8_t request);

}  // namespace sim

namespace sim {

// The Audio Class 1.0 function the HVA2 and HVA3 chips share:
//   render:  IT 1 (USB, stereo) -> FU 9 -> MU 7 -> OT 3 (headphones)
//   capture: IT 4 (microphone) -> FU 10 -> OT 6 (USB); IT 4 -> FU 13 (side tone) -> MU 7
// The chips code their levels in their own steps; each model sets the raw
// device ranges of units 9, 10 and 13. Switches live on the master channel;
// the mono units keep their volume there too (the chip asks exactly the
// channel the host names, never the next one).
Bytes ChipAudioConfiguration();

// Audio Class 1.0 streaming interfaces 1 (stereo render, adaptive OUT 0x01)
// and 2 (mono capture, asynchronous IN 0x82), 16-bit at 44.1 and 48 kHz,
// linked to the given terminals.
void AddStereoStreamingUac1(ConfigurationBuilder& builder, std::uint8_t renderTerminal,
                            std::uint8_t captureTerminal);

// A headphone output that can also be a speaker output, and a microphone,
// both with one jack that is plugged.
void AddHeadsetJacks(AudioFunction& audio, std::uint8_t outputTerminal, std::uint8_t microphoneTerminal);
inline constexpr std::uint8_t kChipOutputUnit = 9, kChipMicUnit = 10, kChipSideToneUnit = 13;

}  // namespace sim
