#pragma once
// The PnP manager as a machine service: it loads drivers, builds device
// stacks on physical device objects and drives them through start, surprise
// removal and removal with the IRPs Windows sends, in Windows' order.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"

namespace kernel {
class RegistryKey;
}

namespace io {

// What the bus reports about a device and what installation gave it.
struct DeviceIdentity {
    std::u16string enumerator = u"ROOT";             // "USB", "ROOT"
    std::vector<std::u16string> hardwareIds;         // most specific first, e.g. USB\VID_1234&PID_5678&REV_0100
    std::u16string deviceId;                         // e.g. USB\VID_1234&PID_5678
    std::u16string instanceId = u"0000";             // e.g. 5&1a2b3c4d&0&1
    std::u16string description;
    std::u16string manufacturer;
    std::u16string classGuid = u"{4d36e96c-e325-11ce-bfc1-08002be10318}";  // MEDIA
};

enum class DeviceState { Added, Started, SurpriseRemoved, Removed };

// The state changes a bus driver acknowledges for its child device without
// keeping state of its own (start, stop and remove with their queries and
// cancels, surprise removal). Every bus of the machine answers them alike.
bool IsAcknowledgedStateChange(UCHAR minorFunction);

class PnpManager {
public:
    explicit PnpManager(kernel::Machine& machine);
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Creates the driver object and runs DriverEntry at PASSIVE_LEVEL. On
    // failure the driver object is gone and *driver is null.
    NTSTATUS LoadDriver(const std::u16string& serviceName, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver);
    // Calls DriverUnload (when set) and frees the driver object; every device
    // of the driver must be gone. A pool block the driver's code allocated
    // (its entry, AddDevice, dispatch and completion routines, and the DPCs,
    // work items and threads it set up) and never freed stops the machine
    // loudly, unless the test said it leaks that tag (PoolLedger).
    void UnloadDriver(PDRIVER_OBJECT driver);

    // A physical device object of the PnP manager's own root bus.
    PDEVICE_OBJECT CreateRootDevice(const DeviceIdentity& identity);
    // A physical device object made by another bus driver (the USB hub).
    void RegisterPhysicalDevice(PDEVICE_OBJECT pdo, const DeviceIdentity& identity);

    // AddDevice, then IRP_MN_START_DEVICE with an empty resource list, then
    // the queries that follow a start. A failed start removes the stack.
    NTSTATUS StartDevice(PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver);
    // The device vanished: IRP_MN_SURPRISE_REMOVAL and interfaces off at
    // once; IRP_MN_REMOVE_DEVICE once no file is open on the device (at once
    // when none is, else when the last one closes), as Windows does. A root
    // device's PDO is deleted afterwards. A second call does nothing.
    void SurpriseRemove(PDEVICE_OBJECT pdo);
    // The I/O manager's word that the last file opened on `device` closed.
    void LastFileClosed(PDEVICE_OBJECT device);
    // Another bus's PDO whose device is gone: it is deleted once its stack
    // has had IRP_MN_REMOVE_DEVICE (at once when it has), as the bus driver
    // may not delete a PDO with a stack still on it.
    void DeleteAfterRemoval(PDEVICE_OBJECT pdo);
    // Orderly removal: IRP_MN_QUERY_REMOVE_DEVICE (a refusal is answered by
    // IRP_MN_CANCEL_REMOVE_DEVICE and returned), then IRP_MN_REMOVE_DEVICE.
    // A file still open on the device vetoes it: STATUS_DEVICE_BUSY, after
    // the cancel, as Windows refuses it while handles are open.
    NTSTATUS RemoveDevice(PDEVICE_OBJECT pdo);

    DeviceState StateOf(PDEVICE_OBJECT pdo) const;
    // The physical device objects whose stacks are started, in start order.
    std::vector<PDEVICE_OBJECT> StartedDevices() const;
    // Null when `pdo` is no physical device object the manager knows.
    const DeviceIdentity* IdentityOf(PDEVICE_OBJECT pdo) const;
    // The driver key's name under the class key, e.g. {4d36e96c-...}\0000.
    std::u16string DriverKeyNameOf(PDEVICE_OBJECT pdo) const;
    // USB\VID_1234&PID_5678\5&1a2b3c4d&0&1
    std::u16string InstancePathOf(PDEVICE_OBJECT pdo) const;
    // A device's registry keys stay the same for its node's life, so the one
    // IoOpenDeviceRegistryKey found for a kind of key (`slot`, below
    // kDeviceKeySlots) is kept with the node, with the registry tree's
    // generation when it was found (kernel::RegistryTree::Generation). Null
    // when none is kept for that generation, or `pdo` has no node.
    static constexpr size_t kDeviceKeySlots = 4;
    std::shared_ptr<kernel::RegistryKey> KeptDeviceKey(PDEVICE_OBJECT pdo, size_t slot, uint64_t generation) const;
    void KeepDeviceKey(PDEVICE_OBJECT pdo, size_t slot, uint64_t generation, std::shared_ptr<kernel::RegistryKey> key);
    // The device nodes kept: one for each device standing, and one for each
    // instance whose device is gone (for its driver key). A device plugged
    // again on its instance takes its gone device's node over.
    size_t NodeCount() const;
    // Runs on a removing thread right after the removal marked its node
    // removed: from the mark on, a plug of the same instance on another
    // thread may replace the node. A test holds the removal there while
    // another thread plugs. Null removes it.
    void SetRemovedPoint(std::function<void()> point);

private:
    struct Node;
    enum class PdoOwner { RootBus, OtherBus };
    void AddNode(PDEVICE_OBJECT pdo, const DeviceIdentity& identity, PdoOwner owner);
    Node* Find(PDEVICE_OBJECT pdo) const;
    Node* FindLocked(PDEVICE_OBJECT pdo) const;
    // Under lock_: whether `node` is of a removed device whose PDO is
    // deleted, or is the PDO `next` registered again, so that a new node on
    // its instance replaces it.
    static bool IsOverLocked(const Node& node, PDEVICE_OBJECT next);
    NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minor, void (*prepare)(PIO_STACK_LOCATION, PVOID), PVOID context,
                     ULONG_PTR* information);
    void FinishRemoval(Node& node);

    kernel::Machine& machine_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Node>> nodes_;
    PDRIVER_OBJECT rootBus_ = nullptr;
    uint64_t starts_ = 0;  // under lock_
    std::function<void()> removedPoint_;  // under lock_
};

}  // namespace io
