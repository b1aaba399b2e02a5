#pragma once
// Puts a text value into the current machine's registry as an installer
// would, making every missing key below "\Registry\Machine": for the code
// that sets up a machine and for tests.
#include <string>

#include "platform/kernel/registry_types.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"

namespace kernel {

// `keyPath` is "\Registry\Machine\..."; the text is stored with its
// terminator. False when a key cannot be made or the value not set.
inline bool WriteRegistryText(const std::u16string& keyPath, const std::u16string& valueName,
                              const std::u16string& text, ULONG type = REG_SZ) {
    const size_t root = keyPath.find(u'\\', 1);  // the separator inside "\Registry\Machine"
    if (root == std::u16string::npos) return false;
    HANDLE key = nullptr;
    for (size_t end = keyPath.find(u'\\', root + 1);; end = keyPath.find(u'\\', end + 1)) {
        const std::u16string level = keyPath.substr(0, end);
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, level.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        if (key != nullptr) ZwClose(key);
        key = nullptr;
        if (!NT_SUCCESS(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr))) return false;
        if (end == std::u16string::npos) break;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName.c_str());
    std::u16string data = text;
    const NTSTATUS status =
        ZwSetValueKey(key, &name, 0, type, data.data(), static_cast<ULONG>((data.size() + 1) * sizeof(char16_t)));
    ZwClose(key);
    return NT_SUCCESS(status);
}

}  // namespace kernel
