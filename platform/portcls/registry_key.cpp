// Port class's registry key objects over the kernel's Zw* registry calls.
#include "platform/io/device_registry.h"
#include "platform/kernel/irql.h"
#include "platform/portcls/adapter_device.h"
#include "platform/portcls/unknown_base.h"

namespace portcls {
namespace {

// Wraps one open registry handle in a reference-counted object whose calls pass straight to the
// kernel and return its status unchanged. PcNewRegistryKey opens the first key, and NewSubKey
// opens further ones relative to a key already held. Each object starts with one reference, which
// belongs to whoever asked for it, and the last Release deletes the object and so closes its
// handle. A subkey has a handle of its own, so its parent may be released first.
class RegistryKey final : public UnknownBase, public IRegistryKey {
public:
    // Takes ownership of the handle, so the code that opened it must not close it as well.
    explicit RegistryKey(HANDLE key) : key_(key) {}
    ~RegistryKey() override { ZwClose(key_); }
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object, {{&IID_IUnknown, this}, {&IID_IRegistryKey, this}});
    }
    NTSTATUS QueryKey(KEY_INFORMATION_CLASS type, PVOID information, ULONG length, PULONG result) override {
        return ZwQueryKey(key_, type, information, length, result);
    }
    NTSTATUS EnumerateKey(ULONG, KEY_INFORMATION_CLASS, PVOID, ULONG, PULONG) override {
        return STATUS_NOT_IMPLEMENTED;  // no caller enumerates subkeys
    }
    NTSTATUS QueryValueKey(PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS type, PVOID information, ULONG length,
                           PULONG result) override {
        return ZwQueryValueKey(key_, name, type, information, length, result);
    }
    NTSTATUS EnumerateValueKey(ULONG index, KEY_VALUE_INFORMATION_CLASS type, PVOID information, ULONG length,
                               PULONG result) override {
        return ZwEnumerateValueKey(key_, index, type, information, length, result);
    }
    NTSTATUS SetValueKey(PUNICODE_STRING name, ULONG type, PVOID data, ULONG size) override {
        return ZwSetValueKey(key_, name, 0, type, data, size);
    }
    NTSTATUS QueryRegistryValues(PVOID, PVOID) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS NewSubKey(IRegistryKey** subKey, PUNKNOWN outer, ACCESS_MASK access, PUNICODE_STRING name,
                       ULONG createOptions, PULONG disposition) override {
        PAGED_CODE();
        if (subKey == nullptr || outer != nullptr) return STATUS_INVALID_PARAMETER;
        OBJECT_ATTRIBUTES attributes;
        // With key_ as the root directory, the name is resolved relative to this key.
        // OBJ_KERNEL_HANDLE keeps the handle out of the calling process's handle table.
        InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, key_, nullptr);
        HANDLE key = nullptr;
        // Opens the key if it already exists and creates it otherwise; a non-null disposition
        // receives which of the two happened.
        const NTSTATUS status = ZwCreateKey(&key, access, &attributes, 0, nullptr, createOptions, disposition);
        *subKey = NT_SUCCESS(status) ? new RegistryKey(key) : nullptr;
        return status;
    }
    NTSTATUS DeleteKey() override { return STATUS_NOT_IMPLEMENTED; }  // no caller deletes keys

private:
    HANDLE key_;
};

}  // namespace
}  // namespace portcls

NTSTATUS PcNewRegistryKey(PREGISTRYKEY* OutRegistryKey, PUNKNOWN OuterUnknown, ULONG RegistryKeyType,
                          ACCESS_MASK DesiredAccess, PVOID DeviceObject, PVOID SubDevice,
                          POBJECT_ATTRIBUTES ObjectAttributes, ULONG CreateOptions, PULONG Disposition) {
    PAGED_CODE();
    (void)SubDevice;
    // Aggregation is refused. Past this check the out pointer is cleared, so every later failure
    // leaves the caller with null.
    if (OutRegistryKey == nullptr || OuterUnknown != nullptr) return STATUS_INVALID_PARAMETER;
    *OutRegistryKey = nullptr;
    HANDLE key = nullptr;
    NTSTATUS status;
    // A general key is located by the caller's object attributes alone; the other types are found
    // through the device object.
    if (RegistryKeyType == GeneralRegistryKey) {
        if (ObjectAttributes == nullptr) return STATUS_INVALID_PARAMETER;
        status = ZwCreateKey(&key, DesiredAccess, ObjectAttributes, 0, nullptr, CreateOptions, Disposition);
    } else {
        portcls::AdapterDevice* adapter = portcls::AdapterOf(static_cast<PDEVICE_OBJECT>(DeviceObject));
        if (adapter == nullptr) return STATUS_INVALID_PARAMETER;
        ULONG keyType = 0;
        switch (RegistryKeyType) {
        case DeviceRegistryKey: keyType = PLUGPLAY_REGKEY_DEVICE; break;
        case DriverRegistryKey: keyType = PLUGPLAY_REGKEY_DRIVER; break;
        // The two flags together select the device's key within the current hardware profile.
        case HwProfileRegistryKey: keyType = PLUGPLAY_REGKEY_DEVICE | PLUGPLAY_REGKEY_CURRENT_HWPROFILE; break;
        default: return STATUS_NOT_IMPLEMENTED;  // device-interface keys are not used here
        }
        // Plug and Play keys hang off the physical device object, hence the adapter's pdo. This
        // path leaves Disposition unwritten and ignores CreateOptions.
        status = IoOpenDeviceRegistryKey(adapter->pdo, keyType, DesiredAccess, &key);
    }
    if (NT_SUCCESS(status)) *OutRegistryKey = new portcls::RegistryKey(key);
    return status;
}
