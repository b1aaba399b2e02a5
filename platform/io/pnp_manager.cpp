#include "platform/io/pnp_manager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/base/text_conversion.h"
#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/device_registry.h"
#include "platform/io/irp.h"
#include "platform/kernel/interlocked.h"
#include "platform/io/irp_wait.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/owned_objects.h"
#include "platform/kernel/pool.h"

namespace io {

struct PnpManager::Node {
    PDEVICE_OBJECT pdo;
    DeviceIdentity identity;
    ULONG driverKeyIndex;
    bool ownsPdo;
    DeviceState state = DeviceState::Added;
    // Under lock_: the removal is sent once, whichever of the surprise
    // removal and the last file's close gets there first.
    bool removalClaimed = false;
    bool deleteAfterRemoval = false;  // another bus handed the PDO's deletion over
    bool pdoDeleted = false;          // under lock_: the manager deleted the PDO after its removal
    uint64_t startOrder = 0;          // under lock_: when it was last started
    // Under lock_: the registry keys found for the device, each with the
    // tree's generation when it was found.
    struct KeptKey {
        uint64_t generation = 0;
        std::shared_ptr<kernel::RegistryKey> key;
    };
    KeptKey keptKeys[kDeviceKeySlots];
};

constexpr UCHAR kAcknowledgedStateChanges[] = {
    IRP_MN_START_DEVICE,     IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_REMOVE_DEVICE,      IRP_MN_CANCEL_REMOVE_DEVICE,
    IRP_MN_STOP_DEVICE,      IRP_MN_QUERY_STOP_DEVICE,   IRP_MN_CANCEL_STOP_DEVICE, IRP_MN_SURPRISE_REMOVAL,
};

bool IsAcknowledgedStateChange(UCHAR minorFunction) {
    return std::find(std::begin(kAcknowledgedStateChanges), std::end(kAcknowledgedStateChanges), minorFunction) !=
           std::end(kAcknowledgedStateChanges);
}

namespace {

// The root bus answers what a bus driver must for its children and leaves
// every other request as it found it.
NTSTATUS RootBusDispatch(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (stack->MajorFunction == IRP_MJ_PNP) {
        if (IsAcknowledgedStateChange(stack->MinorFunction) || stack->MinorFunction == IRP_MN_QUERY_CAPABILITIES)
            status = STATUS_SUCCESS;
    } else if (stack->MajorFunction == IRP_MJ_POWER) {
        status = STATUS_SUCCESS;
    } else {
        status = STATUS_INVALID_DEVICE_REQUEST;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

PnpManager::PnpManager(kernel::Machine& machine) : machine_(machine) {
    kernel::MachineScope scope(machine_);
    rootBus_ = CreateDriverObject(u"PnpManager");
    for (PDRIVER_DISPATCH& dispatch : rootBus_->MajorFunction) dispatch = &RootBusDispatch;
}

PnpManager::~PnpManager() {
    kernel::MachineScope scope(machine_);
    // A stack still standing when the machine goes is left as it is: its
    // driver never saw a removal to take its devices down.
    for (const std::unique_ptr<Node>& node : nodes_)
        if (node->ownsPdo && node->state != DeviceState::Removed && node->pdo->AttachedDevice == nullptr)
            IoDeleteDevice(node->pdo);
    ObDereferenceObject(rootBus_);
}

NTSTATUS PnpManager::LoadDriver(const std::u16string& serviceName, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver) {
    PAGED_CODE();
    PDRIVER_OBJECT made = CreateDriverObject(serviceName);
    made->DriverInit = entry;
    NTSTATUS status;
    {
        kernel::PoolOwnerScope owner(made);
        status = entry(made, DriverRegistryPath(made));
    }
    // From here on a low-resources machine fails some of what it allocates.
    if (NT_SUCCESS(status)) kernel::CurrentMachine().Get<kernel::LowResources>().DriverStarted(made);
    if (!NT_SUCCESS(status)) {
        if (made->DeviceObject != nullptr) kernel::Fail("DriverEntry failed but left device objects behind");
        ObDereferenceObject(made);
        made = nullptr;
    }
    *driver = made;
    return status;
}

void PnpManager::UnloadDriver(PDRIVER_OBJECT driver) {
    PAGED_CODE();
    if (driver->DeviceObject != nullptr) kernel::Fail("driver unloaded while it still has device objects");
    if (driver->DriverUnload != nullptr) {
        kernel::PoolOwnerScope owner(driver);
        driver->DriverUnload(driver);
    }
    // Every device is gone and the unload routine has returned: whatever the
    // driver still holds in pool, it leaked.
    const std::string name = base::Utf16ToUtf8(std::u16string_view(driver->DriverName.Buffer,
                                                               driver->DriverName.Length / sizeof(WCHAR)));
    kernel::CurrentMachine().Get<kernel::PoolLedger>().CheckUnloaded(driver, name.c_str());
    kernel::CurrentMachine().Get<kernel::OwnedObjectLedger>().CheckUnloaded(driver, name.c_str());
    kernel::CurrentMachine().Get<kernel::LowResources>().DriverUnloaded(driver);
    ObDereferenceObject(driver);
}

PDEVICE_OBJECT PnpManager::CreateRootDevice(const DeviceIdentity& identity) {
    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(rootBus_, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, FILE_AUTOGENERATED_DEVICE_NAME,
                                   FALSE, &pdo)))
        kernel::Fail("the root bus could not create a device");
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    AddNode(pdo, identity, PdoOwner::RootBus);
    return pdo;
}

void PnpManager::RegisterPhysicalDevice(PDEVICE_OBJECT pdo, const DeviceIdentity& identity) {
    AddNode(pdo, identity, PdoOwner::OtherBus);
}

void PnpManager::AddNode(PDEVICE_OBJECT pdo, const DeviceIdentity& identity, PdoOwner owner) {
    {
        std::lock_guard guard(lock_);
        DeviceIdentity kept = identity;
        if (kept.deviceId.empty() && !kept.hardwareIds.empty()) kept.deviceId = kept.hardwareIds.front();
        // A device instance seen before (a headset plugged again into the
        // same port) finds its driver key, and its settings, again.
        ULONG index = 0;
        const std::u16string instance = kept.deviceId + u"\\" + kept.instanceId;
        auto sameInstance = [&](const Node& node) {
            return node.identity.classGuid == kept.classGuid &&
                   node.identity.deviceId + u"\\" + node.identity.instanceId == instance;
        };
        for (const std::unique_ptr<Node>& node : nodes_) {
            if (node->identity.classGuid != kept.classGuid) continue;
            if (sameInstance(*node)) {
                index = node->driverKeyIndex;
                break;
            }
            index = std::max(index, node->driverKeyIndex + 1);
        }
        // The instance's node stands for its latest device: a machine that
        // sees one headset plugged in and out all day keeps one node for it,
        // not one for every time.
        auto over = std::find_if(nodes_.begin(), nodes_.end(), [&](const std::unique_ptr<Node>& node) {
            return sameInstance(*node) && IsOverLocked(*node, pdo);
        });
        if (over != nodes_.end()) nodes_.erase(over);
        nodes_.push_back(std::make_unique<Node>(Node{pdo, kept, index, owner == PdoOwner::RootBus}));
    }
    InstallDeviceKeys(pdo);
}

bool PnpManager::IsOverLocked(const Node& node, PDEVICE_OBJECT next) {
    return node.state == DeviceState::Removed && (node.pdoDeleted || node.pdo == next);
}

void PnpManager::SetRemovedPoint(std::function<void()> point) {
    std::lock_guard guard(lock_);
    removedPoint_ = std::move(point);
}

size_t PnpManager::NodeCount() const {
    std::lock_guard guard(lock_);
    return nodes_.size();
}

PnpManager::Node* PnpManager::Find(PDEVICE_OBJECT pdo) const {
    std::lock_guard guard(lock_);
    return FindLocked(pdo);
}

PnpManager::Node* PnpManager::FindLocked(PDEVICE_OBJECT pdo) const {
    // Nodes outlive their PDOs (a device plugged again finds its driver key),
    // so a new PDO may sit at a deleted one's address: the newest node with
    // that address is the live device's.
    for (auto node = nodes_.rbegin(); node != nodes_.rend(); ++node)
        if ((*node)->pdo == pdo) return node->get();
    return nullptr;
}

DeviceState PnpManager::StateOf(PDEVICE_OBJECT pdo) const {
    Node* node = Find(pdo);
    if (node == nullptr) kernel::Fail("StateOf: not a physical device object of this machine");
    return node->state;
}

std::vector<PDEVICE_OBJECT> PnpManager::StartedDevices() const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<uint64_t, PDEVICE_OBJECT>> started;
    for (const std::unique_ptr<Node>& node : nodes_)
        if (node->state == DeviceState::Started) started.emplace_back(node->startOrder, node->pdo);
    std::sort(started.begin(), started.end());
    std::vector<PDEVICE_OBJECT> devices;
    for (const auto& [order, pdo] : started) devices.push_back(pdo);
    return devices;
}

const DeviceIdentity* PnpManager::IdentityOf(PDEVICE_OBJECT pdo) const {
    Node* node = Find(pdo);
    return node == nullptr ? nullptr : &node->identity;
}

std::u16string PnpManager::DriverKeyNameOf(PDEVICE_OBJECT pdo) const {
    Node* node = Find(pdo);
    if (node == nullptr) return {};
    char16_t index[5] = {};
    for (int i = 3, value = static_cast<int>(node->driverKeyIndex); i >= 0; --i, value /= 10)
        index[i] = static_cast<char16_t>(u'0' + value % 10);
    return node->identity.classGuid + u"\\" + index;
}

std::u16string PnpManager::InstancePathOf(PDEVICE_OBJECT pdo) const {
    Node* node = Find(pdo);
    if (node == nullptr) return {};
    return node->identity.deviceId + u"\\" + node->identity.instanceId;
}

std::shared_ptr<kernel::RegistryKey> PnpManager::KeptDeviceKey(PDEVICE_OBJECT pdo, size_t slot,
                                                               uint64_t generation) const {
    std::lock_guard guard(lock_);
    const Node* node = FindLocked(pdo);
    if (node == nullptr || slot >= kDeviceKeySlots || node->keptKeys[slot].generation != generation) return nullptr;
    return node->keptKeys[slot].key;
}

void PnpManager::KeepDeviceKey(PDEVICE_OBJECT pdo, size_t slot, uint64_t generation,
                               std::shared_ptr<kernel::RegistryKey> key) {
    std::lock_guard guard(lock_);
    Node* node = FindLocked(pdo);
    if (node == nullptr || slot >= kDeviceKeySlots) return;
    node->keptKeys[slot] = {generation, std::move(key)};
}

NTSTATUS PnpManager::SendPnp(PDEVICE_OBJECT pdo, UCHAR minor, void (*prepare)(PIO_STACK_LOCATION, PVOID),
                             PVOID context, ULONG_PTR* information) {
    PIRP irp = AllocateManagerIrp(pdo, IRP_MJ_PNP, minor, STATUS_NOT_SUPPORTED);
    if (prepare != nullptr) prepare(IoGetNextIrpStackLocation(irp), context);
    const IO_STATUS_BLOCK result = SendAndWait(pdo, irp);
    IoFreeIrp(irp);
    if (information != nullptr) *information = result.Information;
    return result.Status;
}

NTSTATUS PnpManager::StartDevice(PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver) {
    PAGED_CODE();
    Node* node = Find(pdo);
    if (node == nullptr) kernel::Fail("StartDevice: not a physical device object of this machine");
    if (driver->DriverExtension->AddDevice == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    NTSTATUS status;
    {
        kernel::PoolOwnerScope owner(driver);
        status = driver->DriverExtension->AddDevice(driver, pdo);
    }
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
    if ((top->Flags & DO_DEVICE_INITIALIZING) != 0)
        kernel::Fail("AddDevice left DO_DEVICE_INITIALIZING set on the device it attached");

    CM_RESOURCE_LIST empty{};
    status = SendPnp(
        pdo, IRP_MN_START_DEVICE,
        [](PIO_STACK_LOCATION stack, PVOID resources) {
            stack->Parameters.StartDevice.AllocatedResources = static_cast<PCM_RESOURCE_LIST>(resources);
            stack->Parameters.StartDevice.AllocatedResourcesTranslated = static_cast<PCM_RESOURCE_LIST>(resources);
        },
        &empty, nullptr);
    if (!NT_SUCCESS(status)) {
        // Windows tears down a stack whose start failed.
        SendPnp(pdo, IRP_MN_REMOVE_DEVICE, nullptr, nullptr, nullptr);
        machine_.Get<DeviceInterfaces>().DisableAllOf(pdo);
        return status;
    }
    {
        // A PDO its bus kept may be started again after a removal.
        std::lock_guard guard(lock_);
        node->state = DeviceState::Started;
        node->removalClaimed = false;
        node->startOrder = ++starts_;
    }

    DEVICE_CAPABILITIES capabilities{};
    SendPnp(
        pdo, IRP_MN_QUERY_CAPABILITIES,
        [](PIO_STACK_LOCATION stack, PVOID caps) {
            auto* c = static_cast<PDEVICE_CAPABILITIES>(caps);
            c->Size = sizeof(DEVICE_CAPABILITIES);
            c->Version = 1;
            c->Address = 0xFFFFFFFF;
            c->UINumber = 0xFFFFFFFF;
            stack->Parameters.DeviceCapabilities.Capabilities = c;
        },
        &capabilities, nullptr);
    SendPnp(pdo, IRP_MN_QUERY_PNP_DEVICE_STATE, nullptr, nullptr, nullptr);
    ULONG_PTR relations = 0;
    const NTSTATUS relationStatus = SendPnp(
        pdo, IRP_MN_QUERY_DEVICE_RELATIONS,
        [](PIO_STACK_LOCATION stack, PVOID) { stack->Parameters.QueryDeviceRelations.Type = BusRelations; }, nullptr,
        &relations);
    if (NT_SUCCESS(relationStatus) && relations != 0) {
        auto* list = reinterpret_cast<PDEVICE_RELATIONS>(relations);
        for (ULONG i = 0; i < list->Count; ++i) ObDereferenceObject(list->Objects[i]);
        ExFreePool(list);
    }
    return STATUS_SUCCESS;
}

void PnpManager::FinishRemoval(Node& node) {
    {
        std::lock_guard guard(lock_);
        if (std::exchange(node.removalClaimed, true)) return;
    }
    SendPnp(node.pdo, IRP_MN_REMOVE_DEVICE, nullptr, nullptr, nullptr);
    // Once removed, with its PDO to be deleted, the node may be replaced by
    // a plug of its instance on another thread at any moment: it is marked
    // in the same step, and nothing of it is touched after.
    const PDEVICE_OBJECT pdo = node.pdo;
    const bool ownsPdo = node.ownsPdo;
    bool deleteHere = false;
    std::function<void()> removedPoint;
    {
        std::lock_guard guard(lock_);
        node.state = DeviceState::Removed;
        deleteHere = ownsPdo || node.deleteAfterRemoval;
        if (deleteHere) node.pdoDeleted = true;
        removedPoint = removedPoint_;
    }
    if (removedPoint) removedPoint();
    if (!deleteHere) return;
    if (ownsPdo) machine_.Get<DeviceInterfaces>().ForgetAllOf(pdo);
    IoDeleteDevice(pdo);
}

void PnpManager::DeleteAfterRemoval(PDEVICE_OBJECT pdo) {
    PAGED_CODE();
    Node* node = Find(pdo);
    if (node == nullptr || node->ownsPdo) kernel::Fail("DeleteAfterRemoval of a PDO the PnP manager does not hand back");
    {
        std::lock_guard guard(lock_);
        if (node->state != DeviceState::Removed) {
            node->deleteAfterRemoval = true;
            return;
        }
        node->pdoDeleted = true;  // the node may go from here on (see FinishRemoval)
    }
    IoDeleteDevice(pdo);
}

void PnpManager::SurpriseRemove(PDEVICE_OBJECT pdo) {
    PAGED_CODE();
    Node* node = Find(pdo);
    if (node == nullptr || node->state == DeviceState::Removed) kernel::Fail("SurpriseRemove of an unknown device");
    if (node->state == DeviceState::SurpriseRemoved) return;  // already gone; its removal waits for its files
    SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL, nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(lock_);
        node->state = DeviceState::SurpriseRemoved;
    }
    machine_.Get<DeviceInterfaces>().DisableAllOf(pdo);
    // Clients still holding files keep the stack until they close them. A
    // last close on another thread may get there first; the removal is sent
    // once either way.
    if (InterlockedCompareExchange(&pdo->ReferenceCount, 0, 0) == 0) FinishRemoval(*node);
}

void PnpManager::LastFileClosed(PDEVICE_OBJECT device) {
    Node* node = Find(device);
    if (node == nullptr) return;
    bool surpriseRemoved = false;
    {
        std::lock_guard guard(lock_);
        surpriseRemoved = node->state == DeviceState::SurpriseRemoved;
    }
    if (surpriseRemoved) FinishRemoval(*node);
}

NTSTATUS PnpManager::RemoveDevice(PDEVICE_OBJECT pdo) {
    PAGED_CODE();
    Node* node = Find(pdo);
    if (node == nullptr || node->state == DeviceState::Removed) kernel::Fail("RemoveDevice of an unknown device");
    NTSTATUS status = SendPnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE, nullptr, nullptr, nullptr);
    // As Windows does, a handle still open on the device vetoes the removal
    // (a create on its way counts as one).
    if (NT_SUCCESS(status) && InterlockedCompareExchange(&pdo->ReferenceCount, 0, 0) != 0) status = STATUS_DEVICE_BUSY;
    if (!NT_SUCCESS(status)) {
        SendPnp(pdo, IRP_MN_CANCEL_REMOVE_DEVICE, nullptr, nullptr, nullptr);
        return status;
    }
    machine_.Get<DeviceInterfaces>().DisableAllOf(pdo);
    FinishRemoval(*node);
    return STATUS_SUCCESS;
}

}  // namespace io
