// Stored settings are outside input: whatever type and length a value has in
// the registry, a read copies it only when it fits the caller's buffer, and
// never writes past that buffer or changes it on failure.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/adapter/registry_settings.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"
#include "tests/driver/adapter/bases/adapter_device.h"

namespace {

struct FuzzMachine {
    FuzzMachine() {
        if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter))) __builtin_trap();
        // The value's home exists from the start; each input rewrites the value.
        std::vector<UCHAR> none(4);
        RegistrySettings::ReadWriteBinary(adapter.device, kRegistryWrite, none.data(), 4, u"Value");
        settingsPath = adapter_test::DriverKeyPath(adapter, u"Settings");
    }
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    adapter_test::AdapterDevice adapter;
    std::u16string settingsPath;
};

// False when the registry refused the value (the read is then not tried).
bool StoreValue(const std::u16string& keyPath, ULONG type, const uint8_t* data, size_t size) {
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, keyPath.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes))) __builtin_trap();
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Value");
    const NTSTATUS status = ZwSetValueKey(key, &name, 0, type, const_cast<uint8_t*>(data), static_cast<ULONG>(size));
    ZwClose(key);
    return NT_SUCCESS(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzMachine* fuzz = new FuzzMachine;  // one machine for the whole run
    if (size < 2) return 0;
    const ULONG storedType = data[0] % 12;
    const ULONG callerSize = data[1] % 40;
    if (!StoreValue(fuzz->settingsPath, storedType, data + 2, size - 2)) return 0;

    // Exactly the caller's size, so AddressSanitizer sees any write past it.
    auto buffer = std::make_unique<UCHAR[]>(callerSize);
    std::memset(buffer.get(), 0xAA, callerSize);
    const NTSTATUS status =
        RegistrySettings::ReadWrite(fuzz->adapter.device, kRegistryRead, nullptr, u"Value", REG_BINARY, buffer.get(),
                                    callerSize);
    const size_t stored = size - 2;
    if (NT_SUCCESS(status)) {
        if (stored > callerSize || std::memcmp(buffer.get(), data + 2, stored) != 0) __builtin_trap();
        for (size_t i = stored; i < callerSize; ++i)
            if (buffer[i] != 0xAA) __builtin_trap();
    } else {
        if (stored <= callerSize) __builtin_trap();
        for (size_t i = 0; i < callerSize; ++i)
            if (buffer[i] != 0xAA) __builtin_trap();
    }
    return 0;
}
