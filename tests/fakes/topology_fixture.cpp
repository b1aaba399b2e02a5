#include "tests/fakes/topology_fixture.h"

#include <cstring>

#include "driver/adapter/private_property_sets.h"
#include "platform/kernel/pool.h"

namespace topology_test {

namespace {

// What the start routine installs from, per machine.
struct StartPlan {
    std::vector<fakes::FakeNode> table;
    fakes::FakeHal* hal = nullptr;
};

NTSTATUS StartDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources) {
    StartPlan& plan = kernel::CurrentMachine().Get<StartPlan>();
    plan.hal = fakes::FakeHal::Make(plan.table);
    NTSTATUS status = plan.hal->Init(resources, device, nullptr, nullptr);
    PPORT port = nullptr;
    if (NT_SUCCESS(status)) status = PcNewPort(&port, CLSID_PortTopology);
    PUNKNOWN miniport = nullptr;
    if (NT_SUCCESS(status)) status = CreateMiniportTopology(&miniport, GUID_NULL, nullptr, NonPagedPool);
    if (NT_SUCCESS(status))
        status = port->Init(device, irp, miniport, static_cast<IAdapterCommon*>(plan.hal), resources);
    WCHAR name[] = u"GlobalTopo";
    if (NT_SUCCESS(status)) status = PcRegisterSubdevice(device, name, port);
    if (miniport != nullptr) miniport->Release();
    if (port != nullptr) port->Release();
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    return PcAddAdapterDevice(driver, pdo, &StartDevice, 4, PORT_CLASS_DEVICE_EXTENSION_SIZE);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return PcInitializeAdapterDriver(driver, registryPath, &AddDevice);
}

}  // namespace

NTSTATUS TopologyTest::Start(std::vector<fakes::FakeNode> table) {
    machine_.Get<StartPlan>().table = std::move(table);
    io::DeviceIdentity identity;
    identity.hardwareIds = {u"ROOT\\TOPOAUDIO"};
    identity.deviceId = u"ROOT\\TOPOAUDIO";
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    pdo_ = pnp.CreateRootDevice(identity);
    EXPECT_EQ(pnp.LoadDriver(u"topoaudio", &DriverEntry, &driver_), STATUS_SUCCESS);
    return pnp.StartDevice(pdo_, driver_);
}

fakes::FakeHal* TopologyTest::Hal() { return machine_.Get<StartPlan>().hal; }

void TopologyTest::Open() {
    const std::vector<std::u16string> links = client_.ListFilters(KSCATEGORY_DriverEnumeration);
    ASSERT_EQ(links.size(), 1u);
    ASSERT_TRUE(links[0].ends_with(u"\\GlobalTopo"));
    ASSERT_EQ(client_.OpenFilter(links[0], &filter_), STATUS_SUCCESS);
}

NTSTATUS TopologyTest::PinProperty(const GUID& set, ULONG id, ULONG verb, ULONG pin, void* value, ULONG valueBytes,
                                   ULONG* returned) {
    KSP_PIN request{};
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = verb;
    request.PinId = pin;
    return client_.Property(filter_, &request, sizeof(request), value, valueBytes, returned);
}

TopologyTest::~TopologyTest() {
    if (filter_ != nullptr) client_.Close(filter_);
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    if (pdo_ != nullptr && pnp.StateOf(pdo_) != io::DeviceState::Removed) pnp.SurpriseRemove(pdo_);
    // The driver's code made the HAL: the test's reference goes before the
    // driver unloads, which finds whatever it left.
    StartPlan& plan = machine_.Get<StartPlan>();
    if (plan.hal != nullptr) plan.hal->Release();
    plan.hal = nullptr;
    if (driver_ != nullptr) pnp.UnloadDriver(driver_);
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
}

}  // namespace topology_test
