// A reset headset answers as a new one of its model: whatever a host's
// requests and a test's hands changed (controls, clocks, alternate settings,
// endpoint rates, the chip's registers and report, jacks, faults, status
// messages, the request count and log) is as Create left it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim_test_support.h"

namespace sim {
namespace {

using testing::Out;

constexpr std::uint8_t kMostEntity = 20, kMostSelector = 10;

// Every host request that can change something: configuration, alternate
// settings, SET_CUR on every entity, selector, channel and endpoint (1.0 and
// 2.0 share the code), the HVA1 chip's register writes.
void DisturbByRequests(HeadsetDevice& device) {
    device.Control({0x00, standard_request::kSetConfiguration, 1, 0, 0});
    for (std::uint8_t interfaceNumber = 1; interfaceNumber <= 3; ++interfaceNumber)
        device.Control({0x01, standard_request::kSetInterface, 1, interfaceNumber, 0});
    for (std::uint8_t id = 1; id <= kMostEntity; ++id)
        for (std::uint8_t selector = 1; selector <= kMostSelector; ++selector)
            for (std::uint8_t channel = 0; channel <= 2; ++channel)
                Out(device, 0x21, 0x01, std::uint16_t(selector << 8 | channel), std::uint16_t(id << 8),
                    {0x02, 0xF0, 0x01, 0x00});
    for (std::uint16_t endpoint : {0x01, 0x81, 0x82, 0x83})
        Out(device, 0x22, 0x01, 0x0100, endpoint, {0x44, 0xAC, 0x00});
    for (std::uint8_t reg = 0; reg <= 5; ++reg) Out(device, 0x21, 0x09, 0x0200, 3, {0x20, 0x34, 0x12, reg});
}

// What a test reaches past the pipe for.
void DisturbByHand(HeadsetDevice& device) {
    device.SetJackConnection(3, 0x1);
    device.ChangeControl(2, 2, 1, -0x0500);
    device.QueueStatus({0x01, 0x02});
    device.Chip().report = {0x00, 0x07};
    device.Chip().registers[9] = 0x99;
    device.Chip().vendorBytes.clear();
    device.Chip().beforeRegisterWrite = [](std::uint8_t, std::uint16_t) {};
    device.Faults().StallMatching(MatchRequest(0x80, standard_request::kGetDescriptor));
    device.Audio().SetMemory(2, {1, 2, 3});
    device.Audio().ExtendTerminal(3).selectedType = 0x0302;
    device.Audio().SetValidAlternates([](std::uint8_t) { return 0u; });
    if (ClockState* clock = device.Audio().Clock(10)) clock->valid = false;
}

using Answers = std::vector<ControlAnswer>;

// Everything a host can read: descriptors, configuration, alternates, every
// entity's CUR/MIN/MAX/RES/MEM (1.0) and CUR/RANGE/MEM (2.0), vendor reads,
// endpoint rates, the chip's identification and report.
Answers Probe(HeadsetDevice& device) {
    Answers answers;
    const auto ask = [&](SetupPacket setup) { answers.push_back(device.Control(setup)); };
    ask({0x80, standard_request::kGetDescriptor, 0x0100, 0, 18});
    ask({0x80, standard_request::kGetDescriptor, 0x0200, 0, 1024});
    ask({0x80, standard_request::kGetConfiguration, 0, 0, 1});
    for (std::uint8_t interfaceNumber = 0; interfaceNumber <= 3; ++interfaceNumber)
        ask({0x81, standard_request::kGetInterface, 0, interfaceNumber, 1});
    for (std::uint8_t id = 1; id <= kMostEntity; ++id)
        for (std::uint8_t request : {0x01, 0x02, 0x03, 0x81, 0x82, 0x83, 0x84, 0x85})
            for (std::uint8_t selector = 0; selector <= kMostSelector; ++selector)
                for (std::uint8_t channel : {0, 1, 2, 7}) {
                    const auto value = std::uint16_t(selector << 8 | channel), entity = std::uint16_t(id << 8);
                    ask({0xA1, request, value, entity, 64});
                    if (request == 0x81) ask({0xC1, request, value, entity, 64});  // terminals' vendor reads
                }
    for (std::uint16_t interfaceNumber = 1; interfaceNumber <= 3; ++interfaceNumber)
        for (std::uint8_t request : {0x01, 0x02})
            for (std::uint16_t selector = 0; selector <= 3; ++selector)
                ask({0xA1, request, std::uint16_t(selector << 8), interfaceNumber, 64});
    for (std::uint16_t endpoint : {0x01, 0x81, 0x82, 0x83}) ask({0xA2, 0x81, 0x0100, endpoint, 3});
    for (std::uint16_t index : {8, 9}) ask({0xC3, 0x81, 0, index, 1});
    ask({0xA1, 0x01, 0x0100, 3, 8});
    return answers;
}

void ExpectSameDevice(HeadsetDevice& reset, HeadsetDevice& fresh) {
    EXPECT_EQ(reset.Configuration(), fresh.Configuration());
    for (std::uint8_t interfaceNumber = 0; interfaceNumber <= 3; ++interfaceNumber)
        EXPECT_EQ(reset.AlternateSetting(interfaceNumber), fresh.AlternateSetting(interfaceNumber));
    EXPECT_EQ(reset.RequestCount(), fresh.RequestCount());
    EXPECT_EQ(reset.RequestLog().size(), fresh.RequestLog().size());
    EXPECT_EQ(reset.Chip().registers, fresh.Chip().registers);
    EXPECT_EQ(bool(reset.Chip().beforeRegisterWrite), bool(fresh.Chip().beforeRegisterWrite));
    for (std::uint8_t id = 1; id <= kMostEntity; ++id) {
        const TerminalState* a = reset.Audio().Terminal(id);
        const TerminalState* b = fresh.Audio().Terminal(id);
        ASSERT_EQ(a == nullptr, b == nullptr) << "terminal " << int(id);
        if (a != nullptr) {
            EXPECT_EQ(a->selectedType, b->selectedType);
            EXPECT_EQ(a->connectedMask, b->connectedMask);
        }
    }
    for (;;) {
        const auto message = reset.TakeStatus();
        EXPECT_EQ(message, fresh.TakeStatus());
        if (!message) break;
    }
    // Unconfigured, then configured and streaming, then after the host's own changes:
    // each answer as the new device gives it.
    EXPECT_EQ(Probe(reset), Probe(fresh));
    for (HeadsetDevice* device : {&reset, &fresh}) {
        device->Control({0x00, standard_request::kSetConfiguration, 1, 0, 0});
        for (std::uint8_t interfaceNumber = 1; interfaceNumber <= 3; ++interfaceNumber)
            device->Control({0x01, standard_request::kSetInterface, 1, interfaceNumber, 0});
    }
    EXPECT_EQ(Probe(reset), Probe(fresh));
    DisturbByRequests(reset);
    DisturbByRequests(fresh);
    EXPECT_EQ(Probe(reset), Probe(fresh));
    EXPECT_EQ(reset.Chip().registers, fresh.Chip().registers);
    ASSERT_EQ(reset.RequestLog().size(), fresh.RequestLog().size());
    for (std::size_t i = 0; i < reset.RequestLog().size(); ++i) {
        EXPECT_EQ(reset.RequestLog()[i].data, fresh.RequestLog()[i].data) << i;
        EXPECT_EQ(reset.RequestLog()[i].stalled, fresh.RequestLog()[i].stalled) << i;
    }
}

struct ResetCase {
    const char* name;
    HeadsetModel (*make)();
};

class DeviceReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(DeviceReset, AnswersAsANewDevice) {
    auto used = HeadsetDevice::Create(GetParam().make());
    auto fresh = HeadsetDevice::Create(GetParam().make());
    ASSERT_NE(used, nullptr);
    ASSERT_NE(fresh, nullptr);
    DisturbByRequests(*used);
    DisturbByHand(*used);
    // The disturbance reached the device: without the reset it answers otherwise.
    ASSERT_NE(Probe(*used), Probe(*fresh));
    used->Reset();
    fresh = HeadsetDevice::Create(GetParam().make());
    ExpectSameDevice(*used, *fresh);
    // Twice over: a reset leaves what it restores from as it was.
    DisturbByHand(*used);
    used->Reset();
    fresh = HeadsetDevice::Create(GetParam().make());
    ExpectSameDevice(*used, *fresh);
}

// The chip the fuzzers reuse, a 2.0 headset (clocks, memory, alternates by
// rate) and one with vendor controls announced through memory.
INSTANTIATE_TEST_SUITE_P(Models, DeviceReset,
                         ::testing::Values(ResetCase{"Hva1", [] { return Hva1Headset(); }},
                                           ResetCase{"Uac2", [] { return Uac2Headset(); }},
                                           ResetCase{"Uac1", [] { return Uac1Headset(); }},
                                           ResetCase{"Hvb1", [] { return Hvb1Headset(); }}),
                         [](const ::testing::TestParamInfo<ResetCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sim
