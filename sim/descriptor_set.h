#pragma once
// A configuration descriptor set read and checked against the USB and USB
// Audio Class rules, bounds first. The device model answers from this view;
// the loader takes raw bytes (a fixture file, a fuzzer's input) through the
// same checks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/descriptor_builder.h"

namespace sim {

enum class DescriptorError {
    None,
    Truncated,            // fewer bytes than a header or a field needs
    BadLength,            // bLength below 2 or past the end
    BadConfiguration,     // first descriptor not a 9-byte configuration
    TotalLengthMismatch,  // wTotalLength differs from the bytes given
    InterfaceCount,       // bNumInterfaces differs from the interfaces present
    EndpointCount,        // bNumEndpoints differs from the endpoints that follow
    BadInterface,         // interface or endpoint descriptor too short
    ClassTotalLength,     // AudioControl header total differs from its descriptors
    DuplicateEntity,      // two terminals, units or clocks share an id
    BadEntity,            // an AudioControl descriptor too short for its subtype
};

// Hosts accept an AudioControl header whose total disagrees with the
// descriptors that follow it (shipping devices have such headers); a test
// that wants the exact rule asks for it.
enum class HeaderTotalRule { AsHostsAccept, Exact };

// What the header announced against what its descriptors add up to.
struct HeaderTotalMismatch {
    std::size_t headerOffset = 0;
    std::size_t announced = 0;
    std::size_t counted = 0;
};

struct EndpointInfo {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
    std::uint8_t classAttributes = 0;  // bmAttributes of the class-specific endpoint, when there is one
    std::uint8_t synchAddress = 0;     // bSynchAddress of a 9-byte audio endpoint (1.0), else 0
};

struct InterfaceInfo {
    std::size_t offset = 0;  // of the interface descriptor in the configuration
    std::uint8_t number = 0;
    std::uint8_t alternate = 0;
    std::uint8_t cls = 0;
    std::uint8_t subclass = 0;
    std::uint8_t protocol = 0;
    std::vector<EndpointInfo> endpoints;
    std::vector<std::size_t> classDescriptors;  // offsets of its CS_INTERFACE descriptors
};

struct EntityInfo {
    std::size_t offset = 0;
    std::uint8_t length = 0;
    std::uint8_t subtype = 0;
    std::uint8_t id = 0;
};

// One audio function: an AudioControl interface, its class version and its
// entities in descriptor order. Entity ids are unique within a function;
// two functions may use the same ids.
struct AudioControlInfo {
    std::uint8_t interfaceNumber = 0;
    std::uint16_t version = 0;
    std::vector<EntityInfo> entities;
    const EntityInfo* FindEntity(std::uint8_t id) const;
};

class DescriptorSet {
public:
    // Checks every rule above; on failure tells which and where. A header
    // total that disagrees is refused only under HeaderTotalRule::Exact;
    // otherwise the set is kept and HeaderTotal() reports it.
    static std::optional<DescriptorSet> Parse(Bytes configuration, DescriptorError* error = nullptr,
                                              std::size_t* errorOffset = nullptr,
                                              HeaderTotalRule rule = HeaderTotalRule::AsHostsAccept);
    static std::optional<DescriptorSet> LoadFile(const std::string& path, DescriptorError* error = nullptr,
                                                 HeaderTotalRule rule = HeaderTotalRule::AsHostsAccept);
    const std::optional<HeaderTotalMismatch>& HeaderTotal() const { return headerTotalMismatch_; }

    const Bytes& Configuration() const { return bytes_; }
    std::span<const std::uint8_t> At(std::size_t offset) const;  // one descriptor, bLength bytes
    const std::vector<InterfaceInfo>& Interfaces() const { return interfaces_; }
    const InterfaceInfo* FindInterface(std::uint8_t number, std::uint8_t alternate) const;
    const InterfaceInfo* FindEndpointInterface(std::uint8_t endpointAddress, std::uint8_t alternate) const;
    // A feedback endpoint: marked so by its usage bits (2.0), or named as the
    // synchronisation endpoint of a data endpoint of its setting (1.0, whose
    // endpoints carry no usage bits).
    static bool IsFeedbackEndpoint(const InterfaceInfo& setting, const EndpointInfo& endpoint);

    // Every audio function in descriptor order (an AudioControl interface
    // number counts once, at its first setting).
    const std::vector<AudioControlInfo>& AudioFunctions() const { return functions_; }
    // The first audio function: its AudioControl interface, its class version
    // (0x0100 or 0x0200) and its entities.
    std::optional<std::uint8_t> AudioControlInterface() const;
    std::uint16_t AudioClassVersion() const { return functions_.empty() ? 0 : functions_.front().version; }
    const std::vector<EntityInfo>& Entities() const;
    const EntityInfo* FindEntity(std::uint8_t id) const;

private:
    Bytes bytes_;
    std::vector<InterfaceInfo> interfaces_;
    std::vector<AudioControlInfo> functions_;
    std::optional<HeaderTotalMismatch> headerTotalMismatch_;
};

}  // namespace sim
