#pragma once
// One simulated headset as the bus sees it: its descriptors, its
// configuration and alternate settings, the audio function's control state,
// the chip's vendor registers and reports, and the faults a test asked for.
//
// Control(setup, data) is the one entry for control transfers: the bus turns
// every URB that reaches the default pipe (descriptor reads, configuration and
// interface selection, class and vendor requests to device, interface,
// endpoint or other) into a setup packet and hands it here; the answer is
// data, an acknowledgement or a stall. One caller at a time: the bus
// serialises the default pipe.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/audio_function.h"
#include "sim/control_request.h"
#include "sim/descriptor_set.h"
#include "sim/fault_injection.h"

namespace sim {

enum class UsbSpeed { Full, High };

class HeadsetDevice;

// A request the model answers itself (vendor requests, chip reports, a
// spoiled standard answer), tried by bmRequestType and bRequest before the
// standard and class requests; an answer of nullopt passes the request on.
struct VendorRow {
    std::uint8_t bmRequestType;
    std::uint8_t bRequest;
    std::function<std::optional<ControlAnswer>(HeadsetDevice&, const SetupPacket&, std::span<const std::uint8_t>)>
        answer;
};

// What a model file produces.
struct HeadsetModel {
    std::string name;
    UsbSpeed speed = UsbSpeed::Full;
    Bytes deviceDescriptor;
    Bytes configuration;
    std::map<std::uint8_t, std::u16string> strings;  // index → text; string 0 is made from `languages`
    std::vector<std::uint16_t> languages = {0x0409};
    std::vector<VendorRow> vendorRows;
    std::function<void(HeadsetDevice&)> prepare;  // ranges, clocks, jacks, registers
    // Without power (its port in D3) the chip forgets its feature-unit and
    // selector values and comes back with those it had when plugged in.
    bool forgetsControlsInD3 = false;
};

// Chip state the vendor rows read and write.
struct ChipState {
    static constexpr std::uint32_t Key(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
        return (std::uint32_t(request) << 24) | (std::uint32_t(index & 0xFF) << 16) | value;
    }
    std::map<std::uint32_t, std::uint8_t> vendorBytes;  // one-byte vendor reads, by Key()
    std::map<std::uint16_t, std::uint16_t> registers;   // registers written through reports
    // Called with the register and value of each report write before it
    // lands; a test holds a write here (the bus waits with it).
    std::function<void(std::uint8_t reg, std::uint16_t value)> beforeRegisterWrite;
    Bytes report;                                       // the chip's current input report
};

class HeadsetDevice {
public:
    // Refuses (returns null) a model whose descriptors break the USB rules.
    static std::unique_ptr<HeadsetDevice> Create(HeadsetModel model, DescriptorError* error = nullptr);

    ControlAnswer Control(const SetupPacket& setup, std::span<const std::uint8_t> data = {});

    const HeadsetModel& Model() const { return model_; }
    const DescriptorSet& Descriptors() const { return descriptors_; }
    UsbSpeed Speed() const { return model_.speed; }
    std::uint8_t Configuration() const { return state_.configuration; }
    std::uint8_t AlternateSetting(std::uint8_t interfaceNumber) const;
    // The first audio function, which also answers the endpoints' requests.
    AudioFunction& Audio() { return audio_; }
    // Audio function `function` in descriptor order (0 is Audio()); null past
    // the last. Each answers the requests addressed to its own AudioControl
    // interface.
    AudioFunction* Function(std::size_t function);
    ChipState& Chip() { return state_.chip; }
    FaultInjector& Faults() { return state_.faults; }
    std::uint64_t RequestCount() const { return state_.requests; }

    // The last kRequestLogSize control transfers, oldest first, so a test can
    // tell which requests a host sent (or did not send) and what came back.
    struct LoggedRequest {
        SetupPacket setup;
        Bytes data;  // OUT: what the host sent; IN: what the device answered
        bool stalled;
    };
    static constexpr std::size_t kRequestLogSize = 1024;
    const std::deque<LoggedRequest>& RequestLog() const { return state_.log; }
    void ClearRequestLog() { state_.log.clear(); }

    // Changes on the headset itself, each reported as the class's status
    // message (1.0: 2 bytes, 2.0: 6 bytes) for the interrupt endpoint:
    // a jack plugged or pulled, a control moved by a knob.
    void SetJackConnection(std::uint8_t terminalId, std::uint32_t connectedMask);
    void ChangeControl(std::uint8_t unitId, std::uint8_t selector, std::uint8_t channel, std::int32_t value);
    // A message exactly as a test wants it sent.
    void QueueStatus(Bytes message) { state_.status.push_back(std::move(message)); }
    // The oldest message not yet taken; the bus sends one per interrupt transfer.
    std::optional<Bytes> TakeStatus();

    // Feature-unit and selector values back to those the device had when it
    // was made (its power was removed).
    void ForgetControls();
    // The whole device back to what Create made: every function's state,
    // the chip's registers, bytes and report, the faults asked for, the
    // configuration and alternate settings, the request count and log and
    // the queued status messages. A reset device answers every request as
    // a new one of the same model would, so one device can serve many runs
    // (a fuzzer's inputs) without one run seeing what another left.
    void Reset();

private:
    HeadsetDevice(HeadsetModel model, DescriptorSet descriptors);
    ControlAnswer Answer(const SetupPacket& setup, std::span<const std::uint8_t> data);
    std::optional<ControlAnswer> StandardRequest(const SetupPacket& setup);
    void QueueChange(std::uint8_t entityId, std::uint8_t selector, std::uint8_t channel);
    ControlAnswer GetDescriptor(const SetupPacket& setup) const;

    HeadsetModel model_;
    DescriptorSet descriptors_;
    AudioFunction audio_;
    std::vector<std::unique_ptr<AudioFunction>> otherFunctions_;
    // Besides the functions, what requests and tests change, as one value.
    struct Changing {
        ChipState chip;
        FaultInjector faults;
        std::uint8_t configuration = 0;
        std::map<std::uint8_t, std::uint8_t> alternates;
        std::uint64_t requests = 0;
        std::deque<Bytes> status;
        std::deque<LoggedRequest> log;
    };
    Changing state_;
    // What the device held when Create had made it, for ForgetControls and Reset.
    std::vector<AudioFunction::State> madeFunctions_;
    Changing made_;
};

}  // namespace sim
