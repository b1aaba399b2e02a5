#include "platform/io/device_object.h"

#include <cstring>
#include <map>
#include <mutex>


#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"

namespace io {
namespace {

// What Windows keeps in its private device-object extension.
struct DeviceExtras {
    PDEVICE_OBJECT attachedTo = nullptr;
    bool deletePending = false;
    std::u16string name;
    void (*gone)(PVOID) = nullptr;  // CallWhenDeviceGoes
    PVOID goneContext = nullptr;
};

struct DriverExtras {
    std::u16string driverName;
    std::u16string serviceName;
    std::u16string registryPath;
    UNICODE_STRING registryPathString{};
};

struct DriverBlock {
    DRIVER_OBJECT driver;
    DRIVER_EXTENSION extension;
    DriverExtras* extras;
};

// Device names of one machine; a second device of the same name is refused.
struct DeviceNames {
    std::mutex lock;
    std::map<std::u16string, PDEVICE_OBJECT> byName;
};

DeviceExtras& ExtrasOf(PDEVICE_OBJECT device) { return *static_cast<DeviceExtras*>(device->DeviceObjectExtension); }

UNICODE_STRING ViewOf(std::u16string& text) {
    const auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    return UNICODE_STRING{bytes, bytes, text.data()};
}

NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp);

void DestroyDriver(PVOID body) {
    auto* block = static_cast<DriverBlock*>(body);
    delete block->extras;
}

void DestroyDevice(PVOID body) {
    auto* device = static_cast<PDEVICE_OBJECT>(body);
    if (ExtrasOf(device).gone != nullptr) ExtrasOf(device).gone(ExtrasOf(device).goneContext);
    delete &ExtrasOf(device);
    if (device->DeviceExtension != nullptr) ::operator delete(device->DeviceExtension, std::align_val_t{16});
}

void UnlinkFromDriver(PDEVICE_OBJECT device) {
    PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject;
    while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
    if (*link == device) *link = device->NextDevice;
    device->NextDevice = nullptr;
}

}  // namespace

PDRIVER_OBJECT CreateDriverObject(const std::u16string& serviceName) {
    auto* block = static_cast<DriverBlock*>(CreateObject(ObjectKind::Driver, sizeof(DriverBlock), &DestroyDriver));
    block->extras = new DriverExtras{u"\\Driver\\" + serviceName, serviceName,
                                     u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName};
    DriverExtras& extras = *block->extras;
    extras.registryPathString = ViewOf(extras.registryPath);
    PDRIVER_OBJECT driver = &block->driver;
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = &block->extension;
    driver->DriverExtension->DriverObject = driver;
    driver->DriverExtension->ServiceKeyName = ViewOf(extras.serviceName);
    driver->DriverName = ViewOf(extras.driverName);
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = &InvalidDeviceRequest;
    return driver;
}

PUNICODE_STRING DriverRegistryPath(PDRIVER_OBJECT driver) {
    return &reinterpret_cast<DriverBlock*>(driver)->extras->registryPathString;
}

PDEVICE_OBJECT LowerDeviceOf(PDEVICE_OBJECT device) { return ExtrasOf(device).attachedTo; }
bool IsDeletePending(PDEVICE_OBJECT device) { return ExtrasOf(device).deletePending; }

void CallWhenDeviceGoes(PDEVICE_OBJECT device, void (*gone)(PVOID context), PVOID context) {
    ExtrasOf(device).gone = gone;
    ExtrasOf(device).goneContext = context;
}

PDEVICE_OBJECT PhysicalDeviceOf(PDEVICE_OBJECT device) {
    while (LowerDeviceOf(device) != nullptr) device = LowerDeviceOf(device);
    return device;
}

namespace {
// What a major function nobody installed answers.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}
}  // namespace
}  // namespace io

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
    PAGED_CODE();
    if (DriverObject == nullptr || DeviceObject == nullptr) return STATUS_INVALID_PARAMETER;
    *DeviceObject = nullptr;
    std::u16string name;
    if (DeviceName != nullptr && DeviceName->Buffer != nullptr)
        name.assign(DeviceName->Buffer, DeviceName->Length / sizeof(WCHAR));
    auto& names = kernel::CurrentMachine().Get<io::DeviceNames>();
    std::lock_guard guard(names.lock);
    if (!name.empty() && names.byName.count(name) != 0) return STATUS_OBJECT_NAME_COLLISION;

    auto* device = static_cast<PDEVICE_OBJECT>(
        io::CreateObject(io::ObjectKind::Device, sizeof(DEVICE_OBJECT), &io::DestroyDevice));
    device->Type = IO_TYPE_DEVICE;
    device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    device->DriverObject = DriverObject;
    device->DeviceType = DeviceType;
    device->Characteristics = DeviceCharacteristics;
    device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
    device->StackSize = 1;
    device->DeviceObjectExtension = new io::DeviceExtras{.name = name};
    if (DeviceExtensionSize != 0) {
        device->DeviceExtension = ::operator new(DeviceExtensionSize, std::align_val_t{16});
        std::memset(device->DeviceExtension, 0, DeviceExtensionSize);
    }
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
    if (!name.empty()) names.byName.emplace(name, device);
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    io::DeviceExtras& extras = io::ExtrasOf(DeviceObject);
    if (extras.deletePending) kernel::Fail("IoDeleteDevice called twice for one device");
    if (DeviceObject->AttachedDevice != nullptr) kernel::Fail("IoDeleteDevice of a device with one attached above");
    extras.deletePending = true;
    if (!extras.name.empty()) {
        auto& names = kernel::CurrentMachine().Get<io::DeviceNames>();
        std::lock_guard guard(names.lock);
        names.byName.erase(extras.name);
    }
    io::UnlinkFromDriver(DeviceObject);
    ObDereferenceObject(DeviceObject);
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject) {
    while (DeviceObject->AttachedDevice != nullptr) DeviceObject = DeviceObject->AttachedDevice;
    return DeviceObject;
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(DeviceObject);
    ObReferenceObject(top);
    return top;
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
    PAGED_CODE();
    PDEVICE_OBJECT top = IoGetAttachedDevice(TargetDevice);
    if (io::IsDeletePending(top)) return nullptr;
    top->AttachedDevice = SourceDevice;
    io::ExtrasOf(SourceDevice).attachedTo = top;
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    SourceDevice->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
    PDEVICE_OBJECT above = TargetDevice->AttachedDevice;
    if (above == nullptr) kernel::Fail("IoDetachDevice of a device with nothing attached");
    io::ExtrasOf(above).attachedTo = nullptr;
    TargetDevice->AttachedDevice = nullptr;
}
