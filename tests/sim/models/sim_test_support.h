/*
 * Lets a test write a control request as its setup fields and get the device's answer back
 * directly.
 */
#pragma once
// Small helpers for driving a simulated headset's default pipe in tests.
#include <cstdint>
#include <memory>

#include "sim/headset_device.h"
#include "sim/models.h"

namespace sim::testing {

inline std::unique_ptr<HeadsetDevice> Configured(HeadsetModel model) {
    auto device = HeadsetDevice::Create(std::move(model));
    // Create may give null, which is passed on for the caller to check.
    if (device) device->Control({0x00, 0x09, 1, 0, 0});
    return device;
}

inline ControlAnswer In(HeadsetDevice& device, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::uint16_t length) {
    return device.Control({type, request, value, index, length});
}

inline ControlAnswer Out(HeadsetDevice& device, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, const Bytes& data) {
    return device.Control({type, request, value, index, std::uint16_t(data.size())}, data);
}

inline std::int32_t Signed(const Bytes& data) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < data.size(); ++i) raw |= std::uint32_t(data[i]) << (8 * i);
    // Shifts the top byte up to bit 31 and back down to extend the sign: {0x00, 0xFB} shifts by 16
    // each way and gives -1280. Takes at most 4 bytes; empty data gives 0 without the 32-bit
    // shift.
    const unsigned shift = unsigned(32 - 8 * data.size());
    return data.empty() ? 0 : std::int32_t(raw << shift) >> shift;
}

}  // namespace sim::testing
