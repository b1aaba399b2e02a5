// The HVA1 chip's output terminal 3 and recording selector on the simulated
// chip: the offered types from the product switches, the chip programmed
// after the nodes and on each selection, a refused register write undone,
// the persisted "UACUnit03" (and an unoffered one ignored), jacks by index
// into the offered list, every terminal node refreshed; the selector's chip
// codes filled before its node reads, sent for each input, and read back.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/usb/hva1_selector_unit.h"
#include "driver/usb/hva1_terminals.h"
#include "tests/driver/usb/hva1_entity_fixture.h"

namespace usb_test {
namespace {

using Writes = std::vector<ChipWrite>;

// Each write names the register, the value, then a mask that covers every bit set in the value.
// Vectors compare in order, so register 2, then 1, then 0 is part of what is checked. Headphones
// differ from speakers only in register 2, while S/PDIF also clears bit 0x0002 of register 1 and
// sets bit 0x8000 of register 0. These stand above the case tables, which copy them during static
// initialization and would otherwise copy empty vectors.
const Writes kProgramSpeakers = {{2, 0xE000, 0xFFFF}, {1, 0x0002, 0x0002}, {0, 0x0000, 0x8000}};
const Writes kProgramHeadphones = {{2, 0xFFE0, 0xFFFF}, {1, 0x0002, 0x0002}, {0, 0x0000, 0x8000}};
const Writes kProgramSpdif = {{2, 0xE7F8, 0xFFFF}, {1, 0x0000, 0x0002}, {0, 0x8000, 0x8000}};

// Rows fill this by position, so {0, 1, 0} means no headphones, S/PDIF, and 8 channels left
// enabled.
struct OutputSwitches {
    UCHAR hp, spdif, disable8;
};

// PlugTerminal comes first in each terminal test, and the helpers below then read the terminal it
// returns. The selector and input-terminal tests plug the chip themselves.
class Hva1TerminalsTest : public Hva1EntityTest {
protected:
    // Plugs the chip with the switches and builds output terminal 3.
    CHva1OutputTerminal* PlugTerminal(OutputSwitches switches) {
        EXPECT_EQ(PlugHva1(), STATUS_SUCCESS);
        // The switches go in after the plug and before the build, because the terminal's offered
        // types and jack counts are expected to follow them as soon as it is built.
        Chip()->supportHPOut = switches.hp;
        Chip()->supportSpdifOut = switches.spdif;
        Chip()->disable8ChOutSupported = switches.disable8;
        CHva1OutputTerminal* terminal = nullptr;
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed build is
        // recorded and the run goes on. The pointer starts as null for callers that check it.
        EXPECT_EQ(Build(3, &terminal), STATUS_SUCCESS);
        return terminal;
    }
    std::vector<ULONG> Types(CHva1OutputTerminal* terminal) {
        ULONG types[3] = {};
        // The count goes in as the array's capacity and comes back as the number of types, so {0,
        // 1, 0} yields the two elements {1, 3}.
        ULONG count = 3;
        EXPECT_EQ(terminal->GetTypes(&count, types), STATUS_SUCCESS);
        return {types, types + count};
    }
    std::vector<JackRecord> Jacks(CHva1OutputTerminal* terminal, ULONG index) {
        ULONG count = 0;
        EXPECT_EQ(terminal->GetJackCount(index, &count), STATUS_SUCCESS);
        // The buffer is sized from the count just read, so the byte length passed is exactly what
        // the type's records need.
        std::vector<JackRecord> jacks(count);
        EXPECT_EQ(terminal->GetJacks(ULONG(count * sizeof(JackRecord)), jacks.data(), index), STATUS_SUCCESS);
        return jacks;
    }
    // IsConnected of the first jack each terminal node holds, in node order.
    std::vector<ULONG> NodeConnections(CHva1OutputTerminal* terminal) {
        std::vector<ULONG> connected;
        ULONG count = 0;
        terminal->GetNodeCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            IAudioNode* node = nullptr;
            // Other kinds, such as the channel-configuration node, are skipped, so a position in
            // the result counts terminal nodes only.
            if (!NT_SUCCESS(terminal->GetNode(i, &node)) || node->GetKind() != kNodeKindOutputTerminal) continue;
            auto* jacks = NodeAs<IAudioTerminal>(node->GetId(), IID_IAudioTerminal);
            // The record starts zeroed, so a read that fills nothing shows up as not connected.
            JackRecord first{};
            jacks->GetJacks(sizeof(first), &first);
            connected.push_back(first.IsConnected);
        }
        return connected;
    }
    // Gives 0 when the value is absent or not four bytes long. Since 0 is not an output type, it
    // also stands for nothing persisted when a test has stored 0 itself.
    ULONG StoredType() {
        const std::string bytes = Stored(u"UACUnit03", 4);
        ULONG type = 0;
        if (bytes.size() == 4) std::memcpy(&type, bytes.data(), 4);
        return type;
    }
};

// The types and jackCounts run in parallel: jackCounts[i] belongs to types[i], whatever the type's
// number.
struct OfferCase {
    const char* name;
    OutputSwitches switches;
    std::vector<ULONG> types;
    std::vector<ULONG> jackCounts;  // by index into the offered list
    bool configurationNode;
};

// Indexes close up when a type is missing: with headphones off, index 1 is type 3 with its single
// jack. Disabling 8 channels takes the speakers from four jacks to three. With one type there is
// nothing to choose, so no configuration node is expected.
const OfferCase kOffers[] = {
    {"everything", {1, 1, 0}, {1, 2, 3}, {4, 1, 1}, true},
    {"no headphones: index 1 is S/PDIF", {0, 1, 0}, {1, 3}, {4, 1}, true},
    {"no S/PDIF, no 8 channels", {1, 0, 1}, {1, 2}, {3, 1}, true},
    {"speakers only", {0, 0, 0}, {1}, {4}, false},
};

// The chip is programmed for speakers once the nodes exist.
TEST_F(Hva1TerminalsTest, OffersTheProductsTypes) {
    for (const OfferCase& c : kOffers) {
        SCOPED_TRACE(c.name);
        CHva1OutputTerminal* terminal = PlugTerminal(c.switches);
        ASSERT_NE(terminal, nullptr);
        EXPECT_EQ(Types(terminal), c.types);
        for (ULONG index = 0; index < c.jackCounts.size(); ++index) {
            ULONG count = 0;
            ASSERT_EQ(terminal->GetJackCount(index, &count), STATUS_SUCCESS);
            EXPECT_EQ(count, c.jackCounts[index]) << index;
        }
        ULONG count = 0;
        // One past the last offered index must be refused; for types {1, 3} that is index 2,
        // although a third type exists on other products.
        EXPECT_EQ(terminal->GetJackCount(ULONG(c.types.size()), &count), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(NodeOfKind(terminal, kNodeKindChannelConfig) != nullptr, c.configurationNode);
        EXPECT_EQ(NodesOfKind(kNodeKindOutputTerminal).size(), c.types.size());
        // Nothing clears the list after the build, so equality also shows that the chip is
        // programmed once, not once for each terminal node.
        EXPECT_EQ(Chip()->writes, kProgramSpeakers);
        ULONG type = 0;
        ASSERT_EQ(terminal->GetType(&type), STATUS_SUCCESS);
        EXPECT_EQ(type, 1u);
        // Each row needs its own plug, because the switches count only at the build.
        UnplugAll();
    }
}

TEST_F(Hva1TerminalsTest, JacksAreTheTypesFixedRecords) {
    CHva1OutputTerminal* terminal = PlugTerminal({0, 1, 0});
    const std::vector<JackRecord> speakers = Jacks(terminal, 0);
    ASSERT_EQ(speakers.size(), 4u);
    // The four masks are disjoint and together give 0x63F, the 7.1 channel mask, so every channel
    // belongs to exactly one jack.
    const ULONG mappings[] = {0x3, 0xC, 0x30, 0x600};
    const ULONG colors[] = {0x00FF00, 0xFF8000, 0, 0};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(speakers[k].ChannelMapping, mappings[k]);
        EXPECT_EQ(speakers[k].Color, colors[k]);
        EXPECT_EQ(speakers[k].ConnectionType, 1u);
        EXPECT_EQ(speakers[k].GeoLocation, 1u);
        EXPECT_EQ(speakers[k].PortConnection, 0u);
        EXPECT_EQ(speakers[k].IsConnected, 1u);
    }
    // Index 1 is S/PDIF when headphones are off; it is not the current type.
    const std::vector<JackRecord> spdif = Jacks(terminal, 1);
    ASSERT_EQ(spdif.size(), 1u);
    EXPECT_EQ(spdif[0].ConnectionType, 5u);
    EXPECT_EQ(spdif[0].Color, 0u);
    EXPECT_EQ(spdif[0].ChannelMapping, 3u);
    EXPECT_EQ(spdif[0].IsConnected, 0u);
    // SetJackConnect connects every jack.
    const ULONG forced = 1;
    // The value is stored after the terminal was built, so it must take effect at the next jack
    // query. The S/PDIF jack turns from 0 to 1 while speakers stay the current type.
    Store(u"SetJackConnect", &forced, sizeof(forced));
    EXPECT_EQ(Jacks(terminal, 1)[0].IsConnected, 1u);
}

// A buffer too small for the type's records is refused and left as it was.
TEST_F(Hva1TerminalsTest, JacksRefuseASmallBuffer) {
    CHva1OutputTerminal* terminal = PlugTerminal({1, 1, 0});
    struct BufferCase {
        ULONG index;
        ULONG bytes;
        NTSTATUS status;
    };
    // A record takes 36 bytes, so the four speaker jacks need 144 and 143 is one short. Index 3
    // lies past the three offered types and fails although 36 bytes would hold a record.
    for (const BufferCase& c : {BufferCase{0, 143, STATUS_INVALID_PARAMETER}, BufferCase{0, 144, STATUS_SUCCESS},
                                BufferCase{1, 35, STATUS_INVALID_PARAMETER}, BufferCase{2, 36, STATUS_SUCCESS},
                                BufferCase{3, 36, STATUS_INVALID_PARAMETER}}) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.bytes);
        // The vector is larger than any length passed below. The fill pattern reveals a refused
        // call that had already copied some of the records.
        std::vector<std::uint8_t> buffer(200, 0xAB);
        EXPECT_EQ(terminal->GetJacks(c.bytes, buffer.data(), c.index), c.status);
        if (c.status != STATUS_SUCCESS) {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAB; }));
        }
    }
    EXPECT_EQ(terminal->GetJacks(36, nullptr, 1), STATUS_INVALID_PARAMETER);
}

// The refuse function gets a write's index and the write, and returns true to have it fail. A
// refused write still appears in the expected list.
struct SelectCase {
    const char* name;
    OutputSwitches switches;
    ULONG type;
    std::function<bool(size_t, const ChipWrite&)> refuse;
    NTSTATUS status;
    Writes writes;
    ULONG current;
    ULONG stored;  // 0: nothing persisted
};

// When a write fails, the remaining ones are dropped and the current type is programmed again.
// With register 1 refused for type 3, the list holds registers 2 and 1 for S/PDIF, then all three
// for speakers: five writes. Each refusal matches a single index, so the writes that restore
// speakers get through. A type that is not offered causes no write at all, while selecting the
// current type again still programs and persists it.
const SelectCase kSelects[] = {
    {"S/PDIF", {1, 1, 0}, 3, {}, STATUS_SUCCESS, kProgramSpdif, 3, 3},
    {"headphones", {1, 1, 0}, 2, {}, STATUS_SUCCESS, kProgramHeadphones, 2, 2},
    {"speakers again", {1, 1, 0}, 1, {}, STATUS_SUCCESS, kProgramSpeakers, 1, 1},
    {"headphones not offered", {0, 1, 0}, 2, {}, STATUS_UNSUCCESSFUL, {}, 1, 0},
    {"an unknown type", {1, 1, 0}, 7, {}, STATUS_UNSUCCESSFUL, {}, 1, 0},
    {"register 1 refused: speakers programmed again", {1, 1, 0}, 3,
     [](size_t index, const ChipWrite&) { return index == 1; }, STATUS_UNSUCCESSFUL,
     {{2, 0xE7F8, 0xFFFF}, {1, 0x0000, 0x0002}, {2, 0xE000, 0xFFFF}, {1, 0x0002, 0x0002}, {0, 0x0000, 0x8000}}, 1,
     0},
    {"register 2 refused", {1, 1, 0}, 2, [](size_t index, const ChipWrite&) { return index == 0; },
     STATUS_UNSUCCESSFUL, {{2, 0xFFE0, 0xFFFF}, {2, 0xE000, 0xFFFF}, {1, 0x0002, 0x0002}, {0, 0x0000, 0x8000}}, 1,
     0},
};

TEST_F(Hva1TerminalsTest, SelectTypeProgramsTheChipAndPersists) {
    for (const SelectCase& c : kSelects) {
        SCOPED_TRACE(c.name);
        CHva1OutputTerminal* terminal = PlugTerminal(c.switches);
        // The build has already programmed speakers. Clearing that and setting the refusal only
        // now makes the selection's first write index 0 and keeps the build itself from being
        // refused.
        Chip()->writes.clear();
        Chip()->refuse = c.refuse;
        EXPECT_EQ(terminal->SelectType(c.type), c.status);
        EXPECT_EQ(Chip()->writes, c.writes);
        ULONG current = 0;
        ASSERT_EQ(terminal->GetType(&current), STATUS_SUCCESS);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(StoredType(), c.stored);
        UnplugAll();
        // The stored type outlives the unplug. Without this reset, the row after S/PDIF would
        // start on type 3 instead of speakers.
        const ULONG none = 0;
        Store(u"UACUnit03", &none, sizeof(none));
    }
}

// After a selection every terminal node has re-read its jacks, not only the
// last one; the status path's refresh answers the last node's id.
TEST_F(Hva1TerminalsTest, EveryTerminalNodeFollowsTheType) {
    CHva1OutputTerminal* terminal = PlugTerminal({1, 1, 0});
    // Positions follow the types 1, 2 and 3, and exactly one is connected at a time. Going from 3
    // to 2 checks that a node is also disconnected again when its type is left.
    EXPECT_EQ(NodeConnections(terminal), (std::vector<ULONG>{1, 0, 0}));
    ASSERT_EQ(terminal->SelectType(3), STATUS_SUCCESS);
    EXPECT_EQ(NodeConnections(terminal), (std::vector<ULONG>{0, 0, 1}));
    ASSERT_EQ(terminal->SelectType(2), STATUS_SUCCESS);
    EXPECT_EQ(NodeConnections(terminal), (std::vector<ULONG>{0, 1, 0}));
    ULONG id = 0;
    ASSERT_EQ(terminal->GetNodeForControl(0, 0, &id), STATUS_SUCCESS);
    EXPECT_EQ(id, NodesOfKind(kNodeKindOutputTerminal).back());
}

struct RestoreCase {
    const char* name;
    OutputSwitches switches;
    ULONG stored;
    ULONG current;
    Writes program;
};

const RestoreCase kRestores[] = {
    {"S/PDIF comes back", {1, 1, 0}, 3, 3, kProgramSpdif},
    {"headphones come back", {1, 1, 0}, 2, 2, kProgramHeadphones},
    {"headphones no longer offered: speakers", {0, 1, 0}, 2, 1, kProgramSpeakers},
    {"a type no terminal has: speakers", {1, 1, 0}, 9, 1, kProgramSpeakers},
};

TEST_F(Hva1TerminalsTest, RestoresOnlyAnOfferedType) {
    for (const RestoreCase& c : kRestores) {
        SCOPED_TRACE(c.name);
        // The type must be stored before the plug, because it is restored while the terminal is
        // built. Each row overwrites the value, so no reset is needed at the end.
        Store(u"UACUnit03", &c.stored, sizeof(c.stored));
        CHva1OutputTerminal* terminal = PlugTerminal(c.switches);
        ULONG current = 0;
        ASSERT_EQ(terminal->GetType(&current), STATUS_SUCCESS);
        EXPECT_EQ(current, c.current);
        // The list covers the whole build, so a restored S/PDIF must be programmed directly,
        // without speakers being programmed first.
        EXPECT_EQ(Chip()->writes, c.program);
        UnplugAll();
    }
}

// A selector descriptor of unit 14 with the given sources.
sim::Bytes SelectorWith(const std::vector<std::uint8_t>& sources) {
    // The length byte counts five leading bytes, the sources and the closing zero, so four sources
    // make 10.
    sim::Bytes d = {std::uint8_t(6 + sources.size()), 0x24, 5, 14, std::uint8_t(sources.size())};
    for (std::uint8_t source : sources) d.push_back(source);
    d.push_back(0);
    return d;
}

// The chip codes sent to unit 14 (SET_CUR, wValue 0), in order.
std::vector<std::uint8_t> CodesSent(fakes::FakeUsbDevice* device) {
    // The unit number sits in the high byte of wIndex. Any one-byte value is collected, including
    // 0, so an unwanted code 0 would show up in the comparison.
    std::vector<std::uint8_t> codes;
    for (const auto& logged : device->RequestLogCopy())
        if (!logged.setup.IsIn() && logged.setup.bRequest == 0x01 && logged.setup.wValue == 0 &&
            (logged.setup.wIndex >> 8) == 14 && logged.data.size() == 1)
            codes.push_back(logged.data[0]);
    return codes;
}

// Inputs count from 1 in descriptor order. An empty sent list means the request must be refused
// before anything reaches the device.
struct CodeCase {
    const char* name;
    std::vector<std::uint8_t> sources;
    ULONG input;
    NTSTATUS status;
    std::vector<std::uint8_t> sent;
};

// The code belongs to the source, not to its position: source 8 has code 1, 15 has 2, 16 has 3 and
// 2 has 4. In the reversed descriptor, input 1 is source 2 and therefore sends 4.
const CodeCase kCodes[] = {
    {"the chip's order, input 2", {8, 15, 16, 2}, 2, STATUS_SUCCESS, {2}},
    {"reversed, input 1 is the stereo mix", {2, 16, 15, 8}, 1, STATUS_SUCCESS, {4}},
    {"reversed, input 4 is the microphone", {2, 16, 15, 8}, 4, STATUS_SUCCESS, {1}},
    {"input 0", {8, 15, 16, 2}, 0, STATUS_INVALID_PARAMETER, {}},
    {"past the inputs", {8, 15}, 3, STATUS_INVALID_PARAMETER, {}},
};

TEST_F(Hva1TerminalsTest, SelectorSendsTheChipCodes) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.name);
        CHva1SelectorUnit* unit = nullptr;
        ASSERT_EQ(BuildFrom(SelectorWith(c.sources), &unit), STATUS_SUCCESS);
        // Building a unit sends a code of its own, so the log is cleared to leave only what Select
        // sends.
        device_->Headset().ClearRequestLog();
        EXPECT_EQ(unit->Select(c.input), c.status);
        EXPECT_EQ(CodesSent(device_), c.sent);
    }
}

struct ReadCase {
    const char* name;
    std::vector<std::uint8_t> sources;
    std::uint8_t deviceCode;
    ULONG selection;
    std::vector<std::uint8_t> resent;
};

// The last row has sources 8 and 15, whose codes are 1 and 2. Code 4 matches neither, so input 1
// is reported and its code 1 is sent to bring the device in line.
const ReadCase kReads[] = {
    {"code 3 is input 3", {8, 15, 16, 2}, 3, 3, {}},
    {"reversed: code 1 is input 4", {2, 16, 15, 8}, 1, 4, {}},
    {"a code no input has: input 1, sent again", {8, 15}, 4, 1, {1}},
};

TEST_F(Hva1TerminalsTest, SelectorReadsTheInputOfTheCode) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        CHva1SelectorUnit* unit = nullptr;
        ASSERT_EQ(BuildFrom(SelectorWith(c.sources), &unit), STATUS_SUCCESS);
        // The device's code is changed behind the unit's back after the build, so GetSelection
        // passes only if it asks the device and maps the code back to an input.
        device_->Headset().Audio().Selector(14)->current = c.deviceCode;
        device_->Headset().ClearRequestLog();
        ULONG selection = 0;
        ASSERT_EQ(unit->GetSelection(&selection), STATUS_SUCCESS);
        EXPECT_EQ(selection, c.selection);
        EXPECT_EQ(CodesSent(device_), c.resent);
    }
}

// The node's first read already knows the codes (no code 0 goes out), and
// the build ends with input 1's code.
TEST_F(Hva1TerminalsTest, SelectorKnowsItsCodesBeforeItsNode) {
    // The device holds code 2 before the driver builds the unit, which tells the node's first read
    // apart from the code 1 that ends the build.
    ASSERT_EQ(PlugHva1([](sim::HeadsetDevice& device) { device.Audio().Selector(14)->current = 2; }),
              STATUS_SUCCESS);
    device_->Headset().ClearRequestLog();
    CHva1SelectorUnit* unit = nullptr;
    ASSERT_EQ(Build(14, &unit), STATUS_SUCCESS);
    EXPECT_EQ(CodesSent(device_), (std::vector<std::uint8_t>{1}));
    IAudioNode* node = NodeOfKind(unit, kNodeKindSelector);
    ASSERT_NE(node, nullptr);
    ULONG selection = 0;
    ASSERT_EQ(NodeAs<IAudioMux>(node->GetId(), IID_IAudioMux)->GetSelection(&selection), STATUS_SUCCESS);
    // The node still answers 2, the input it found at its first read, although the build has since
    // sent code 1.
    EXPECT_EQ(selection, 2u);
    for (ULONG input = 1; input <= 4; ++input) EXPECT_EQ(unit->ChipCode(input), input);
}

// Every input terminal builds its node.
TEST_F(Hva1TerminalsTest, InputTerminalsBuild) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    // One plug serves all four terminals. The node is looked up through the terminal just built,
    // so one left by an earlier round does not count.
    for (UCHAR id : {1, 4, 5, 6}) {
        SCOPED_TRACE(int(id));
        CHva1InputTerminal* terminal = nullptr;
        ASSERT_EQ(Build(id, &terminal), STATUS_SUCCESS);
        EXPECT_NE(NodeOfKind(terminal, kNodeKindInputTerminal), nullptr);
    }
}

}  // namespace
}  // namespace usb_test
