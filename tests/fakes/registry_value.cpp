#include "tests/fakes/registry_value.h"

#include <vector>

#include "platform/kernel/machine.h"
#include "platform/kernel/registry_tree.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"

namespace fakes {

std::optional<StoredValue> ReadRegistryValue(const std::u16string& keyPath, const std::u16string& valueName) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, keyPath.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return std::nullopt;
    RtlInitUnicodeString(&name, valueName.c_str());
    std::vector<UCHAR> record(4096);
    ULONG length = 0;
    const NTSTATUS status =
        ZwQueryValueKey(key, &name, KeyValuePartialInformation, record.data(), static_cast<ULONG>(record.size()), &length);
    ZwClose(key);
    if (!NT_SUCCESS(status)) return std::nullopt;
    const auto* value = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(record.data());
    return StoredValue{value->Type, std::string(reinterpret_cast<const char*>(value->Data), value->DataLength)};
}

NTSTATUS WriteRegistryValue(const std::u16string& keyPath, const std::u16string& valueName, ULONG type,
                            const std::vector<uint8_t>& data) {
    constexpr std::u16string_view kPrefix = u"\\Registry\\";
    if (!keyPath.starts_with(kPrefix)) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    auto& tree = kernel::CurrentMachine().Get<kernel::RegistryTree>();
    kernel::RegistryKeyRef key;
    kernel::KeyDisposition disposition{};
    const NTSTATUS status = tree.CreateKey(tree.Root(), std::u16string_view(keyPath).substr(kPrefix.size()),
                                           kernel::MissingParents::Create, key, disposition);
    if (!NT_SUCCESS(status)) return status;
    return tree.SetValue(key, valueName, type, data);
}

}  // namespace fakes
