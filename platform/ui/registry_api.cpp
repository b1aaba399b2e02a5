#include "platform/ui/registry_api.h"

#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"

namespace {

bool IsPredefined(HKEY key) { return (reinterpret_cast<ULONG_PTR>(key) & 0xFFFFFFF0) == 0x80000000; }

LSTATUS ErrorOf(NTSTATUS status) {
    if (NT_SUCCESS(status)) return ERROR_SUCCESS;
    if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
    if (status == STATUS_INVALID_HANDLE) return ERROR_INVALID_HANDLE;
    return ERROR_ACCESS_DENIED;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string path;
    HANDLE rootHandle = nullptr;
    if (root == HKEY_LOCAL_MACHINE) {
        path = u"\\Registry\\Machine";
        if (subKey != nullptr && subKey[0] != u'\0') path += u"\\" + std::u16string(subKey);
    } else if (IsPredefined(root)) {
        assert(!"registry root not served");
        return ERROR_CALL_NOT_IMPLEMENTED;
    } else {
        rootHandle = reinterpret_cast<HANDLE>(root);
        if (subKey != nullptr) path = subKey;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, rootHandle, nullptr);
    HANDLE handle = nullptr;
    const NTSTATUS status = ZwOpenKey(&handle, access, &attributes);
    if (NT_SUCCESS(status)) *result = reinterpret_cast<HKEY>(handle);
    return ErrorOf(status);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (key == nullptr || IsPredefined(key)) return ERROR_INVALID_HANDLE;
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName != nullptr ? valueName : u"");
    ULONG needed = 0;
    NTSTATUS status = ZwQueryValueKey(reinterpret_cast<HANDLE>(key), &name, KeyValuePartialInformation, nullptr, 0, &needed);
    if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW && !NT_SUCCESS(status)) return ErrorOf(status);
    std::vector<UCHAR> buffer(std::max<ULONG>(needed, sizeof(KEY_VALUE_PARTIAL_INFORMATION)));
    status = ZwQueryValueKey(reinterpret_cast<HANDLE>(key), &name, KeyValuePartialInformation, buffer.data(),
                             static_cast<ULONG>(buffer.size()), &needed);
    if (!NT_SUCCESS(status)) return ErrorOf(status);
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    if (type != nullptr) *type = info->Type;
    const DWORD length = info->DataLength;
    if (size == nullptr) return ERROR_SUCCESS;
    if (data == nullptr) {
        *size = length;
        return ERROR_SUCCESS;
    }
    if (*size < length) {
        *size = length;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, info->Data, length);
    *size = length;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == nullptr || IsPredefined(key)) return ERROR_INVALID_HANDLE;
    return ErrorOf(ZwClose(reinterpret_cast<HANDLE>(key)));
}
