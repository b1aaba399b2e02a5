#include "tests/driver/adapter/start/start_fixture.h"

namespace start_test {
namespace {

fakes::FakeNode Terminal(ULONG kind, ULONG id, ULONG type, std::vector<ULONG> sources = {}) {
    fakes::FakeNode node;
    node.kind = kind;
    node.id = id;
    node.types = {type};
    node.sources = std::move(sources);
    return node;
}

}  // namespace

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

void AddEngine(DevicePlan& plan, ULONG direction, ULONG endpointType) {
    const ULONG first = static_cast<ULONG>(plan.nodes.size()) + 1;
    if (direction == kEngineDirectionRender) {
        plan.nodes.push_back(Terminal(kNodeKindInputTerminal, first, 0));
        plan.nodes.push_back(Terminal(kNodeKindOutputTerminal, first + 1, endpointType, {first}));
    } else {
        plan.nodes.push_back(Terminal(kNodeKindInputTerminal, first, endpointType));
        plan.nodes.push_back(Terminal(kNodeKindOutputTerminal, first + 1, 0, {first}));
    }
    plan.engines.push_back(fakes::FakeEngineRow{direction, {first, first + 1}});
}

void AddTwoSpeakersAndAMicrophone(DevicePlan& plan) {
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionCapture, 7);
}

StartTest::~StartTest() {
    if (pdo_ != nullptr && Pnp().StateOf(pdo_) != io::DeviceState::Removed) Pnp().SurpriseRemove(pdo_);
    if (driver_ != nullptr) Pnp().UnloadDriver(driver_);
    DevicePlan& plan = Plan();
    if (plan.hal != nullptr) plan.hal->Release();
    plan.hal = nullptr;
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
}

NTSTATUS StartTest::Load() {
    machine_.Get<DeviceObjectFactory>().create = &CreateFakeDevice;
    io::DeviceIdentity identity;
    identity.hardwareIds = {u"ROOT\\ORVAUDIO"};
    identity.deviceId = u"ROOT\\ORVAUDIO";
    pdo_ = Pnp().CreateRootDevice(identity);
    return Pnp().LoadDriver(u"orvaudio", &DriverEntry, &driver_);
}

NTSTATUS StartTest::LoadAndStart() {
    EXPECT_EQ(Load(), STATUS_SUCCESS);
    return Pnp().StartDevice(pdo_, driver_);
}

NTSTATUS StartTest::AddByHand() {
    return driver_->DriverExtension->AddDevice(driver_, pdo_);
}

uint64_t StartTest::AllocationsToStart(size_t engines, ULONG tag) {
    const DevicePlan whole = Plan();
    Plan().engines.resize(engines);
    io::DeviceIdentity identity;
    identity.hardwareIds = {u"ROOT\\ORVAUDIO"};
    identity.instanceId = u"0001";
    PDEVICE_OBJECT probe = Pnp().CreateRootDevice(identity);
    const uint64_t before = machine_.Get<kernel::PoolLedger>().Usage(tag).allocations;
    EXPECT_EQ(Pnp().StartDevice(probe, driver_), STATUS_SUCCESS);
    const uint64_t taken = machine_.Get<kernel::PoolLedger>().Usage(tag).allocations - before;
    Pnp().SurpriseRemove(probe);
    Plan().engines = whole.engines;
    return taken;
}

NTSTATUS StartTest::Send(UCHAR major, UCHAR minor, PFILE_OBJECT file, ULONG controlCode) {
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
        irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE,
        TRUE, TRUE);
    const NTSTATUS sent = IoCallDriver(top, irp);
    EXPECT_NE(sent, STATUS_PENDING);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

std::vector<std::u16string> StartTest::SubdeviceNames() {
    std::vector<std::u16string> names;
    for (const portcls::SubdeviceView& view : portcls::FilterGraphOf(Fdo()).subdevices) names.push_back(view.name);
    return names;
}

size_t StartTest::EnabledLinks(const GUID& classGuid, const std::u16string& reference) {
    size_t count = 0;
    for (const std::u16string& link : machine_.Get<io::DeviceInterfaces>().List(classGuid))
        count += link.ends_with(u"\\" + reference) ? 1 : 0;
    return count;
}

}  // namespace start_test
