#include "platform/kernel/zw_registry.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/owned_objects.h"
#include "platform/kernel/registry_key.h"

namespace kernel {

namespace {

RegistryTree& Tree() { return CurrentMachine().Get<RegistryTree>(); }

std::u16string_view View(PCUNICODE_STRING text) {
    if (text == nullptr || text->Buffer == nullptr) return {};
    return {text->Buffer, text->Length / sizeof(WCHAR)};
}

NTSTATUS KeyOf(HANDLE handle, RegistryKeyRef& key) {
    std::shared_ptr<KernelObject> object = CurrentMachine().Handles().Lookup(handle);
    if (object == nullptr) return STATUS_INVALID_HANDLE;
    key = std::dynamic_pointer_cast<RegistryKey>(std::move(object));
    return key == nullptr ? STATUS_OBJECT_TYPE_MISMATCH : STATUS_SUCCESS;
}

// The key a name starts from and the path below it.
NTSTATUS ResolveName(const OBJECT_ATTRIBUTES* attributes, RegistryKeyRef& base, std::u16string_view& path) {
    if (attributes == nullptr) return STATUS_ACCESS_VIOLATION;
    const std::u16string_view name = View(attributes->ObjectName);
    const bool absolute = !name.empty() && name[0] == u'\\';
    if (attributes->RootDirectory != nullptr) {
        if (absolute) return STATUS_OBJECT_PATH_SYNTAX_BAD;
        path = name;
        return KeyOf(attributes->RootDirectory, base);
    }
    if (!absolute) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    if (!NT_SUCCESS(PathBelowRegistryRoot(name, path))) return STATUS_OBJECT_PATH_NOT_FOUND;
    base = Tree().Root();
    return STATUS_SUCCESS;
}

// A record as Windows lays it out, written straight into the caller's
// buffer with the size protocol: nothing when the buffer cannot hold the
// fixed part, else as much of the record as fits; the full size is told
// either way.
class Record {
public:
    Record(size_t fixedBytes, PVOID buffer, ULONG length, PULONG resultLength)
        : fixedBytes_(fixedBytes), size_(fixedBytes), length_(length), resultLength_(resultLength),
          out_(resultLength != nullptr && length >= fixedBytes ? static_cast<std::uint8_t*>(buffer) : nullptr) {}
    template <typename Header>
    void SetHeader(const Header& header) {
        Put(0, &header, std::min(sizeof(header), fixedBytes_));
    }
    void Append(const void* data, size_t size) {
        Put(size_, data, size);
        size_ += size;
    }
    void AlignTo(size_t alignment) {
        static constexpr std::uint8_t kZeros[16] = {};
        const size_t aligned = (size_ + alignment - 1) / alignment * alignment;
        Append(kZeros, std::min(aligned - size_, sizeof(kZeros)));
    }
    size_t Size() const { return size_; }

    NTSTATUS Finish() const {
        if (resultLength_ == nullptr) return STATUS_ACCESS_VIOLATION;
        *resultLength_ = static_cast<ULONG>(size_);
        if (length_ < fixedBytes_) return STATUS_BUFFER_TOO_SMALL;
        if (out_ == nullptr) return STATUS_ACCESS_VIOLATION;
        return length_ < size_ ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    }

private:
    void Put(size_t at, const void* data, size_t size) {
        if (out_ == nullptr || at >= length_ || size == 0) return;
        std::memcpy(out_ + at, data, std::min<size_t>(size, length_ - at));
    }

    size_t fixedBytes_;
    size_t size_;
    size_t length_;
    PULONG resultLength_;
    std::uint8_t* out_;
};

ULONG Bytes(const std::u16string& name) { return static_cast<ULONG>(name.size() * sizeof(WCHAR)); }

void ValueBasic(const RegistryValue& value, Record& record) {
    record.SetHeader(KEY_VALUE_BASIC_INFORMATION{.TitleIndex = 0, .Type = value.type, .NameLength = Bytes(value.name)});
    record.Append(value.name.data(), Bytes(value.name));
}

void ValueFull(const RegistryValue& value, Record& record) {
    record.Append(value.name.data(), Bytes(value.name));
    record.AlignTo(8);
    record.SetHeader(KEY_VALUE_FULL_INFORMATION{.TitleIndex = 0,
                                                .Type = value.type,
                                                .DataOffset = static_cast<ULONG>(record.Size()),
                                                .DataLength = static_cast<ULONG>(value.data.size()),
                                                .NameLength = Bytes(value.name)});
    record.Append(value.data.data(), value.data.size());
}

void ValuePartial(const RegistryValue& value, Record& record) {
    record.SetHeader(KEY_VALUE_PARTIAL_INFORMATION{
        .TitleIndex = 0, .Type = value.type, .DataLength = static_cast<ULONG>(value.data.size())});
    record.Append(value.data.data(), value.data.size());
}

struct ValueInformationRow {
    KEY_VALUE_INFORMATION_CLASS informationClass;
    size_t fixedBytes;
    void (*build)(const RegistryValue&, Record&);
};
constexpr ValueInformationRow kValueInformation[] = {
    {KeyValueBasicInformation, offsetof(KEY_VALUE_BASIC_INFORMATION, Name), &ValueBasic},
    {KeyValueFullInformation, offsetof(KEY_VALUE_FULL_INFORMATION, Name), &ValueFull},
    {KeyValuePartialInformation, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data), &ValuePartial},
};

// Called under the tree's lock: it lays the value out and calls nothing else.
NTSTATUS CopyValueInformation(const RegistryValue& value, KEY_VALUE_INFORMATION_CLASS informationClass,
                              PVOID buffer, ULONG length, PULONG resultLength) {
    for (const ValueInformationRow& row : kValueInformation) {
        if (row.informationClass != informationClass) continue;
        Record record(row.fixedBytes, buffer, length, resultLength);
        row.build(value, record);
        return record.Finish();
    }
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS PublishKey(RegistryKeyRef key, PHANDLE keyHandle) {
    if (keyHandle == nullptr) return STATUS_ACCESS_VIOLATION;
    *keyHandle = InsertKeyHandle(std::move(key));
    return STATUS_SUCCESS;
}

}  // namespace

HANDLE InsertKeyHandle(RegistryKeyRef key) {
    Machine& machine = CurrentMachine();
    const HANDLE handle = machine.Handles().Insert(std::move(key));
    machine.Get<OwnedObjectLedger>().Note(handle, OwnedKind::RegistryKeyHandle);
    return handle;
}

RegistryKeyRef KeyFromHandle(HANDLE handle) {
    RegistryKeyRef key;
    return NT_SUCCESS(KeyOf(handle, key)) ? key : nullptr;
}

}  // namespace kernel

using kernel::RegistryKeyRef;

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES objectAttributes) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    RegistryKeyRef base, key;
    std::u16string_view path;
    NTSTATUS status = kernel::ResolveName(objectAttributes, base, path);
    if (NT_SUCCESS(status)) status = kernel::Tree().OpenKey(base, path, key);
    if (NT_SUCCESS(status)) status = kernel::PublishKey(std::move(key), keyHandle);
    return status;
}

NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES objectAttributes, ULONG,
                     PUNICODE_STRING, ULONG createOptions, PULONG disposition) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    if (createOptions != REG_OPTION_NON_VOLATILE) return STATUS_NOT_IMPLEMENTED;
    RegistryKeyRef base, key;
    std::u16string_view path;
    kernel::KeyDisposition made = kernel::KeyDisposition::OpenedExisting;
    NTSTATUS status = kernel::ResolveName(objectAttributes, base, path);
    if (NT_SUCCESS(status)) status = kernel::Tree().CreateKey(base, path, kernel::MissingParents::Fail, key, made);
    if (NT_SUCCESS(status)) status = kernel::PublishKey(std::move(key), keyHandle);
    if (NT_SUCCESS(status) && disposition != nullptr)
        *disposition = made == kernel::KeyDisposition::CreatedNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return status;
}

NTSTATUS ZwQueryKey(HANDLE keyHandle, KEY_INFORMATION_CLASS informationClass, PVOID keyInformation, ULONG length,
                    PULONG resultLength) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    RegistryKeyRef key;
    if (NTSTATUS status = kernel::KeyOf(keyHandle, key); !NT_SUCCESS(status)) return status;
    if (informationClass != KeyBasicInformation) return STATUS_NOT_IMPLEMENTED;
    const std::u16string name = kernel::Tree().KeyName(key);
    KEY_BASIC_INFORMATION basic{.LastWriteTime = {}, .TitleIndex = 0, .NameLength = kernel::Bytes(name)};
    basic.LastWriteTime.QuadPart = kernel::Tree().KeyLastWriteTime(key);
    kernel::Record record(offsetof(KEY_BASIC_INFORMATION, Name), keyInformation, length, resultLength);
    record.SetHeader(basic);
    record.Append(name.data(), kernel::Bytes(name));
    return record.Finish();
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS informationClass,
                         PVOID keyValueInformation, ULONG length, PULONG resultLength) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    RegistryKeyRef key;
    if (NTSTATUS status = kernel::KeyOf(keyHandle, key); !NT_SUCCESS(status)) return status;
    return kernel::Tree().ReadValue(key, kernel::View(valueName), [&](const kernel::RegistryValue& value) {
        return kernel::CopyValueInformation(value, informationClass, keyValueInformation, length, resultLength);
    });
}

NTSTATUS ZwEnumerateValueKey(HANDLE keyHandle, ULONG index, KEY_VALUE_INFORMATION_CLASS informationClass,
                             PVOID keyValueInformation, ULONG length, PULONG resultLength) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    RegistryKeyRef key;
    if (NTSTATUS status = kernel::KeyOf(keyHandle, key); !NT_SUCCESS(status)) return status;
    return kernel::Tree().ReadValueAt(key, index, [&](const kernel::RegistryValue& value) {
        return kernel::CopyValueInformation(value, informationClass, keyValueInformation, length, resultLength);
    });
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data, ULONG dataSize) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    if (valueName == nullptr || (data == nullptr && dataSize != 0)) return STATUS_ACCESS_VIOLATION;
    RegistryKeyRef key;
    if (NTSTATUS status = kernel::KeyOf(keyHandle, key); !NT_SUCCESS(status)) return status;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return kernel::Tree().SetValue(key, kernel::View(valueName), type, {bytes, dataSize});
}

NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    if (valueName == nullptr) return STATUS_ACCESS_VIOLATION;
    RegistryKeyRef key;
    if (NTSTATUS status = kernel::KeyOf(keyHandle, key); !NT_SUCCESS(status)) return status;
    return kernel::Tree().DeleteValue(key, kernel::View(valueName));
}
