// Driver entry, add-device and start-device under the emulated PnP manager,
// over a fake HAL: which filters appear, in which order, connected how, which
// interfaces are on, and that every start, failed or not, ends in a removal
// that gives back every pool block.
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/kernel/debug_print.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/system_version.h"
#include "platform/portcls/filter_graph.h"
#include "platform/portcls/injected_failures.h"
#include "tests/driver/adapter/start/start_fixture.h"

namespace start_test {
namespace {

struct StartCase {
    const char* name;
    ULONG engineFlags;
    bool asioEnabled;
};

void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

// Every row runs in deterministic time and in race-hunting time.
class StartRows : public StartTest, public ::testing::WithParamInterface<std::tuple<StartCase, fakes::MachineMode>> {
protected:
    StartRows() : StartTest(std::get<1>(GetParam())) {}
};

TEST_P(StartRows, TwoSpeakersAndAMicrophoneGiveTheirFiltersInOrder) {
    const StartCase& row = std::get<0>(GetParam());
    AddTwoSpeakersAndAMicrophone(Plan());
    Plan().engineFlags = row.engineFlags;
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);

    EXPECT_EQ(SubdeviceNames(),
              (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"SPKOut01Wave", u"MicIn00Wave"}));
    const portcls::FilterGraph graph = portcls::FilterGraphOf(Fdo());
    ASSERT_EQ(graph.physicalConnections.size(), 3u);
    EXPECT_EQ(graph.physicalConnections[0].from, u"SPKOut00Wave");
    EXPECT_EQ(graph.physicalConnections[0].to, u"GlobalTopo");
    EXPECT_EQ(graph.physicalConnections[1].from, u"SPKOut01Wave");
    EXPECT_EQ(graph.physicalConnections[2].from, u"GlobalTopo");
    EXPECT_EQ(graph.physicalConnections[2].to, u"MicIn00Wave");
    EXPECT_EQ(EnabledEnumerationLinks(), 1u);
    EXPECT_EQ(EnabledAsioLinks(), row.asioEnabled ? 1u : 0u);
    const AdapterRecord* record = AdapterRecordOf(Fdo());
    EXPECT_NE(record->adapter, nullptr);
    EXPECT_EQ(record->renderCounters[1], 2);
    EXPECT_EQ(record->captureCounters[7], 1);

    Pnp().SurpriseRemove(Pdo());
    EXPECT_EQ(EnabledEnumerationLinks(), 0u);
    EXPECT_EQ(EnabledAsioLinks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Start, StartRows,
                         ::testing::Combine(::testing::Values(StartCase{"no ASIO-capable engine", 0, false},
                                                              StartCase{"flags bit 1: ASIO capable",
                                                                        kEngineInfoAsioCapable, true},
                                                              StartCase{"other flag bits only",
                                                                        ~kEngineInfoAsioCapable, false}),
                                            ::testing::ValuesIn(fakes::EveryMachineMode())),
                         [](const auto& param) {
                             return std::to_string(param.index) + "_" + std::get<1>(param.param).Name();
                         });

// A start that fails at one step; the test is arranged after the driver
// loaded and before its device is added.
struct FailedStartCase {
    const char* name;
    void (*arrange)(StartTest& test);
    NTSTATUS expected;
};

void FailEnabling(StartTest& test, const GUID& classGuid, const std::u16string& reference, NTSTATUS status) {
    test.machine_.Get<io::DeviceInterfaces>().FailEnabling(classGuid, reference, status);
}

void FailRegistration(StartTest& test, ULONG nth, NTSTATUS status) {
    test.machine_.Get<portcls::InjectedFailures>().FailNth(portcls::PortClassCall::RegisterSubdevice, nth, status);
}

const FailedStartCase kFailedStarts[] = {
    {"port class version 10",
     [](StartTest& test) { test.machine_.Get<portcls::InstalledVersion>().value = 10; }, STATUS_UNSUCCESSFUL},
    {"Init failing", [](StartTest& test) { test.Plan().initResult = STATUS_DEVICE_NOT_READY; },
     STATUS_DEVICE_NOT_READY},
    // GlobalTopo's is the first registration, the microphone's the fourth.
    {"GlobalTopo failing", [](StartTest& test) { FailRegistration(test, 1, STATUS_INSUFFICIENT_RESOURCES); },
     STATUS_INSUFFICIENT_RESOURCES},
    {"the third UpdateSubdevice failing",
     [](StartTest& test) { FailRegistration(test, 4, STATUS_OBJECT_NAME_COLLISION); }, STATUS_OBJECT_NAME_COLLISION},
    {"Start failing", [](StartTest& test) { test.Plan().startResult = STATUS_DEVICE_BUSY; }, STATUS_DEVICE_BUSY},
    {"enumeration interface failing",
     [](StartTest& test) {
         FailEnabling(test, GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface", STATUS_INSUFFICIENT_RESOURCES);
     },
     STATUS_INSUFFICIENT_RESOURCES},
    {"enumeration interface never registered",
     [](StartTest& test) {
         test.machine_.Get<io::DeviceInterfaces>().FailRegistering(
             GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface", STATUS_INSUFFICIENT_RESOURCES);
     },
     STATUS_UNSUCCESSFUL},
};

void PrintTo(const FailedStartCase& row, std::ostream* out) { *out << row.name; }

class FailedStartRows : public StartTest,
                        public ::testing::WithParamInterface<std::tuple<FailedStartCase, fakes::MachineMode>> {
protected:
    FailedStartRows() : StartTest(std::get<1>(GetParam())) {}
};

// The start is sent by hand, so that what it left can be seen before the
// removal that follows every failed start; the fixture then removes the
// device and demands a zero pool ledger.
TEST_P(FailedStartRows, UndoWhatRanAndEndInACleanRemoval) {
    const FailedStartCase& row = std::get<0>(GetParam());
    AddTwoSpeakersAndAMicrophone(Plan());
    Plan().engineFlags = kEngineInfoAsioCapable;
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    row.arrange(*this);
    ASSERT_EQ(AddByHand(), STATUS_SUCCESS);
    EXPECT_EQ(SendStart(), row.expected);
    EXPECT_TRUE(SubdeviceNames().empty());
    EXPECT_TRUE(portcls::FilterGraphOf(Fdo()).physicalConnections.empty());
    EXPECT_EQ(EnabledEnumerationLinks(), 0u);
    EXPECT_EQ(EnabledAsioLinks(), 0u);
    EXPECT_EQ(AdapterRecordOf(Fdo())->adapter, nullptr);
    // No adapter is held: the ASIO file is refused without waiting for a
    // device that did not start.
    FILE_OBJECT asio{};
    RtlInitUnicodeString(&asio.FileName, u"\\KVASIOPrivateInterface");
    EXPECT_EQ(Send(IRP_MJ_CREATE, 0, &asio), STATUS_UNSUCCESSFUL);
    if (Plan().hal != nullptr) {
        EXPECT_EQ(Plan().hal->waitReadyCalls, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, FailedStartRows,
                         ::testing::Combine(::testing::ValuesIn(kFailedStarts),
                                            ::testing::ValuesIn(fakes::EveryMachineMode())),
                         [](const auto& param) {
                             return std::to_string(param.index) + "_" + std::get<1>(param.param).Name();
                         });

// The ASIO interface is optional: a device whose registration of it failed
// is still added and started, only without that interface.
TEST_F(StartTest, AFailedAsioRegistrationStillAddsAndStartsTheDevice) {
    AddTwoSpeakersAndAMicrophone(Plan());
    Plan().engineFlags = kEngineInfoAsioCapable;
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    machine_.Get<io::DeviceInterfaces>().FailRegistering(GUID_AsioPrivateInterface, u"KVASIOPrivateInterface",
                                                         STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(AddByHand(), STATUS_SUCCESS);
    EXPECT_EQ(SendStart(), STATUS_SUCCESS);
    EXPECT_EQ(SubdeviceNames().size(), 4u);
    EXPECT_EQ(EnabledEnumerationLinks(), 1u);
    EXPECT_EQ(EnabledAsioLinks(), 0u);
    EXPECT_TRUE(machine_.Get<io::DeviceInterfaces>().List(GUID_AsioPrivateInterface, true).empty());
}

TEST_F(StartTest, AStartAfterAFailedOneNumbersFromZero) {
    AddTwoSpeakersAndAMicrophone(Plan());
    Plan().startResult = STATUS_DEVICE_BUSY;
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    ASSERT_EQ(AddByHand(), STATUS_SUCCESS);
    ASSERT_EQ(SendStart(), STATUS_DEVICE_BUSY);
    Plan().startResult = STATUS_SUCCESS;
    ASSERT_EQ(SendStart(), STATUS_SUCCESS);
    EXPECT_EQ(SubdeviceNames(),
              (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"SPKOut01Wave", u"MicIn00Wave"}));
}

TEST_F(StartTest, AFailedStartThroughThePnpManagerLeavesNoStack) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    Plan().initResult = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(LoadAndStart(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(Fdo(), nullptr);
}

TEST_F(StartTest, AnOldSystemDoesNotLoadTheDriver) {
    machine_.Get<kernel::SystemVersion>().SetNtDdiVersion(0x05000000);
    EXPECT_EQ(Load(), STATUS_UNSUCCESSFUL);
}

TEST_F(StartTest, ASecondStartReplacesTheFirstAndNumbersFromZero) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    AddEngine(Plan(), kEngineDirectionCapture, 7);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    fakes::FakeHal* first = Plan().hal;
    first->AddRef();
    ASSERT_EQ(SendStart(), STATUS_SUCCESS);
    EXPECT_NE(Plan().hal, first);
    EXPECT_EQ(SubdeviceNames(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"MicIn00Wave"}));
    EXPECT_EQ(portcls::FilterGraphOf(Fdo()).physicalConnections.size(), 2u);
    EXPECT_EQ(AdapterRecordOf(Fdo())->renderCounters[1], 1);
    EXPECT_EQ(AdapterRecordOf(Fdo())->adapter, static_cast<IAdapterCommon*>(Plan().hal));
    EXPECT_EQ(EnabledEnumerationLinks(), 1u);
    // Only the test's reference is left on the first device object.
    EXPECT_EQ(first->Release(), 0u);
}

TEST_F(StartTest, AnEngineWithoutANamedEndpointTypeIsSkipped) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    AddEngine(Plan(), kEngineDirectionRender, 1);
    fakes::FakeNode configuration;
    configuration.kind = kNodeKindChannelConfig;
    configuration.id = 50;
    configuration.configurations = {static_cast<ULONG>(STATUS_UNSUCCESSFUL)};
    Plan().nodes.push_back(configuration);
    Plan().engines[1].entities.insert(Plan().engines[1].entities.begin(), 50);
    AddEngine(Plan(), kEngineDirectionCapture, 7);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    EXPECT_EQ(SubdeviceNames(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"MicIn00Wave"}));
    EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains("engine 1 has endpoint type 0xC0000001"));
}

TEST(EndpointPrefix, TheTableAndItsEnd) {
    EXPECT_EQ(std::u16string(EndpointTypePrefix(0)), u"Stream");
    EXPECT_EQ(std::u16string(EndpointTypePrefix(14)), u"HeadSet");
    EXPECT_EQ(std::u16string(EndpointTypePrefix(18)), u"Rec");
    EXPECT_EQ(EndpointTypePrefix(19), nullptr);
    EXPECT_EQ(EndpointTypePrefix(0xC0000001), nullptr);
}

}  // namespace
}  // namespace start_test
