// GlobalTopo over a fake HAL, seen through the KS client: the filter's shape
// from the node table, pin names, HAL control-change records, and the
// standard and private properties.
#include <cstring>
#include <iterator>
#include <string>

#include "driver/adapter/private_property_sets.h"
#include "driver/adapter/registry_settings.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/kernel/system_version.h"
#include "platform/kernel/dispatcher.h"
#include "platform/portcls/port.h"
#include "tests/driver/adapter/topology/descriptor_text.h"
#include "tests/fakes/topology_fixture.h"

// Found by argument-dependent lookup, beside the structure's own namespace.
inline bool operator==(const KSTOPOLOGY_CONNECTION& a, const KSTOPOLOGY_CONNECTION& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
inline void PrintTo(const KSTOPOLOGY_CONNECTION& c, std::ostream* out) {
    *out << "{" << LONG(c.FromNode) << "," << c.FromNodePin << "->" << LONG(c.ToNode) << "," << c.ToNodePin << "}";
}

namespace topology_test {
namespace {

using descriptor_text::DescriptorText;
using descriptor_text::NodeLine;
using fakes::FakeNode;

constexpr ULONG F = KSFILTER_NODE;

FakeNode Input(ULONG id, ULONG type) { return {.kind = kNodeKindInputTerminal, .id = id, .types = {type}}; }
FakeNode Output(ULONG id, ULONG type, ULONG source) {
    return {.kind = kNodeKindOutputTerminal, .id = id, .sources = {source}, .types = {type}};
}
FakeNode Volume(ULONG id, ULONG source) { return {.kind = kNodeKindVolume, .id = id, .sources = {source}}; }

// The example graph: input 1 (stream) → A 10 → B 11 → output 3 (headphones).
std::vector<FakeNode> ExampleGraph() { return {Input(1, 0), Volume(10, 1), Volume(11, 10), Output(3, 2, 11)}; }

std::vector<KSTOPOLOGY_CONNECTION> Connections(portcls::KsClient& client, HANDLE filter) {
    std::vector<KSTOPOLOGY_CONNECTION> connections;
    EXPECT_EQ(client.Connections(filter, connections), STATUS_SUCCESS);
    return connections;
}

TEST_F(TopologyTest, ExampleGraphGivesExactPinsNodesAndConnections) {
    ASSERT_EQ(Start(ExampleGraph()), STATUS_SUCCESS);
    Open();
    ULONG pins = 0;
    ASSERT_EQ(client_.PinCount(filter_, &pins), STATUS_SUCCESS);
    EXPECT_EQ(pins, 2u);
    ULONG flow = 0;
    ASSERT_EQ(client_.PinUlong(filter_, KSPROPERTY_PIN_DATAFLOW, 0, &flow), STATUS_SUCCESS);
    EXPECT_EQ(flow, ULONG(KSPIN_DATAFLOW_IN));
    ASSERT_EQ(client_.PinUlong(filter_, KSPROPERTY_PIN_DATAFLOW, 1, &flow), STATUS_SUCCESS);
    EXPECT_EQ(flow, ULONG(KSPIN_DATAFLOW_OUT));
    std::vector<GUID> nodes;
    ASSERT_EQ(client_.Nodes(filter_, nodes), STATUS_SUCCESS);
    EXPECT_EQ(nodes, (std::vector<GUID>{KSNODETYPE_VOLUME, KSNODETYPE_VOLUME}));
    // KS node 0 is B (id 11), node 1 is A (id 10); the last connection found first.
    EXPECT_EQ(Connections(client_, filter_),
              (std::vector<KSTOPOLOGY_CONNECTION>{{0, 0, F, 1}, {1, 0, 0, 1}, {F, 0, 1, 1}}));
    std::vector<GUID> categories;
    ASSERT_EQ(client_.Categories(filter_, categories), STATUS_SUCCESS);
    EXPECT_EQ(categories, (std::vector<GUID>{KSCATEGORY_AUDIO, KSCATEGORY_TOPOLOGY, KSCATEGORY_DriverEnumeration}));
}

struct GraphCase {
    const char* name;
    std::vector<FakeNode> table;
    NTSTATUS start;
    std::vector<KSTOPOLOGY_CONNECTION> connections;
};

std::vector<GraphCase> GraphCases() {
    FakeNode selector{.kind = kNodeKindSelector, .id = 20, .sources = {1, 2, 4}};
    return {
        {"output fed by an input", {Input(1, 7), Output(3, 1, 1)}, STATUS_SUCCESS, {{F, 0, F, 1}}},
        {"selector with three sources",
         {Input(1, 7), Input(2, 6), Input(4, 8), selector, Output(3, 1, 20)},
         STATUS_SUCCESS,
         {{0, 0, F, 3}, {F, 2, 0, 3}, {F, 1, 0, 2}, {F, 0, 0, 1}}},
        {"two outputs share a chain",
         {Input(1, 0), Volume(10, 1), Output(3, 1, 10), Output(4, 2, 10)},
         STATUS_SUCCESS,
         {{0, 0, F, 2}, {0, 0, F, 1}, {F, 0, 0, 1}}},
        {"a cycle ends", {Volume(10, 11), Volume(11, 10), Output(3, 1, 11)}, STATUS_SUCCESS,
         {{0, 0, F, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}}},
        {"unknown source", {Input(1, 0), Volume(10, 99), Output(3, 1, 10)}, STATUS_UNSUCCESSFUL, {}},
    };
}

class GraphTest : public TopologyTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(GraphTest, ConnectionsAreBuiltBackwardsFromTheOutputs) {
    const GraphCase row = GraphCases()[GetParam()];
    SCOPED_TRACE(row.name);
    const NTSTATUS status = Start(row.table);
    ASSERT_EQ(status, row.start);
    if (!NT_SUCCESS(status)) return;
    Open();
    EXPECT_EQ(Connections(client_, filter_), row.connections);
}
INSTANTIATE_TEST_SUITE_P(Rows, GraphTest, ::testing::Range<size_t>(0, 5));

// A second miniport over the started device's HAL, so a test reads the
// name GUIDs of the descriptor it built.
class DescriptorTest : public TopologyTest {
protected:
    ~DescriptorTest() override {
        if (miniport_ != nullptr) miniport_->Release();
        if (port_ != nullptr) port_->Release();
    }
    const PCFILTER_DESCRIPTOR* Describe() {
        EXPECT_EQ(PcNewPort(&port_, CLSID_PortTopology), STATUS_SUCCESS);
        PUNKNOWN unknown = nullptr;
        EXPECT_EQ(CreateMiniportTopology(&unknown, GUID_NULL, nullptr, NonPagedPool), STATUS_SUCCESS);
        unknown->QueryInterface(IID_IMiniportTopology, reinterpret_cast<PVOID*>(&miniport_));
        unknown->Release();
        EXPECT_EQ(miniport_->Init(static_cast<IAdapterCommon*>(Hal()), nullptr,
                                  static_cast<PPORTTOPOLOGY>(port_)),
                  STATUS_SUCCESS);
        PPCFILTER_DESCRIPTOR descriptor = nullptr;
        EXPECT_EQ(miniport_->GetDescription(&descriptor), STATUS_SUCCESS);
        return descriptor;
    }
    void WriteName(PCWSTR value, const GUID& name) {
        GUID copy = name;
        ASSERT_EQ(RegistrySettings::ReadWriteBinary(Hal()->GetDeviceObject(), kRegistryWrite, &copy, sizeof(copy),
                                                    value),
                  STATUS_SUCCESS);
    }
    static const GUID* NameOf(const PCFILTER_DESCRIPTOR* descriptor, ULONG pin) {
        return descriptor->Pins[pin].KsPinDescriptor.Name;
    }

    PPORT port_ = nullptr;
    PMINIPORTTOPOLOGY miniport_ = nullptr;
};

TEST_F(DescriptorTest, ExampleGraphDescriptorIsExact) {
    ASSERT_EQ(Start(ExampleGraph()), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* descriptor = Describe();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->Version, 0u);
    EXPECT_EQ(descriptor->PinSize, sizeof(PCPIN_DESCRIPTOR));
    EXPECT_EQ(descriptor->NodeSize, sizeof(PCNODE_DESCRIPTOR));
    const std::string volume =
        "type VOLUME, name none, properties [Audio.4 GSB, {1B4400F0-9627-4EE7-A593-B37C034EF0DE}.3 S] "
        "events [AudioControlChange.0 enable+basic] methods 0";
    EXPECT_EQ(DescriptorText(*descriptor),
              "filter: properties [{1B4400F0-9627-4EE7-A593-B37C034EF0DE}.2 G, "
              "{1B4400F0-9627-4EE7-A593-B37C034EF0DE}.4 GB, {A210D309-0822-456B-BD3C-2196567CADA7}.1 GB, "
              "Jack.1 GB, Jack.2 GB] events [] methods 0\n"
              "pin 0: instances 0/0/0, interfaces [], mediums 0, flow IN, communication NONE, category AUDIO, "
              "name none, ranges [TYPE_AUDIO/SUBTYPE_ANALOG/SPECIFIER_NONE size 64]\n"
              "pin 1: instances 0/0/0, interfaces [], mediums 0, flow OUT, communication NONE, category HEADPHONES, "
              "name none, ranges [TYPE_AUDIO/SUBTYPE_ANALOG/SPECIFIER_NONE size 64]\n"
              "node 0: " + volume + "\n"
              "node 1: " + volume + "\n"
              "connection (0, 0) -> (F, 1)\n"
              "connection (1, 0) -> (0, 1)\n"
              "connection (F, 0) -> (1, 1)\n"
              "categories AUDIO TOPOLOGY {488FF329-C235-47B7-BDC7-FBEA7BF18FEF}\n");
}

// Every node kind the filter exposes, one chain: its type, name and
// automation table as the kind's row gives them.
TEST_F(DescriptorTest, EveryNodeKindHasItsTypeNameAndAutomation) {
    const GUID identity = base::GuidFromText("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
    struct KindRow {
        FakeNode node;
        std::string line;
    };
    const std::string event = "events [AudioControlChange.0 enable+basic] methods 0";
    const std::string level = "{1B4400F0-9627-4EE7-A593-B37C034EF0DE}.3 S] ";
    const std::string nodeType = "{00A34C4A-26E6-4095-98E9-77FAE2F11FB6}.1 G";
    const KindRow rows[] = {
        {{.kind = kNodeKindMute, .id = 10, .sources = {1}}, "type MUTE, name none, properties [Audio.13 GSB] " + event},
        {{.kind = kNodeKindVolume, .id = 11, .sources = {10}},
         "type VOLUME, name none, properties [Audio.4 GSB, " + level + event},
        {{.kind = kNodeKindSelector, .id = 12, .sources = {11, 2}},
         "type MUX, name none, properties [Audio.12 GS] events [] methods 0"},
        {{.kind = kNodeKindSelector, .id = 13, .sources = {12}},
         "type DEV_SPECIFIC, name DEV_SPECIFIC, properties [Audio.28 GSB] events [] methods 0"},
        {{.kind = kNodeKindSum, .id = 14, .sources = {13}}, "type SUM, name none, properties [] events [] methods 0"},
        {{.kind = kNodeKindAgc, .id = 15, .sources = {14}}, "type AGC, name none, properties [Audio.21 GSB] " + event},
        {{.kind = kNodeKindLoudness, .id = 16, .sources = {15}},
         "type LOUDNESS, name none, properties [Audio.23 GSB] " + event},
        {{.kind = kNodeKindLevel8, .id = 17, .sources = {16}},
         "type DEV_SPECIFIC, name {BAE3AD68-0CB6-4A9A-94B5-0BB628C41D7A}, properties [Audio.28 GSB, " + nodeType +
             "] " + event},
        {{.kind = kNodeKindBass, .id = 18, .sources = {17}},
         "type TONE, name BASS, properties [Audio.14 GSB, " + level + event},
        {{.kind = kNodeKindMid, .id = 19, .sources = {18}},
         "type TONE, name MIDRANGE, properties [Audio.15 GSB, " + level + event},
        {{.kind = kNodeKindTreble, .id = 20, .sources = {19}},
         "type TONE, name TREBLE, properties [Audio.16 GSB, " + level + event},
        {{.kind = kNodeKindChannelConfig, .id = 21, .sources = {20}, .configurations = {3}},
         "type DEV_SPECIFIC, name {0D18F5A4-5721-4A07-92E5-843099FA8FDB}, properties [Audio.28 SB, " + nodeType +
             ", {ED76304D-B322-4ECB-9B9E-8E13C1465F04}.1 G, {ED76304D-B322-4ECB-9B9E-8E13C1465F04}.2 G] " + event},
        {{.kind = kNodeKindSwitch18, .id = 22, .sources = {21}},
         "type DEV_SPECIFIC, name {FDA49636-C86D-4E91-A707-A1252E3F19E6}, properties [Audio.28 GSB, " + nodeType +
             "] " + event},
        {{.kind = kNodeKindSwitch22, .id = 23, .sources = {22}},
         "type DEV_SPECIFIC, name {DB357A6F-C4B1-4390-8C07-CBDFA9D5C047}, properties [Audio.28 GSB, " + nodeType +
             "] " + event},
        {{.kind = kNodeKindEffect, .id = 24, .sources = {23}, .identity = identity},
         "type DEV_SPECIFIC, name {0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}, properties [Audio.28 GSB, " + nodeType +
             ", {369C31B9-34E6-4640-99B6-ADD16CF11994}.1 G, {369C31B9-34E6-4640-99B6-ADD16CF11994}.2 G, "
             "{369C31B9-34E6-4640-99B6-ADD16CF11994}.3 G, {369C31B9-34E6-4640-99B6-ADD16CF11994}.4 GS, "
             "{C268AAF7-E045-4B5B-B4AD-02F4FA2586ED}.1 GS] " + event},
    };
    std::vector<FakeNode> table = {Input(1, 0), Input(2, 7)};
    for (const KindRow& row : rows) table.push_back(row.node);
    table.push_back(Output(3, 1, 24));
    ASSERT_EQ(Start(table), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* descriptor = Describe();
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->NodeCount, std::size(rows));
    // The HAL's last node is KS node 0.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].node.kind);
        EXPECT_EQ(NodeLine(descriptor->Nodes[std::size(rows) - 1 - i]), rows[i].line);
    }
}

// The control-change event handler as the port calls it: the node index is
// checked before any verb.
TEST_F(DescriptorTest, ControlChangeEventHandlerChecksTheNodeFirst) {
    ASSERT_EQ(Start(ExampleGraph()), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* descriptor = Describe();
    ASSERT_NE(descriptor, nullptr);
    const PCEVENT_ITEM& item = descriptor->Nodes[0].AutomationTable->Events[0];
    KSEVENT_ENTRY entry{};
    struct EventCase {
        const char* name;
        ULONG node;
        ULONG verb;
        PKSEVENT_ENTRY entry;
        NTSTATUS status;
    };
    const EventCase cases[] = {
        {"add on the node count", 2, PCEVENT_VERB_ADD, &entry, STATUS_INVALID_PARAMETER},
        {"support on the node count", 2, PCEVENT_VERB_SUPPORT, nullptr, STATUS_INVALID_PARAMETER},
        {"add without an entry", 1, PCEVENT_VERB_ADD, nullptr, STATUS_UNSUCCESSFUL},
        {"remove", 1, PCEVENT_VERB_REMOVE, &entry, STATUS_SUCCESS},
        {"support", 0, PCEVENT_VERB_SUPPORT, nullptr, STATUS_SUCCESS},
        {"another verb", 0, 8, &entry, STATUS_INVALID_PARAMETER},
    };
    for (const EventCase& row : cases) {
        SCOPED_TRACE(row.name);
        PCEVENT_REQUEST request{};
        request.MajorTarget = static_cast<IMiniport*>(miniport_);
        request.Node = row.node;
        request.EventItem = &item;
        request.EventEntry = row.entry;
        request.Verb = row.verb;
        EXPECT_EQ(item.Handler(&request), row.status);
    }
    EXPECT_FALSE(entry.Listed);
}

TEST_F(DescriptorTest, PinNamesComeFromTheRegistryOrTheirDefaults) {
    // Pins: 0 S/PDIF in, 1 S/PDIF out, 2 HDMI out, 3 headphones out, 4 aux in, 5 microphone in.
    ASSERT_EQ(Start({Input(1, 3), Output(3, 3, 1), Output(4, 4, 1), Output(5, 2, 1), Input(6, 8), Input(7, 7)}),
              STATUS_SUCCESS);
    const GUID spdif = base::GuidFromText("{11111111-2222-3333-4444-555555555555}");
    const GUID headphones = base::GuidFromText("{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    WriteName(u"SpdifOutName_01", spdif);
    WriteName(u"HeadPhoneOutName_03", headphones);
    WriteName(u"MicroPhoneInName_04", headphones);  // pin 4 is no microphone: not read
    const PCFILTER_DESCRIPTOR* descriptor = Describe();
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->PinCount, 6u);
    EXPECT_EQ(*NameOf(descriptor, 0), base::GuidFromText("{017D895C-7AE7-4F4D-B78C-CD1FFC0CE776}"));
    EXPECT_EQ(*NameOf(descriptor, 1), spdif);
    EXPECT_EQ(*NameOf(descriptor, 2), base::GuidFromText("{387BFC03-E7EF-4901-86E0-35B7C32B00EF}"));
    EXPECT_EQ(*NameOf(descriptor, 3), headphones);
    EXPECT_EQ(*NameOf(descriptor, 4), base::GuidFromText("{5F4BB488-A646-408A-9265-8647F9C374D4}"));
    EXPECT_EQ(NameOf(descriptor, 5), nullptr);  // no value stored
    EXPECT_EQ(*descriptor->Pins[0].KsPinDescriptor.Category, KSNODETYPE_SPDIF_INTERFACE);
}

// What a client reads: the text registered for a pin's name GUID under the
// media categories, else its category's standard name.
TEST_F(TopologyTest, PinNamesReadThroughTheClientAreTheRegisteredTexts) {
    // Pins: 0 S/PDIF in, 1 HDMI out, 2 aux in, 3 microphone in (no name GUID).
    ASSERT_EQ(Start({Input(1, 3), Output(4, 4, 1), Input(6, 8), Input(7, 7)}), STATUS_SUCCESS);
    Open();
    auto& tree = machine_.Get<kernel::RegistryTree>();
    auto registerName = [&](const char* guid, const std::u16string& text) {
        kernel::RegistryKeyRef key;
        kernel::KeyDisposition disposition{};
        ASSERT_EQ(tree.CreateKey(tree.Root(),
                                 u"Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\" +
                                     base::FormatGuidW(base::ParseGuid(guid).value()),
                                 kernel::MissingParents::Create, key, disposition),
                  STATUS_SUCCESS);
        ASSERT_EQ(tree.SetValue(key, u"Name", REG_SZ,
                                {reinterpret_cast<const uint8_t*>(text.c_str()), (text.size() + 1) * 2}),
                  STATUS_SUCCESS);
    };
    registerName("{017D895C-7AE7-4F4D-B78C-CD1FFC0CE776}", u"Digital In");
    registerName("{5F4BB488-A646-408A-9265-8647F9C374D4}", u"Aux In");
    const std::u16string expected[] = {u"Digital In", u"HDMI", u"Aux In", u"Microphone"};
    for (ULONG pin = 0; pin < std::size(expected); ++pin) {
        SCOPED_TRACE(pin);
        KSP_PIN request{};
        request.Property = {{{KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, KSPROPERTY_TYPE_GET}}};
        request.PinId = pin;
        std::vector<UCHAR> bytes;
        ASSERT_EQ(client_.GetVariable(filter_, &request, sizeof(request), bytes), STATUS_SUCCESS);
        ASSERT_EQ(bytes.size(), (expected[pin].size() + 1) * 2);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), expected[pin].size()),
                  expected[pin]);
    }
}

TEST_F(DescriptorTest, StreamingTerminalsComeFirstTheLastOfThemFirst) {
    ASSERT_EQ(Start({Input(1, 7), Input(2, 0), Output(3, 1, 1), Input(4, 0)}), STATUS_SUCCESS);
    ASSERT_NE(Describe(), nullptr);
    IMiniportName* names = nullptr;
    ASSERT_EQ(miniport_->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&names)), STATUS_SUCCESS);
    const ULONG expectedPins[][2] = {{4, 0}, {2, 1}, {1, 2}, {3, 3}};  // {terminal id, pin}
    for (const auto& [id, pin] : expectedPins) {
        ULONG terminal = id;
        EXPECT_EQ(names->GetBridgeTerminal(&terminal), STATUS_SUCCESS);
        EXPECT_EQ(terminal, pin) << "terminal " << id;
    }
    PWSTR name = nullptr;
    ASSERT_EQ(names->GetSubdeviceName(&name), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"GlobalTopo");
    names->Release();
}

TEST_F(DescriptorTest, BeforeVistaTheAuxPinHasNoNameAndStereoMixItsOldCategory) {
    machine_.Get<kernel::SystemVersion>().SetNtDdiVersion(NTDDI_WINXP);
    ASSERT_EQ(Start({Input(6, 8), Input(8, kEndpointTypeStereoMix), Output(3, 1, 6)}), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* descriptor = Describe();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(NameOf(descriptor, 0), nullptr);
    EXPECT_EQ(NameOf(descriptor, 1), nullptr);
    EXPECT_EQ(*descriptor->Pins[1].KsPinDescriptor.Category,
              base::GuidFromText("{00DFF077-96E3-11D2-AC4C-00C04F8EFB68}"));
}

TEST_F(DescriptorTest, EffectNodesAreNamedByTheirUnitAndTerminalsBridgeToTheirPins) {
    const GUID identity = base::GuidFromText("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
    ASSERT_EQ(Start({Input(1, 0), {.kind = kNodeKindEffect, .id = 9, .sources = {1}, .identity = identity},
                     Output(3, 1, 9)}),
              STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* descriptor = Describe();
    ASSERT_EQ(descriptor->NodeCount, 1u);
    EXPECT_EQ(*descriptor->Nodes[0].Type, KSNODETYPE_DEV_SPECIFIC);
    EXPECT_EQ(*descriptor->Nodes[0].Name, identity);
    ULONG terminal = 3;
    IMiniportName* names = nullptr;
    ASSERT_EQ(miniport_->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&names)), STATUS_SUCCESS);
    EXPECT_EQ(names->GetBridgeTerminal(&terminal), STATUS_SUCCESS);
    EXPECT_EQ(terminal, 1u);
    terminal = 42;
    EXPECT_EQ(names->GetBridgeTerminal(&terminal), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(terminal, 0u);
    names->Release();
}

TEST_F(TopologyTest, TerminalOfAnUnknownTypeFailsTheStart) {
    EXPECT_EQ(Start({Input(1, 18), Output(3, 1, 1)}), STATUS_INVALID_PARAMETER);
}

TEST_F(TopologyTest, NodeOfAnUnknownKindFailsTheStart) {
    EXPECT_EQ(Start({Input(1, 0), {.kind = 16, .id = 10, .sources = {1}}, Output(3, 1, 10)}),
              STATUS_INVALID_PARAMETER);
}

TEST_F(TopologyTest, OnlyControlChangeRecordsOnExposedNodesRaiseTheEvent) {
    std::vector<FakeNode> table = ExampleGraph();
    table.push_back({.kind = kNodeKindClock, .id = 40});
    ASSERT_EQ(Start(table), STATUS_SUCCESS);
    Open();
    HANDLE event = nullptr;
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
    KSEVENTDATA data{};
    ASSERT_EQ(client_.EnableEvent(filter_, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE, 1, event, data),
              STATUS_SUCCESS);
    Hal()->PublishEvent(1, 1, 40);  // the clock is not exposed
    Hal()->PublishEvent(2, 1, 10);
    Hal()->PublishEvent(1, 0, 10);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 0);
    Hal()->PublishEvent(1, 1, 11);  // KS node 0
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 0);
    Hal()->PublishEvent(1, 1, 10);  // KS node 1
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 1);
    client_.DisableEvent(filter_, data);
    client_.Process().CloseEvent(event);
}

}  // namespace
}  // namespace topology_test

namespace topology_test {
namespace {

// Each allocation of the miniport fails in turn; the start reports it and
// leaves nothing behind (the fixture checks the ledger).
class AllocationFailureTest : public TopologyTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(AllocationFailureTest, StartFailsCleanlyAtEachAllocation) {
    kernel::PoolLedger& pool = machine_.Get<kernel::PoolLedger>();
    pool.FailNthAllocationOfTag(pool_tags::kTopologyMiniport, GetParam());
    const NTSTATUS status = Start(ExampleGraph());
    if (pool.InjectedFailures() == 0) {
        EXPECT_EQ(status, STATUS_SUCCESS);
        return;
    }
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(client_.ListFilters(KSCATEGORY_TOPOLOGY).empty());
}
INSTANTIATE_TEST_SUITE_P(EachSite, AllocationFailureTest, ::testing::Range<uint64_t>(1, 14));

}  // namespace
}  // namespace topology_test
