// Driver entry, add-device and start-device under the emulated PnP manager,
// over a fake HAL: which filters appear, in which order, connected how, which
// interfaces are on, and that every start, failed or not, ends in a removal
// that gives back every pool block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/system_version.h"
#include "platform/portcls/filter_graph.h"
#include "tests/fakes/fake_hal.h"

namespace start_test {
namespace {

using fakes::FakeEngineRow;
using fakes::FakeNode;

// What the device-object factory builds, per machine.
struct DevicePlan {
    std::vector<FakeNode> nodes;
    std::vector<FakeEngineRow> engines;
    ULONG engineFlags = 0;
    NTSTATUS initResult = STATUS_SUCCESS;
    NTSTATUS startResult = STATUS_SUCCESS;
    fakes::FakeHal* hal = nullptr;  // the test's reference on the last one made
};

NTSTATUS CreateFakeDevice(PUNKNOWN* unknown, PUNKNOWN, POOL_TYPE) {
    DevicePlan& plan = kernel::CurrentMachine().Get<DevicePlan>();
    fakes::FakeHal* hal = fakes::FakeHal::Make(plan.nodes, plan.engines);
    hal->SetEngineFlags(plan.engineFlags);
    hal->initResult = plan.initResult;
    hal->startResult = plan.startResult;
    if (plan.hal != nullptr) plan.hal->Release();
    plan.hal = hal;
    hal->AddRef();
    *unknown = hal->NonDelegatingUnknown();  // the reference Make gave
    return STATUS_SUCCESS;
}

FakeNode Terminal(ULONG kind, ULONG id, ULONG type, std::vector<ULONG> sources = {}) {
    FakeNode node;
    node.kind = kind;
    node.id = id;
    node.types = {type};
    node.sources = std::move(sources);
    return node;
}

// A render engine's streaming input and endpoint output terminal, or a
// capture engine's endpoint input and streaming output terminal.
void AddEngine(DevicePlan& plan, ULONG direction, ULONG endpointType) {
    const ULONG first = static_cast<ULONG>(plan.nodes.size()) + 1;
    if (direction == kEngineDirectionRender) {
        plan.nodes.push_back(Terminal(kNodeKindInputTerminal, first, 0));
        plan.nodes.push_back(Terminal(kNodeKindOutputTerminal, first + 1, endpointType, {first}));
    } else {
        plan.nodes.push_back(Terminal(kNodeKindInputTerminal, first, endpointType));
        plan.nodes.push_back(Terminal(kNodeKindOutputTerminal, first + 1, 0, {first}));
    }
    plan.engines.push_back(FakeEngineRow{direction, {first, first + 1}});
}

class StartTest : public ::testing::Test {
protected:
    ~StartTest() override {
        io::PnpManager& pnp = machine_.Get<io::PnpManager>();
        if (pdo_ != nullptr && pnp.StateOf(pdo_) != io::DeviceState::Removed) pnp.SurpriseRemove(pdo_);
        if (driver_ != nullptr) pnp.UnloadDriver(driver_);
        DevicePlan& plan = machine_.Get<DevicePlan>();
        if (plan.hal != nullptr) plan.hal->Release();
        plan.hal = nullptr;
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }

    DevicePlan& Plan() { return machine_.Get<DevicePlan>(); }

    NTSTATUS Load() {
        machine_.Get<DeviceObjectFactory>().create = &CreateFakeDevice;
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\ORVAUDIO"};
        identity.deviceId = u"ROOT\\ORVAUDIO";
        io::PnpManager& pnp = machine_.Get<io::PnpManager>();
        pdo_ = pnp.CreateRootDevice(identity);
        return pnp.LoadDriver(u"orvaudio", &DriverEntry, &driver_);
    }
    NTSTATUS LoadAndStart() {
        EXPECT_EQ(Load(), STATUS_SUCCESS);
        return machine_.Get<io::PnpManager>().StartDevice(pdo_, driver_);
    }
    PDEVICE_OBJECT Fdo() const { return pdo_->AttachedDevice; }

    // An IRP of ours down the started stack, synchronously; its final status.
    NTSTATUS Send(UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr, ULONG controlCode = 0) {
        PDEVICE_OBJECT top = IoGetAttachedDevice(pdo_);
        PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
        stack->MajorFunction = major;
        stack->MinorFunction = minor;
        stack->FileObject = file;
        CM_RESOURCE_LIST empty{};
        if (major == IRP_MJ_PNP) {
            stack->Parameters.StartDevice.AllocatedResources = &empty;
            stack->Parameters.StartDevice.AllocatedResourcesTranslated = &empty;
        } else if (major == IRP_MJ_DEVICE_CONTROL) {
            stack->Parameters.DeviceIoControl.IoControlCode = controlCode;
        }
        IoSetCompletionRoutine(
            irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr,
            TRUE, TRUE, TRUE);
        const NTSTATUS sent = IoCallDriver(top, irp);
        EXPECT_NE(sent, STATUS_PENDING);
        const NTSTATUS status = irp->IoStatus.Status;
        IoFreeIrp(irp);
        return status;
    }
    NTSTATUS SendStartAgain() { return Send(IRP_MJ_PNP, IRP_MN_START_DEVICE); }

    std::vector<std::u16string> SubdeviceNames() {
        std::vector<std::u16string> names;
        for (const portcls::SubdeviceView& view : portcls::FilterGraphOf(Fdo()).subdevices)
            names.push_back(view.name);
        return names;
    }
    // The enabled links of an interface class whose reference string is `reference`.
    size_t EnabledLinks(const GUID& classGuid, const std::u16string& reference) {
        size_t count = 0;
        for (const std::u16string& link : machine_.Get<io::DeviceInterfaces>().List(classGuid))
            count += link.ends_with(u"\\" + reference) ? 1 : 0;
        return count;
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
};

struct StartCase {
    const char* name;
    ULONG engineFlags;
    bool asioEnabled;
};

class StartRows : public StartTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartRows, TwoSpeakersAndAMicrophoneGiveTheirFiltersInOrder) {
    const StartCase& row = GetParam();
    DevicePlan& plan = Plan();
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionCapture, 7);
    plan.engineFlags = row.engineFlags;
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
    EXPECT_EQ(EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"), 1u);
    EXPECT_EQ(EnabledLinks(GUID_AsioPrivateInterface, u"KVASIOPrivateInterface"), row.asioEnabled ? 1u : 0u);
    const AdapterRecord* record = AdapterRecordOf(Fdo());
    EXPECT_NE(record->adapter, nullptr);
    EXPECT_EQ(record->renderCounters[1], 2);
    EXPECT_EQ(record->captureCounters[7], 1);

    machine_.Get<io::PnpManager>().SurpriseRemove(pdo_);
    EXPECT_EQ(EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"), 0u);
    EXPECT_EQ(EnabledLinks(GUID_AsioPrivateInterface, u"KVASIOPrivateInterface"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Start, StartRows,
                         ::testing::Values(StartCase{"no ASIO-capable engine", 0, false},
                                           StartCase{"flags bit 1: ASIO capable", kEngineInfoAsioCapable, true},
                                           StartCase{"other flag bits only", ~kEngineInfoAsioCapable, false}),
                         [](const ::testing::TestParamInfo<StartCase>& param) {
                             return std::to_string(param.index);
                         });

TEST_F(StartTest, AnOldSystemDoesNotLoadTheDriver) {
    machine_.Get<kernel::SystemVersion>().SetNtDdiVersion(0x05000000);
    EXPECT_EQ(Load(), STATUS_UNSUCCESSFUL);
    driver_ = nullptr;
}

TEST_F(StartTest, AFailingInitFailsTheStartAndLeavesNothing) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    Plan().initResult = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(LoadAndStart(), STATUS_DEVICE_NOT_READY);
    // The PnP manager removes the stack of a failed start.
    EXPECT_EQ(Fdo(), nullptr);
    EXPECT_EQ(EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"), 0u);
}

TEST_F(StartTest, AnOlderPortClassFailsTheStartAndLeavesNothing) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    machine_.Get<portcls::InstalledVersion>().value = 10;
    EXPECT_EQ(LoadAndStart(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Fdo(), nullptr);
    EXPECT_EQ(EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"), 0u);
}

TEST_F(StartTest, ASecondStartReplacesTheFirstAndNumbersFromZero) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    AddEngine(Plan(), kEngineDirectionCapture, 7);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    fakes::FakeHal* first = Plan().hal;
    first->AddRef();
    ASSERT_EQ(SendStartAgain(), STATUS_SUCCESS);
    EXPECT_NE(Plan().hal, first);
    EXPECT_EQ(SubdeviceNames(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"MicIn00Wave"}));
    EXPECT_EQ(portcls::FilterGraphOf(Fdo()).physicalConnections.size(), 2u);
    EXPECT_EQ(AdapterRecordOf(Fdo())->renderCounters[1], 1);
    EXPECT_EQ(AdapterRecordOf(Fdo())->adapter, static_cast<IAdapterCommon*>(Plan().hal));
    EXPECT_EQ(EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"), 1u);
    // Only the test's reference is left on the first device object.
    EXPECT_EQ(first->Release(), 0u);
}

TEST_F(StartTest, AnEngineWithoutANamedEndpointTypeIsSkipped) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    AddEngine(Plan(), kEngineDirectionRender, 1);
    FakeNode configuration;
    configuration.kind = kNodeKindChannelConfig;
    configuration.id = 50;
    configuration.configurations = {static_cast<ULONG>(STATUS_UNSUCCESSFUL)};
    Plan().nodes.push_back(configuration);
    Plan().engines[1].entities.insert(Plan().engines[1].entities.begin(), 50);
    AddEngine(Plan(), kEngineDirectionCapture, 7);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    EXPECT_EQ(SubdeviceNames(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave", u"MicIn00Wave"}));
}

TEST_F(StartTest, AFailedStartUndoesItsFiltersAndReleasesTheDevice) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    AddEngine(Plan(), kEngineDirectionCapture, 7);
    Plan().startResult = STATUS_DEVICE_BUSY;
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Get<io::PnpManager>().StartDevice(pdo_, driver_), STATUS_DEVICE_BUSY);
    EXPECT_EQ(EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"), 0u);
    // Every wave miniport and the topology miniport let the device object go.
    EXPECT_EQ(Plan().hal->Release(), 0u);
    Plan().hal = nullptr;
}

struct AsioCase {
    const char* name;
    const char16_t* fileName;
    NTSTATUS asioResult;
    NTSTATUS expected;
    ULONG opens;
};

TEST_F(StartTest, CreateAndCloseOnTheAsioInterface) {
    const AsioCase cases[] = {
        {"exact name", u"\\KVASIOPrivateInterface", STATUS_SUCCESS, STATUS_SUCCESS, 1},
        {"mixed case", u"\\kvAsioPRIVATEinterface", STATUS_SUCCESS, STATUS_SUCCESS, 1},
        {"the open fails", u"\\KVASIOPrivateInterface", STATUS_INSUFFICIENT_RESOURCES, STATUS_UNSUCCESSFUL, 1},
    };
    AddEngine(Plan(), kEngineDirectionRender, 1);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    fakes::FakeHal* hal = Plan().hal;
    for (const AsioCase& row : cases) {
        SCOPED_TRACE(row.name);
        hal->asioOpens = hal->asioCloses = hal->waitReadyCalls = 0;
        hal->asioResult = row.asioResult;
        FILE_OBJECT file{};
        RtlInitUnicodeString(&file.FileName, row.fileName);
        EXPECT_EQ(Send(IRP_MJ_CREATE, 0, &file), row.expected);
        EXPECT_EQ(Send(IRP_MJ_CLOSE, 0, &file), row.expected);
        EXPECT_EQ(Send(IRP_MJ_DEVICE_CONTROL, 0, &file, 0x12345), STATUS_NOT_SUPPORTED);
        EXPECT_EQ(hal->asioOpens, row.opens);
        EXPECT_EQ(hal->asioCloses, row.opens);
        EXPECT_EQ(hal->waitReadyCalls, 3u);
    }
}

TEST_F(StartTest, RemovalWaitsForTheDeviceButStartDoesNot) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    fakes::FakeHal* first = Plan().hal;
    first->AddRef();
    const ULONG waitsBefore = first->waitReadyCalls;
    ASSERT_EQ(SendStartAgain(), STATUS_SUCCESS);
    EXPECT_EQ(first->waitReadyCalls, waitsBefore);
    fakes::FakeHal* second = Plan().hal;
    machine_.Get<io::PnpManager>().SurpriseRemove(pdo_);
    EXPECT_GE(second->waitReadyCalls, 2u);  // surprise removal and removal
    EXPECT_EQ(first->Release(), 0u);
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
