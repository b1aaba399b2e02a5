#pragma once
// One control transfer as the device sees it: the setup packet, the data
// stage, and the device's answer (data, a plain acknowledgement, or a stall).
#include <cstdint>
#include <span>

#include "sim/descriptor_builder.h"

namespace sim {

struct SetupPacket {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;

    bool IsIn() const { return (bmRequestType & 0x80) != 0; }
    std::uint8_t Type() const { return (bmRequestType >> 5) & 0x03; }  // 0 standard, 1 class, 2 vendor
    std::uint8_t Recipient() const { return bmRequestType & 0x1F; }    // 0 device, 1 interface, 2 endpoint, 3 other
    std::uint8_t ValueHigh() const { return std::uint8_t(wValue >> 8); }
    std::uint8_t ValueLow() const { return std::uint8_t(wValue); }
    std::uint8_t IndexHigh() const { return std::uint8_t(wIndex >> 8); }
    std::uint8_t IndexLow() const { return std::uint8_t(wIndex); }
};

namespace request_type {
inline constexpr std::uint8_t kStandard = 0, kClass = 1, kVendor = 2;
inline constexpr std::uint8_t kDevice = 0, kInterface = 1, kEndpoint = 2, kOther = 3;
}  // namespace request_type

// The standard requests' codes (bRequest).
namespace standard_request {
inline constexpr std::uint8_t kGetStatus = 0x00, kClearFeature = 0x01, kSetFeature = 0x03, kSetAddress = 0x05,
                              kGetDescriptor = 0x06, kGetConfiguration = 0x08, kSetConfiguration = 0x09,
                              kGetInterface = 0x0A, kSetInterface = 0x0B;
}  // namespace standard_request

struct ControlAnswer {
    bool stalled = false;
    Bytes data;  // IN: what the device sends, never more than wLength

    bool operator==(const ControlAnswer&) const = default;

    static ControlAnswer Stall() { return {true, {}}; }
    static ControlAnswer Ack() { return {false, {}}; }
    // Cuts the reply to what the host asked for, as a device does.
    static ControlAnswer Reply(Bytes data, const SetupPacket& setup) {
        if (data.size() > setup.wLength) data.resize(setup.wLength);
        return {false, std::move(data)};
    }
};

}  // namespace sim
