// Port class's registry key object, standing in for platform/portcls until
// that layer offers PcNewRegistryKey: a key object over a Zw* key handle.
#include <atomic>

#include "driver/adapter/port_class.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"
#include "tests/driver/adapter/bases/driver_key_machine.h"

namespace {

// Wraps one open key handle and owns it until the last reference goes. The count starts at 1,
// which belongs to the caller who receives the new object, so no extra AddRef is needed.
class StandInRegistryKey final : public IRegistryKey {
public:
    explicit StandInRegistryKey(HANDLE handle) : handle_(handle) {
        ++kernel::CurrentMachine().Get<registry_test::DriverKeys>().liveKeyObjects;
    }
    // Looks up the current machine again, so the last Release has to happen while that machine is
    // still entered.
    ~StandInRegistryKey() override {
        ZwClose(handle_);
        --kernel::CurrentMachine().Get<registry_test::DriverKeys>().liveKeyObjects;
    }
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override {
        if (object == nullptr) return STATUS_INVALID_PARAMETER;
        // An unknown interface clears the output before failing, and a known one adds a reference
        // for the caller.
        if (iid != IID_IUnknown && iid != IID_IRegistryKey) {
            *object = nullptr;
            return STATUS_INVALID_PARAMETER;
        }
        *object = static_cast<IRegistryKey*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The new count is kept in a local, because the object and its member are gone after the
        // delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    NTSTATUS QueryValueKey(PUNICODE_STRING name, INT informationClass, PVOID information, ULONG length,
                           PULONG resultLength) override {
        return ZwQueryValueKey(handle_, name, static_cast<KEY_VALUE_INFORMATION_CLASS>(informationClass), information,
                               length, resultLength);
    }
    NTSTATUS SetValueKey(PUNICODE_STRING name, ULONG type, PVOID data, ULONG size) override {
        return ZwSetValueKey(handle_, name, 0, type, data, size);
    }
    NTSTATUS NewSubKey(IRegistryKey** subkey, PUNKNOWN, ACCESS_MASK access, PUNICODE_STRING name, ULONG options,
                       PULONG disposition) override {
        OBJECT_ATTRIBUTES attributes;
        // The object's own handle is the root, so the name is taken relative to this key. On
        // failure the subkey pointer is left unwritten.
        InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, handle_, nullptr);
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwCreateKey(&handle, access, &attributes, 0, nullptr, options, disposition);
        if (!NT_SUCCESS(status)) return status;
        *subkey = new StandInRegistryKey(handle);
        return status;
    }

private:
    HANDLE handle_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

NTSTATUS PcNewRegistryKey(PREGISTRYKEY* outRegistryKey, PUNKNOWN, ULONG registryKeyType, ACCESS_MASK desiredAccess,
                          PVOID deviceObject, PVOID, POBJECT_ATTRIBUTES, ULONG, PULONG) {
    constexpr ULONG kDriverRegistryKey = 2;
    // The key type is tested first, so another type gives STATUS_NOT_IMPLEMENTED even when the
    // output pointer is null.
    if (registryKeyType != kDriverRegistryKey) return STATUS_NOT_IMPLEMENTED;
    auto& keys = kernel::CurrentMachine().Get<registry_test::DriverKeys>();
    const auto found = keys.paths.find(deviceObject);
    if (outRegistryKey == nullptr || found == keys.paths.end()) return STATUS_INVALID_PARAMETER;
    UNICODE_STRING path;
    // The string structure points into the path stored in the map without copying it, so that
    // entry must stay in place until ZwOpenKey returns.
    RtlInitUnicodeString(&path, found->second.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE handle = nullptr;
    // Opens the key and does not create it, so a driver key that is absent comes back as a failure
    // with the output unwritten.
    const NTSTATUS status = ZwOpenKey(&handle, desiredAccess, &attributes);
    if (!NT_SUCCESS(status)) return status;
    *outRegistryKey = new StandInRegistryKey(handle);
    return STATUS_SUCCESS;
}
