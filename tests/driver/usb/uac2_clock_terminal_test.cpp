// The version 2.0 clock source and its node, the terminals with their class
// requests and connector gate, and the selector, mixer and extension units.
#include "driver/usb/uac2_clock_source.h"
#include "driver/usb/uac2_terminals.h"
#include "driver/usb/uac_mixer_unit.h"
#include "driver/usb/uac_selector_unit.h"
#include "sim/model_common.h"
#include "tests/driver/usb/uac2_entity_fixture.h"

namespace usb_test {
namespace {

// The ids Uac2Path gives these entities: input terminal 1, output terminal 3 and selector unit 4.
// Build looks descriptors up by these ids, and Answer matches requests by them, so they must
// change together with that configuration.
constexpr UCHAR kInput = 1, kOutput = 3, kSelector = 4;
// A green jack on the front that cannot tell whether it is plugged.
constexpr std::uint32_t kJackWord = (1u << 24) | (1u << 16) | (4u << 12);

// One 12-byte RANGE subrange: minimum, maximum and resolution, each as four bytes with the low
// byte first. 44100 is 0xAC44 and goes out as 44 AC 00 00.
sim::Bytes Subrange(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t resolution) {
    sim::Bytes out;
    for (std::uint32_t v : {minimum, maximum, resolution})
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    return out;
}

// The two-byte count is written as given and not taken from the subranges, so a case can announce
// more than it sends. A nonzero cut is the total length kept, count included: two subranges make 2
// + 24 = 26 bytes, and a cut of 20 leaves 6 of the second one's 12. Zero means no cut.
sim::Bytes RangeAnswer(std::uint16_t count, const std::vector<sim::Bytes>& subranges, size_t cut = 0) {
    sim::Bytes out = {std::uint8_t(count), std::uint8_t(count >> 8)};
    for (const auto& s : subranges) out.insert(out.end(), s.begin(), s.end());
    if (cut != 0) out.resize(cut);
    return out;
}

class Uac2ClockTerminalTest : public Uac2EntityTest {
protected:
    // The clock gets its two default rates before the case's own state runs, so that state can
    // replace them. The callback is captured by value because the headset model keeps it as its
    // prepare step.
    NTSTATUS PlugPath(std::uint16_t outputControls, std::uint16_t inputType, std::uint16_t inputControls,
                      std::function<void(sim::AudioFunction&)> state = {}) {
        return PlugUac2(Uac2Path({kMuteRw}, 0x0302, outputControls, inputType, inputControls),
                        [state](sim::HeadsetDevice& device) {
                            sim::AudioFunction& audio = device.Audio();
                            audio.Clock(kClock)->rates = {44100, 48000};
                            if (state) state(audio);
                        });
    }
    // The reference from QueryInterface is dropped at once, so the pointer is borrowed. It stays
    // usable only while the fixture holds the entity, that is until UnplugAll, and the caller must
    // not release it.
    template <typename Interface>
    Interface* EntityAs(CUacEntity* entity, REFIID iid) {
        PVOID answer = nullptr;
        if (!NT_SUCCESS(entity->QueryInterface(iid, &answer))) return nullptr;
        static_cast<IUnknown*>(answer)->Release();
        return static_cast<Interface*>(answer);
    }
    // The count goes in as the room in the array and comes back as the number of rates. 32 places
    // leave room beyond the 30 a node keeps. A missing clock or a failed read gives an empty list,
    // which cannot equal the rates a successful case expects.
    std::vector<ULONG> Rates(ULONG nodeId) {
        auto* clock = NodeAs<IAudioClock>(nodeId, IID_IAudioClock);
        ULONG rates[32] = {};
        ULONG count = 32;
        if (clock == nullptr || !NT_SUCCESS(clock->GetRates(&count, rates))) return {};
        return {rates, rates + count};
    }
};

TEST_F(Uac2ClockTerminalTest, TheClockNodeListsTheDiscreteRates) {
    struct Case {
        const char* name;
        std::optional<sim::Bytes> range;  // the device's RANGE answer; none: the model's
        std::vector<std::uint32_t> modelRates;
        NTSTATUS status;
        std::vector<ULONG> rates;
    };
    // The node keeps 30 rates: a clock with more meets that limit, which
    // SetRates answers with insufficient resources.
    std::vector<std::uint32_t> thirty;
    // 8000 to 37000 in steps of 1000 fill the limit exactly, so 38000 is the one rate too many.
    for (std::uint32_t r = 0; r < 30; ++r) thirty.push_back(8000 + 1000 * r);
    std::vector<std::uint32_t> thirtyOne = thirty;
    thirtyOne.push_back(38000);
    // A subrange is a discrete rate when its minimum equals its maximum. 8000 to 9000 is refused
    // even with resolution 0, and one such subrange fails the whole clock. In the answer cut to 20
    // bytes only the first subrange is whole, so 44100 alone is kept and the build still succeeds.
    // The refused case needs sim::Bytes{}, a present but empty answer, since a bare {} would mean
    // no answer of its own.
    const Case cases[] = {
        {"two discrete rates", std::nullopt, {44100, 48000}, STATUS_SUCCESS, {44100, 48000}},
        {"continuous", RangeAnswer(1, {Subrange(44100, 96000, 1)}), {}, STATUS_INVALID_PARAMETER, {}},
        {"one discrete, one continuous", RangeAnswer(2, {Subrange(44100, 44100, 0), Subrange(8000, 9000, 0)}), {},
         STATUS_INVALID_PARAMETER, {}},
        {"30 rates", std::nullopt, thirty, STATUS_SUCCESS, {thirty.begin(), thirty.end()}},
        {"31 rates", std::nullopt, thirtyOne, STATUS_INSUFFICIENT_RESOURCES, {}},
        {"announces two, sends one and a half", RangeAnswer(2, {Subrange(44100, 44100, 0), Subrange(48000, 48000, 0)}, 20),
         {}, STATUS_SUCCESS, {44100}},
        {"no rate", RangeAnswer(0, {}), {}, STATUS_UNSUCCESSFUL, {}},
        {"a count cut short", sim::Bytes{2}, {}, STATUS_UNSUCCESSFUL, {}},
        {"refused", sim::Bytes{}, {}, STATUS_UNSUCCESSFUL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rates = c.modelRates;
        ASSERT_EQ(PlugPath(0, 0x0101, 0,
                           [rates](sim::AudioFunction& audio) {
                               // An empty list leaves PlugPath's 44100 and 48000 in the model; the
                               // cases that have one bring their own RANGE answer.
                               if (!rates.empty()) audio.Clock(kClock)->rates = rates;
                           }),
                  STATUS_SUCCESS);
        // This has to come after the plug, which provides device_, and before the build, which
        // reads the rates and takes its status from them.
        if (c.range) Answer(0x02, 0x0100, kClock, *c.range);
        CUac2ClockSource* clock = nullptr;
        EXPECT_EQ(Build(kClock, &clock), c.status);
        if (NT_SUCCESS(c.status)) {
            ASSERT_EQ(NodesOfKind(kNodeKindClock).size(), 1u);
            EXPECT_EQ(Rates(NodesOfKind(kNodeKindClock)[0]), c.rates);
            EXPECT_EQ(clock->GetKind(), 10u);
            EXPECT_EQ(clock->GetId(), kClock);
        }
        // Each case plugs its own device, so the entity and the HAL of this one have to go first.
        UnplugAll();
    }
}

// The node's rate follows the device's success only; its validity is the
// device's.
TEST_F(Uac2ClockTerminalTest, TheClockNodeAsksTheDevice) {
    ASSERT_EQ(PlugPath(0, 0x0101, 0), STATUS_SUCCESS);
    CUac2ClockSource* clock = nullptr;
    ASSERT_EQ(Build(kClock, &clock), STATUS_SUCCESS);
    auto* node = NodeAs<IAudioClock>(NodesOfKind(kNodeKindClock).at(0), IID_IAudioClock);
    ASSERT_EQ(node->SetCurrentRate(44100), STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().Audio().Clock(kClock)->current, 44100u);
    // The rate travels as four bytes, low byte first: 44100 is 0xAC44.
    EXPECT_EQ(LastOut(0x01, 0x0100, kClock), (std::vector<std::uint8_t>{0x44, 0xAC, 0, 0}));
    EXPECT_FALSE(NT_SUCCESS(node->SetCurrentRate(32000)));  // not offered: the device stalls
    ULONG rate = 0;
    // After the refused 32000 both the node and the entity must still report 44100, the last rate
    // the device took.
    ASSERT_EQ(node->GetCurrentRate(&rate), STATUS_SUCCESS);
    EXPECT_EQ(rate, 44100u);
    ASSERT_EQ(clock->GetCurrentRate(&rate), STATUS_SUCCESS);
    EXPECT_EQ(rate, 44100u);
    // 9 is neither of the two answers, so a call that succeeds without writing the value is
    // noticed.
    UCHAR valid = 9;
    ASSERT_EQ(node->IsValid(&valid), STATUS_SUCCESS);
    EXPECT_EQ(valid, 1);
    // Only the model changes here, so the node has to ask the device again and cannot repeat its
    // earlier answer.
    device_->Headset().Audio().Clock(kClock)->valid = false;
    ASSERT_EQ(node->IsValid(&valid), STATUS_SUCCESS);
    EXPECT_EQ(valid, 0);
    // The empty answer stalls the validity read. The node must pass that failure on and not report
    // the last known value.
    Answer(0x01, 0x0200, kClock, {});
    EXPECT_FALSE(NT_SUCCESS(node->IsValid(&valid)));
    EXPECT_EQ(node->IsValid(nullptr), STATUS_INVALID_PARAMETER);
    ULONG count = 0;
    EXPECT_EQ(clock->GetRates(nullptr, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(clock->GetRateCount(&count), STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
}

// Without the connector control readable, a terminal asks nothing and is
// one fixed type without jacks.
TEST_F(Uac2ClockTerminalTest, WithoutTheConnectorBitTerminalsAskNothing) {
    ASSERT_EQ(PlugPath(0, 0x0201, 0), STATUS_SUCCESS);
    CUac2InputTerminal* input = nullptr;
    CUac2OutputTerminal* output = nullptr;
    ASSERT_EQ(Build(kInput, &input), STATUS_SUCCESS);
    ASSERT_EQ(Build(kOutput, &output), STATUS_SUCCESS);
    // These are the connector read and the two requests for the terminal type, its current value
    // and its list. Count does not look at the entity, so a zero sum covers both terminals.
    EXPECT_EQ(Count(true, 0x01, 0x02FF) + Count(true, 0x01, 0x0800) + Count(true, 0x02, 0x0800), 0u);
    EXPECT_EQ(NodesOfKind(kNodeKindOutputTerminal).size(), 1u);
    EXPECT_TRUE(NodesOfKind(kNodeKindChannelConfig).empty());
    auto* terminal = EntityAs<IUacTerminal>(output, IID_IUacTerminal);
    // The jack count starts at 9 so that the expected 0 has to be written by the call.
    ULONG type = 0, jacks = 9;
    ASSERT_EQ(terminal->GetType(&type), STATUS_SUCCESS);
    // The descriptor's terminal type 0x0302 is reported as type 2.
    EXPECT_EQ(type, 2u);
    ASSERT_EQ(terminal->GetJackCount(0, &jacks), STATUS_SUCCESS);
    EXPECT_EQ(jacks, 0u);
    JackRecord record{};
    // The buffer has room for a record, so the refusal comes from the terminal having no jack and
    // not from the size.
    EXPECT_EQ(terminal->GetJacks(sizeof(record), &record, 0), STATUS_INVALID_PARAMETER);
    auto* microphone = EntityAs<IUacTerminal>(input, IID_IUacTerminal);
    ASSERT_EQ(microphone->GetJackCount(0, &jacks), STATUS_SUCCESS);
    EXPECT_EQ(jacks, 0u);
    EXPECT_EQ(microphone->GetJacks(sizeof(record), &record, 0), STATUS_INVALID_PARAMETER);
    ULONG clockId = 0;
    ASSERT_EQ(EntityAs<ITerminalClock>(input, IID_ITerminalClock)->GetClockSourceId(&clockId), STATUS_SUCCESS);
    // The two terminals name different clocks in their descriptors, 10 and 11, so a clock id taken
    // from the wrong one would show.
    EXPECT_EQ(clockId, 10u);
    ASSERT_EQ(EntityAs<ITerminalClock>(output, IID_ITerminalClock)->GetClockSourceId(&clockId), STATUS_SUCCESS);
    EXPECT_EQ(clockId, 11u);
    EXPECT_EQ(EntityAs<ITerminalClock>(output, IID_ITerminalClock)->GetClockSourceId(nullptr), STATUS_INVALID_PARAMETER);
}

// With it, the jacks come through the class requests, carry no presence
// flag, and are connected exactly while their channels are plugged.
TEST_F(Uac2ClockTerminalTest, JacksAreConnectedExactlyWhileTheirChannelsArePlugged) {
    // 0x0004 equals Pair(2, 1): control 2, the connector, is readable but not host-programmable.
    ASSERT_EQ(PlugPath(0, 0x0201, 0x0004,
                       [](sim::AudioFunction& audio) {
                           // The one jack carries channel bit 0x1 and starts unplugged.
                           sim::TerminalState& mic = audio.ExtendTerminal(kInput);
                           mic.channels = 1;
                           mic.jacks = {{0x1, kJackWord}};
                           mic.connectedMask = 0;
                       }),
              STATUS_SUCCESS);
    CUac2InputTerminal* input = nullptr;
    ASSERT_EQ(Build(kInput, &input), STATUS_SUCCESS);
    EXPECT_EQ(Count(true, 0x01, 0x02FF), 2u);
    auto* terminal = EntityAs<IUacTerminal>(input, IID_IUacTerminal);
    // The jack is connected when the mask contains its own bit. Mask 2 plugs only the other
    // channel, so 2 & 1 is 0 and the jack stays unconnected, while 3 & 1 is 1. The mask changes in
    // the model alone, so each GetJacks must fetch the present state.
    for (ULONG mask : {0u, 2u, 1u, 3u}) {
        SCOPED_TRACE(mask);
        device_->Headset().Audio().Terminal(kInput)->connectedMask = mask;
        JackRecord record{};
        EXPECT_EQ(terminal->GetJacks(sizeof(record), &record, 0), STATUS_SUCCESS);
        EXPECT_EQ(record.IsConnected, (mask & 1) != 0 ? 1u : 0u);
        EXPECT_EQ(record.PresenceDetect, 0u);
        EXPECT_EQ(record.Color, 0x00FF00u);
    }
    // The status path follows the connector control of channel 0 only.
    ULONG node = 77;
    // The node id starts at 77, so the comparison below fails unless the call stores the
    // terminal's node.
    EXPECT_EQ(input->GetNodeForControl(2, 0, &node), STATUS_SUCCESS);
    EXPECT_EQ(node, NodesOfKind(kNodeKindInputTerminal).at(0));
    // Another channel finds no node, and neither does control 8, which an output terminal does
    // answer as its type control.
    EXPECT_EQ(input->GetNodeForControl(2, 1, &node), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(input->GetNodeForControl(8, 0, &node), STATUS_UNSUCCESSFUL);
}

// Both terminals have a readable connector and jacks in the model, so the stalled read is what
// makes each build fail.
TEST_F(Uac2ClockTerminalTest, AFailingFirstJackReadFailsTheBuild) {
    for (UCHAR id : {kInput, kOutput}) {
        SCOPED_TRACE(int(id));
        ASSERT_EQ(PlugPath(0x0004, 0x0201, 0x0004, [](sim::AudioFunction& audio) { sim::AddHeadsetJacks(audio, kOutput, kInput); }),
                  STATUS_SUCCESS);
        // Only the connector read of this one terminal stalls; all other requests still reach the
        // model.
        Answer(0x01, 0x02FF, id, {});
        CUacEntity* terminal = nullptr;
        // The casts only pick the class that Build creates. Adopt stores a plain CUacEntity
        // pointer, and the test does not use it as either terminal class.
        const NTSTATUS status = id == kInput ? Build(id, reinterpret_cast<CUac2InputTerminal**>(&terminal))
                                             : Build(id, reinterpret_cast<CUac2OutputTerminal**>(&terminal));
        EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
        // The entity was adopted before its Init failed, so it is released here like a built one.
        UnplugAll();
    }
}

// A headphone output that can also be speakers: a node per type, a
// configuration node; the device's changes followed by control selector.
TEST_F(Uac2ClockTerminalTest, ASwitchableOutputFollowsTheDeviceBySelector) {
    ASSERT_EQ(PlugPath(0x0004, 0x0101, 0, [](sim::AudioFunction& audio) { sim::AddHeadsetJacks(audio, kOutput, kInput); }),
              STATUS_SUCCESS);
    CUac2OutputTerminal* output = nullptr;
    ASSERT_EQ(Build(kOutput, &output), STATUS_SUCCESS);
    EXPECT_EQ(Count(true, 0x02, 0x0800), 2u);  // the count, then the list
    EXPECT_EQ(Count(true, 0x86, 0x0800), 0u);
    const std::vector<ULONG> terminals = NodesOfKind(kNodeKindOutputTerminal);
    ASSERT_EQ(terminals.size(), 2u);
    ULONG type = 0;
    // The nodes and the configuration list below run in the same order, type 2 first and then type
    // 1.
    NodeAs<IAudioTerminal>(terminals[0], IID_IAudioTerminal)->GetType(&type);
    EXPECT_EQ(type, 2u);
    NodeAs<IAudioTerminal>(terminals[1], IID_IAudioTerminal)->GetType(&type);
    EXPECT_EQ(type, 1u);
    ASSERT_EQ(NodesOfKind(kNodeKindChannelConfig).size(), 1u);
    auto* config = NodeAs<IChannelConfig>(NodesOfKind(kNodeKindChannelConfig)[0], IID_IChannelConfig);
    ULONG list[5] = {};
    // The count goes in as the room in the list, 5, and comes back as the 2 entries written.
    ULONG listed = 5;
    ASSERT_EQ(config->GetList(&listed, list), STATUS_SUCCESS);
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(list[0], 2u);
    EXPECT_EQ(list[1], 1u);

    auto* terminal = EntityAs<IUacTerminal>(output, IID_IUacTerminal);
    // The device switches without any notice to the driver, so the terminal can learn of the new
    // type only through the control calls below.
    device_->Headset().Audio().Terminal(kOutput)->selectedType = 0x0301;
    // The connector control re-reads the jacks, not the type.
    const size_t typeReads = Count(true, 0x01, 0x0800);
    // A null node pointer is accepted, for a caller that wants the re-read but not the node.
    EXPECT_EQ(output->GetNodeForControl(2, 0, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(Count(true, 0x01, 0x0800), typeReads);
    terminal->GetType(&type);
    EXPECT_EQ(type, 2u);
    // A control the terminal does not follow is reported as a failure.
    EXPECT_EQ(output->GetNodeForControl(5, 0, nullptr), STATUS_UNSUCCESSFUL);
    // A type read that fails changes nothing and is reported.
    Answer(0x01, 0x0800, kOutput, {});
    EXPECT_EQ(output->GetNodeForControl(8, 0, nullptr), STATUS_UNSUCCESSFUL);
    terminal->GetType(&type);
    EXPECT_EQ(type, 2u);
    // Removes the stall, so the next type read reaches the model, where 0x0301 is still selected.
    device_->intercept = nullptr;
    // The terminal-type control makes the device's type current and keeps it.
    EXPECT_EQ(output->GetNodeForControl(8, 0, nullptr), STATUS_SUCCESS);
    terminal->GetType(&type);
    EXPECT_EQ(type, 1u);
    // The stored value is compared as the four raw bytes of a ULONG, 01 00 00 00 in little-endian
    // order.
    const ULONG speakers = 1;
    EXPECT_EQ(Stored(u"UACUnit03", 4), std::string(reinterpret_cast<const char*>(&speakers), 4));
}

TEST_F(Uac2ClockTerminalTest, SelectorUnitsUseTheirSelectorControl) {
    ASSERT_EQ(PlugPath(0, 0x0101, 0), STATUS_SUCCESS);
    CUac2SelectorUnit* selector = nullptr;
    ASSERT_EQ(Build(kSelector, &selector), STATUS_SUCCESS);
    // The clock's rate uses the same request and value, and Count does not tell entities apart.
    // The single read is the selector's because no clock is built in this test.
    EXPECT_EQ(Count(true, 0x01, 0x0100), 1u);
    EXPECT_EQ(selector->GetKind(), 5u);
    auto* mux = NodeAs<IAudioMux>(NodesOfKind(kNodeKindSelector).at(0), IID_IAudioMux);
    ASSERT_NE(mux, nullptr);
    // A selection made at the node must reach the device as one byte and be seen by the entity
    // too.
    ASSERT_EQ(mux->Select(2), STATUS_SUCCESS);
    EXPECT_EQ(LastOut(0x01, 0x0100, kSelector), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(device_->Headset().Audio().Selector(kSelector)->current, 2);
    // Selections count from 1. The unit has two inputs, so 1 and 2 are valid and both 0 and 3 are
    // refused.
    EXPECT_EQ(selector->Select(3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(selector->Select(0), STATUS_INVALID_PARAMETER);
    ULONG selection = 0;
    // The refused selections must leave the earlier 2 in place.
    ASSERT_EQ(selector->GetSelection(&selection), STATUS_SUCCESS);
    EXPECT_EQ(selection, 2u);
}

// Mixer and extension units: one sum node over their inputs, which an
// extension unit lists from byte 7.
TEST_F(Uac2ClockTerminalTest, MixerAndExtensionUnitsSumTheirInputs) {
    ASSERT_EQ(PlugPath(0, 0x0101, 0), STATUS_SUCCESS);
    struct Case {
        const char* name;
        sim::Bytes bytes;
        NTSTATUS status;
        ULONG kind;
        std::vector<ULONG> sources;
    };
    // An extension unit has its input count in byte 6 and the ids from byte 7; a mixer unit has
    // them in byte 4 and from byte 5. Twenty inputs from byte 7 would need 27 bytes where the
    // descriptor has 17, and a length of 6 ends before the count byte itself.
    const Case cases[] = {
        {"extension unit", {17, 0x24, 9, 5, 0x34, 0x12, 2, 1, 4, 2, 3, 0, 0, 0, 0, 3, 0}, STATUS_SUCCESS, 9, {1, 4}},
        {"mixer unit", {16, 0x24, 4, 6, 2, 1, 4, 2, 3, 0, 0, 0, 0, 0, 0, 0}, STATUS_SUCCESS, 4, {1, 4}},
        {"extension inputs past its length", {17, 0x24, 9, 7, 0x34, 0x12, 20, 1, 4, 2, 3, 0, 0, 0, 0, 3, 0},
         STATUS_INVALID_PARAMETER, 0, {}},
        {"extension too short for its count", {6, 0x24, 9, 7, 0x34, 0x12}, STATUS_INVALID_PARAMETER, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Units of earlier cases stay built until the test ends, so each case checks for one more
        // sum node than before and takes the last one as its own.
        const size_t sums = NodesOfKind(kNodeKindSum).size();
        CUac2MixerUnit* unit = nullptr;
        ASSERT_EQ(BuildFrom(c.bytes, &unit), c.status);
        if (!NT_SUCCESS(c.status)) continue;
        EXPECT_EQ(unit->GetKind(), c.kind);
        ULONG ids[8] = {};
        ULONG count = 8;
        ASSERT_EQ(unit->GetSourceIds(&count, ids), STATUS_SUCCESS);
        EXPECT_EQ(std::vector<ULONG>(ids, ids + count), c.sources);
        ASSERT_EQ(NodesOfKind(kNodeKindSum).size(), sums + 1);
        EXPECT_EQ(Node(NodesOfKind(kNodeKindSum).back())->GetSourceCount(), c.sources.size());
    }
    // As a device describes one: a one-byte bmControls, 15 + p bytes.
    CUac2MixerUnit* extension = nullptr;
    ASSERT_EQ(Build(5, &extension), STATUS_SUCCESS);
    EXPECT_EQ(extension->GetKind(), 9u);
    // Unit 5 has two inputs, so its length is 15 + 2.
    EXPECT_EQ(extension->DescriptorLength(), 17u);
}

// The simulated 2.0 headset's entities all build through the layer's walk:
// clock, render and capture paths, linked, with the vendor switch from the
// output unit's memory.
TEST_F(Uac2ClockTerminalTest, TheHeadsetsEntitiesAllBuild) {
    ASSERT_EQ(PlugUac2Headset(), STATUS_SUCCESS);
    // The HAL under test skips its walk while plugging, so the entities exist only after this
    // call.
    ASSERT_EQ(WalkControl(), STATUS_SUCCESS);
    EXPECT_EQ(Hal()->GetEntityCount(), 7u);
    // Each entry reads kind:id<-sources. Node 5 feeds both 6 and 7, while nodes 8 to 11 form a
    // separate chain. The ids follow the order in which the walk adds nodes, so a change of that
    // order changes this list.
    EXPECT_EQ(NodeGraph(), (std::vector<std::string>{"12:0<-", "0:1<-", "2:2<-1", "3:3<-2", "18:4<-3", "1:5<-4", "1:6<-5",
                                                 "13:7<-5", "0:8<-", "2:9<-8", "3:10<-9", "1:11<-10"}));
    EXPECT_EQ(Rates(0), (std::vector<ULONG>{44100, 48000, 88200, 96000}));
}

}  // namespace
}  // namespace usb_test
