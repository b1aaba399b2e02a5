// Each stream engine's wave filter through real ports, with the driver
// started under the emulated PnP manager over the fake HAL: the name its
// terminals give it, its removal and reinstallation as its jacks are pulled
// out and plugged in (the HAL's status path), and the recovery of every
// installation or removal step that fails. Every test ends in a removal that
// gives back every pool block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/wave_pool_tags.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/filter_graph.h"
#include "platform/portcls/injected_failures.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/machine_modes.h"

namespace subdevice_test {
namespace {

using fakes::DevicePlan;
using fakes::FakeEngineRow;
using fakes::FakeNode;
using portcls::PortClassCall;

// An endpoint-side node of an engine: a terminal of `kind` with one endpoint
// type and a jack per entry of `jacks` (its IsConnected), or a channel
// configuration whose current value is `type`.
FakeNode Endpoint(ULONG kind, ULONG type, std::vector<ULONG> jacks = {}) {
    FakeNode node;
    node.kind = kind;
    if (kind == kNodeKindChannelConfig) {
        node.configurations = {type};
        return node;
    }
    node.types = {type};
    for (ULONG connected : jacks) {
        JackRecord jack{};
        jack.IsConnected = connected;
        node.jacks.push_back(jack);
    }
    return node;
}
FakeNode Out(ULONG type, std::vector<ULONG> jacks = {}) {
    return Endpoint(kNodeKindOutputTerminal, type, std::move(jacks));
}
FakeNode In(ULONG type, std::vector<ULONG> jacks = {}) {
    return Endpoint(kNodeKindInputTerminal, type, std::move(jacks));
}
FakeNode Config(ULONG value) { return Endpoint(kNodeKindChannelConfig, value); }

// Adds an engine: its streaming terminal (type 0; an input terminal for
// render, an output terminal for capture) and then `endpoint` in order. The
// render nodes take the streaming terminal as their source; the capture
// streaming terminal takes the first endpoint node. Returns the ids given to
// `endpoint`.
std::vector<ULONG> AddEngine(DevicePlan& plan, ULONG direction, std::vector<FakeNode> endpoint) {
    const bool render = direction == kEngineDirectionRender;
    const ULONG streamingId = static_cast<ULONG>(plan.nodes.size()) + 1;
    FakeNode streaming = render ? In(0) : Out(0);
    streaming.id = streamingId;
    if (!render) streaming.sources = {streamingId + 1};
    FakeEngineRow engine{direction, {streamingId}};
    std::vector<ULONG> ids;
    std::vector<FakeNode> added;
    for (FakeNode& node : endpoint) {
        node.id = streamingId + 1 + static_cast<ULONG>(ids.size());
        if (render) node.sources = {streamingId};
        ids.push_back(node.id);
        engine.entities.push_back(node.id);
        added.push_back(std::move(node));
    }
    plan.nodes.push_back(std::move(streaming));
    plan.nodes.insert(plan.nodes.end(), added.begin(), added.end());
    plan.engines.push_back(std::move(engine));
    return ids;
}

class WaveFilterTest : public ::testing::Test {
protected:
    // The machine in deterministic time, or in `mode`.
    explicit WaveFilterTest(const fakes::MachineMode& mode = {}) : modeApplied_((mode.Apply(machine_), true)) {}
    ~WaveFilterTest() override {
        machine_.Get<portcls::InjectedFailures>().Clear();
        machine_.Get<kernel::PoolLedger>().ClearInjectedFailures();
        driver_.Remove();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }

    DevicePlan& Plan() { return driver_.Plan(); }
    fakes::FakeHal& Hal() { return driver_.Hal(); }
    NTSTATUS LoadAndStart() { return driver_.LoadAndStart(); }
    std::vector<std::u16string> Filters() const { return driver_.Filters(); }

    bool Listed(const std::u16string& filter) const {
        const std::vector<std::u16string> names = Filters();
        return std::find(names.begin(), names.end(), filter) != names.end();
    }
    // The physical connections that touch `filter`, as "physical from pin f -> to pin t".
    std::vector<std::string> ConnectionsOf(const std::u16string& filter) const {
        std::vector<std::string> lines;
        for (const portcls::PhysicalConnectionView& c : portcls::FilterGraphOf(driver_.Fdo()).physicalConnections) {
            if (c.from != filter && c.to != filter) continue;
            portcls::FilterGraph one;
            one.physicalConnections.push_back(c);
            lines.push_back(portcls::FormatFilterGraph(one));
        }
        return lines;
    }
    // The enabled device interfaces of a filter, over every category a filter may list.
    size_t EnabledInterfacesOf(const std::u16string& filter) const {
        size_t count = 0;
        for (const GUID& category : {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE, KSCATEGORY_TOPOLOGY,
                                     GUID_DriverEnumerationInterface})
            count += driver_.EnabledLinks(category, filter);
        return count;
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    const bool modeApplied_;  // before anything runs on the machine
    fakes::DriverUnderPnp driver_{machine_};
};

// The endpoint type an engine's terminals give it decides its filter's name.
struct EndpointRow {
    const char* name;
    ULONG direction;
    std::vector<FakeNode> endpoint;
    const char16_t* filter;  // null: the engine exposes no filter
};

// Every row in deterministic time and in race-hunting time.
class EndpointRows : public WaveFilterTest,
                     public ::testing::WithParamInterface<std::tuple<EndpointRow, fakes::MachineMode>> {
protected:
    EndpointRows() : WaveFilterTest(std::get<1>(GetParam())) {}
};

TEST_P(EndpointRows, TheTerminalsNameTheFilter) {
    const EndpointRow& row = std::get<0>(GetParam());
    AddEngine(Plan(), row.direction, row.endpoint);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    std::vector<std::u16string> expected = {u"GlobalTopo"};
    if (row.filter != nullptr) expected.push_back(row.filter);
    EXPECT_EQ(Filters(), expected);
    if (row.filter != nullptr) {
        EXPECT_EQ(ConnectionsOf(row.filter).size(), 1u);
    }
}

const EndpointRow kEndpointRows[] = {
    {"RenderSpeaker", kEngineDirectionRender, {Out(1)}, u"SPKOut00Wave"},
    {"RenderLastOutputWins", kEngineDirectionRender, {Out(1), Out(2)}, u"HPOut00Wave"},
    {"RenderFirstConfigurationDecides", kEngineDirectionRender, {Config(6), Config(4), Out(1)}, u"LineOut00Wave"},
    {"RenderConfigurationAfterTheTerminal", kEngineDirectionRender, {Out(1), Config(14)}, u"HeadSetOut00Wave"},
    {"RenderUntypedOutputNotExposed", kEngineDirectionRender, {Out(0)}, nullptr},
    {"CaptureMicrophone", kEngineDirectionCapture, {In(7)}, u"MicIn00Wave"},
    {"CaptureMicrophoneAndSpdifRecord", kEngineDirectionCapture, {In(7), In(3)}, u"RecIn00Wave"},
    {"CaptureOnlySpdifTyped", kEngineDirectionCapture, {In(0), In(3)}, u"SPDIFIn00Wave"},
    {"CaptureTwoSpdifRecord", kEngineDirectionCapture, {In(3), In(3)}, u"RecIn00Wave"},
    {"CaptureIgnoresConfiguration", kEngineDirectionCapture, {In(7), Config(2)}, u"MicIn00Wave"},
};

INSTANTIATE_TEST_SUITE_P(Subdevice, EndpointRows,
                         ::testing::Combine(::testing::ValuesIn(kEndpointRows),
                                            ::testing::ValuesIn(fakes::EveryMachineMode())),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::get<1>(param.param).Name();
                         });

TEST_F(WaveFilterTest, AJackToggleRemovesTheFilterAndReinstallsItUnderItsName) {
    const ULONG speaker = AddEngine(Plan(), kEngineDirectionRender, {Out(1, {1})})[0];
    const ULONG microphone = AddEngine(Plan(), kEngineDirectionCapture, {In(7, {1})})[0];
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    ASSERT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"MicIn00Wave"}));
    const std::vector<std::string> speakerConnection = ConnectionsOf(u"SPKOut00Wave");
    const std::vector<std::string> microphoneConnection = ConnectionsOf(u"MicIn00Wave");
    ASSERT_EQ(speakerConnection.size(), 1u);
    EXPECT_TRUE(speakerConnection[0].starts_with("physical SPKOut00Wave pin 1 -> GlobalTopo pin "))
        << speakerConnection[0];
    ASSERT_EQ(microphoneConnection.size(), 1u);
    EXPECT_TRUE(microphoneConnection[0].starts_with("physical GlobalTopo pin ")) << microphoneConnection[0];
    EXPECT_TRUE(microphoneConnection[0].ends_with("-> MicIn00Wave pin 1\n")) << microphoneConnection[0];
    const size_t speakerInterfaces = EnabledInterfacesOf(u"SPKOut00Wave");
    const size_t microphoneInterfaces = EnabledInterfacesOf(u"MicIn00Wave");
    EXPECT_EQ(speakerInterfaces, 3u);  // audio, render, enumeration
    EXPECT_EQ(microphoneInterfaces, 3u);

    EXPECT_EQ(Hal().SetJackConnected(speaker, 0, false), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo", u"MicIn00Wave"}));
    EXPECT_TRUE(ConnectionsOf(u"SPKOut00Wave").empty());
    EXPECT_EQ(EnabledInterfacesOf(u"SPKOut00Wave"), 0u);
    EXPECT_EQ(ConnectionsOf(u"MicIn00Wave"), microphoneConnection);

    EXPECT_EQ(Hal().SetJackConnected(microphone, 0, false), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo"}));
    EXPECT_TRUE(portcls::FilterGraphOf(driver_.Fdo()).physicalConnections.empty());
    EXPECT_EQ(EnabledInterfacesOf(u"MicIn00Wave"), 0u);
    // A report with nothing changed changes nothing.
    EXPECT_EQ(Hal().ReportStatusChange(speaker), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo"}));

    EXPECT_EQ(Hal().SetJackConnected(microphone, 0, true), STATUS_SUCCESS);
    EXPECT_EQ(Hal().SetJackConnected(speaker, 0, true), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo", u"MicIn00Wave", u"SPKOut00Wave"}));
    EXPECT_EQ(ConnectionsOf(u"SPKOut00Wave"), speakerConnection);
    EXPECT_EQ(ConnectionsOf(u"MicIn00Wave"), microphoneConnection);
    EXPECT_EQ(EnabledInterfacesOf(u"SPKOut00Wave"), speakerInterfaces);
    EXPECT_EQ(EnabledInterfacesOf(u"MicIn00Wave"), microphoneInterfaces);
    // The names were given once, at start.
    EXPECT_EQ(AdapterRecordOf(driver_.Fdo())->renderCounters[1], 1);
    EXPECT_EQ(AdapterRecordOf(driver_.Fdo())->captureCounters[7], 1);
}

TEST_F(WaveFilterTest, AnEngineUnpluggedAtStartGetsItsFilterWhenPluggedIn) {
    const ULONG speaker = AddEngine(Plan(), kEngineDirectionRender, {Out(1, {0, 0})})[0];
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo"}));
    EXPECT_EQ(Hal().SetJackConnected(speaker, 1, true), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave"}));
    EXPECT_EQ(ConnectionsOf(u"SPKOut00Wave").size(), 1u);
}

// A client holds the filter's stream when the jack goes: the filter goes at
// once, the client's handles fail until it closes them, and the filter that
// comes back with the jack is a new one that streams again. The engine runs
// on the clock, in deterministic time and in race-hunting time (its DPCs
// deliver to the streams while the jack goes and comes back).
class UnplugUnderStream : public WaveFilterTest, public ::testing::WithParamInterface<fakes::MachineMode> {
protected:
    UnplugUnderStream() : WaveFilterTest(GetParam()) {}
};

TEST_P(UnplugUnderStream, TheFilterGoesAndComesBackNew) {
    const ULONG speaker = AddEngine(Plan(), kEngineDirectionRender, {Out(1, {1})})[0];
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    IStreamEngine* engine = nullptr;
    ASSERT_EQ(Hal().GetEngine(0, &engine), STATUS_SUCCESS);
    static_cast<fakes::FakeEngine*>(engine)->SetPacing(fakes::Pacing::VirtualClock);  // the HAL keeps it
    kernel::Clock& clock = machine_.Get<kernel::Clock>();
    portcls::KsClient client(machine_);
    const KSDATARANGE_AUDIO range = {{{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                       KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}}},
                                     2, 16, 16, 48000, 48000};
    const auto openRunningPin = [&](HANDLE* filter, HANDLE* pin) {
        const std::vector<std::u16string> links = client.ListFilters(KSCATEGORY_RENDER);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_TRUE(links[0].ends_with(u"\\SPKOut00Wave"));
        ASSERT_EQ(client.OpenFilter(links[0], filter), STATUS_SUCCESS);
        ASSERT_EQ(client.OpenPin(*filter, 0, range.DataRange, pin), STATUS_SUCCESS);
        ASSERT_EQ(client.Run(*pin), STATUS_SUCCESS);
    };
    HANDLE filter = nullptr;
    HANDLE pin = nullptr;
    openRunningPin(&filter, &pin);
    clock.Advance(std::chrono::milliseconds(20));

    EXPECT_EQ(Hal().SetJackConnected(speaker, 0, false), STATUS_SUCCESS);
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo"}));
    EXPECT_TRUE(client.ListFilters(KSCATEGORY_RENDER).empty());
    KSAUDIO_POSITION position{};
    EXPECT_EQ(client.Position(pin, &position), STATUS_DEVICE_REMOVED);

    // The jack is back before the client closed the old handles.
    EXPECT_EQ(Hal().SetJackConnected(speaker, 0, true), STATUS_SUCCESS);
    HANDLE newFilter = nullptr;
    HANDLE newPin = nullptr;
    openRunningPin(&newFilter, &newPin);
    clock.Advance(std::chrono::milliseconds(20));
    EXPECT_EQ(client.Position(pin, &position), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(client.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client.Close(filter), STATUS_SUCCESS);
    clock.Advance(std::chrono::milliseconds(20));
    EXPECT_EQ(client.Position(newPin, &position), STATUS_SUCCESS);
    EXPECT_EQ(client.Stop(newPin), STATUS_SUCCESS);
    EXPECT_EQ(client.Close(newPin), STATUS_SUCCESS);
    EXPECT_EQ(client.Close(newFilter), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Subdevice, UnplugUnderStream, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

void RecordHalEvent(PVOID context, PVOID argument1, PVOID) {
    const auto* record = static_cast<const ULONG*>(argument1);
    static_cast<std::vector<std::vector<ULONG>>*>(context)->push_back({record[0], record[1], record[2]});
}

TEST_F(WaveFilterTest, OnlyAStatusReportOnAUnitPublishesAHalEvent) {
    FakeNode volume;
    volume.kind = kNodeKindVolume;
    const std::vector<ULONG> ids = AddEngine(Plan(), kEngineDirectionRender, {volume, Out(1, {1})});
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    std::vector<std::vector<ULONG>> records;
    PVOID registration = nullptr;
    ASSERT_EQ(Hal().RegisterCallback(&RecordHalEvent, &records, &registration), STATUS_SUCCESS);

    EXPECT_EQ(Hal().SetJackConnected(ids[1], 0, false), STATUS_SUCCESS);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(Hal().ReportStatusChange(ids[0]), STATUS_SUCCESS);
    EXPECT_EQ(records, (std::vector<std::vector<ULONG>>{{1, 1, ids[0]}}));
    EXPECT_EQ(Filters(), (std::vector<std::u16string>{u"GlobalTopo"}));
    EXPECT_EQ(Hal().ReportStatusChange(999), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Hal().UnregisterCallback(registration), STATUS_SUCCESS);
}

// One step of installing or removing the filter fails; the filter is left
// as `listedAfter`/`connectedAfter` say, and the next status report finishes
// what the toggle asked.
struct FailedStepRow {
    const char* name;
    bool plugging;  // the toggle plugs the jack in (else pulls it out)
    void (*arm)(kernel::Machine&);
    NTSTATUS expected;
    bool listedAfter;
    bool connectedAfter;
};

void FailCall(kernel::Machine& machine, PortClassCall call, NTSTATUS status) {
    machine.Get<portcls::InjectedFailures>().FailNth(call, 1, status);
}

const FailedStepRow kFailedSteps[] = {
    {"NewPort", true,
     [](kernel::Machine& m) { FailCall(m, PortClassCall::NewPort, STATUS_INSUFFICIENT_RESOURCES); },
     STATUS_INSUFFICIENT_RESOURCES, false, false},
    {"MiniportCreation", true,
     [](kernel::Machine& m) { m.Get<kernel::PoolLedger>().FailNthAllocationOfTag(pool_tags::kWaveMiniport, 1); },
     STATUS_INSUFFICIENT_RESOURCES, false, false},
    {"PortInit", true,
     [](kernel::Machine& m) { m.Get<kernel::PoolLedger>().FailNthAllocationOfTag(pool_tags::kWaveMiniport, 2); },
     STATUS_INSUFFICIENT_RESOURCES, false, false},
    {"RegisterSubdevice", true,
     [](kernel::Machine& m) { FailCall(m, PortClassCall::RegisterSubdevice, STATUS_INSUFFICIENT_RESOURCES); },
     STATUS_INSUFFICIENT_RESOURCES, false, false},
    // An unconnected filter would never be connected later: it goes again.
    {"PhysicalConnection", true,
     [](kernel::Machine& m) { FailCall(m, PortClassCall::RegisterPhysicalConnection, STATUS_INVALID_PARAMETER); },
     STATUS_INVALID_PARAMETER, false, false},
    {"PhysicalConnectionThenItsUnregistration", true,
     [](kernel::Machine& m) {
         FailCall(m, PortClassCall::RegisterPhysicalConnection, STATUS_INVALID_PARAMETER);
         FailCall(m, PortClassCall::UnregisterSubdevice, STATUS_DEVICE_BUSY);
     },
     STATUS_INVALID_PARAMETER, true, false},
    {"UnregisterPhysicalConnection", false,
     [](kernel::Machine& m) { FailCall(m, PortClassCall::UnregisterPhysicalConnection, STATUS_DEVICE_BUSY); },
     STATUS_DEVICE_BUSY, true, true},
    {"UnregisterSubdevice", false,
     [](kernel::Machine& m) { FailCall(m, PortClassCall::UnregisterSubdevice, STATUS_DEVICE_BUSY); },
     STATUS_DEVICE_BUSY, true, false},
};

// Each row with the toggled jack on a render engine and on a capture
// engine; the other engine has no jacks and keeps its filter throughout.
class FailedSteps : public WaveFilterTest,
                    public ::testing::WithParamInterface<std::tuple<FailedStepRow, ULONG, fakes::MachineMode>> {
protected:
    FailedSteps() : WaveFilterTest(std::get<2>(GetParam())) {}

    // Render connects the wave filter's bridge pin to the topology, capture
    // the topology to it.
    static bool OrientedFor(ULONG direction, const std::string& line) {
        return direction == kEngineDirectionRender ? line.starts_with("physical SPKOut00Wave pin 1 -> GlobalTopo pin ")
                                                   : line.ends_with("-> MicIn00Wave pin 1\n");
    }
};

TEST_P(FailedSteps, TheNextStatusReportRetries) {
    const auto& [row, direction, mode] = GetParam();
    const bool render = direction == kEngineDirectionRender;
    const std::vector<ULONG> toggledJack = {row.plugging ? 0u : 1u};
    const std::vector<ULONG> noJacks;
    const ULONG speaker = AddEngine(Plan(), kEngineDirectionRender, {Out(1, render ? toggledJack : noJacks)})[0];
    const ULONG microphone = AddEngine(Plan(), kEngineDirectionCapture, {In(7, render ? noJacks : toggledJack)})[0];
    const ULONG terminal = render ? speaker : microphone;
    const std::u16string toggled = render ? u"SPKOut00Wave" : u"MicIn00Wave";
    const std::u16string bystander = render ? u"MicIn00Wave" : u"SPKOut00Wave";
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    const std::vector<std::string> bystanderConnection = ConnectionsOf(bystander);
    ASSERT_EQ(bystanderConnection.size(), 1u);

    row.arm(machine_);
    EXPECT_EQ(Hal().SetJackConnected(terminal, 0, row.plugging), row.expected);
    EXPECT_EQ(Listed(toggled), row.listedAfter);
    EXPECT_EQ(EnabledInterfacesOf(toggled), row.listedAfter ? 3u : 0u);
    EXPECT_EQ(ConnectionsOf(toggled).size(), row.connectedAfter ? 1u : 0u);
    EXPECT_EQ(ConnectionsOf(bystander), bystanderConnection);

    EXPECT_EQ(Hal().ReportStatusChange(terminal), STATUS_SUCCESS);
    EXPECT_EQ(Listed(toggled), row.plugging);
    EXPECT_EQ(EnabledInterfacesOf(toggled), row.plugging ? 3u : 0u);
    const std::vector<std::string> connections = ConnectionsOf(toggled);
    ASSERT_EQ(connections.size(), row.plugging ? 1u : 0u);
    if (row.plugging) {
        EXPECT_TRUE(OrientedFor(direction, connections[0])) << connections[0];
    }
    EXPECT_EQ(ConnectionsOf(bystander), bystanderConnection);
}

INSTANTIATE_TEST_SUITE_P(
    Subdevice, FailedSteps,
    ::testing::Combine(::testing::ValuesIn(kFailedSteps),
                       ::testing::Values(kEngineDirectionRender, kEngineDirectionCapture),
                       ::testing::ValuesIn(fakes::EveryMachineMode())),
    [](const auto& param) {
        return std::string(std::get<0>(param.param).name) +
               (std::get<1>(param.param) == kEngineDirectionRender ? "Render" : "Capture") + "_" +
               std::get<2>(param.param).Name();
    });

}  // namespace
}  // namespace subdevice_test
