/*
 * Reads and writes driver settings in the registry. The public methods come down to Access, which
 * checks the type, opens the driver key, `Settings` and an optional subkey, then reads or writes
 * one value. Reads go through a temporary pool buffer, so the caller's memory changes only once
 * the stored length has been accepted. The indexed forms first build the value name on the stack.
 * Key references and the work buffer are released by their holders on every return.
 */
#include "driver/adapter/registry_settings.h"

#include <cstring>
#include <limits>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/safe_string.h"
#include "platform/kernel/zw_registry.h"

namespace {

// Room for the partial-information record's header before the data.
constexpr ULONG kPartialHeaderRoom = 16;

bool IsAcceptedType(ULONG type) { return type == REG_SZ || type == REG_BINARY || type == REG_DWORD; }

// What a read lets through: a stored value up to the buffer's size, or only
// one of exactly its size.
enum class ReadLength { UpToSize, Exact };

// One reference to a registry key object, released on every path.
class KeyHolder {
public:
    // Starts empty; a call that opens a key fills it through Receive.
    KeyHolder() = default;
    ~KeyHolder() {
        if (key_ != nullptr) key_->Release();
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    // Hands out the raw slot without releasing what it holds, so use it once, on an empty holder.
    PREGISTRYKEY* Receive() { return &key_; }
    PREGISTRYKEY operator->() const { return key_; }
    PREGISTRYKEY Get() const { return key_; }

private:
    PREGISTRYKEY key_ = nullptr;
};

// One call serves both cases: NewSubKey opens an existing key or creates it. The null disposition
// means the caller isn't told which happened.
NTSTATUS OpenOrCreateSubKey(PREGISTRYKEY parent, PCWSTR name, KeyHolder& subkey) {
    UNICODE_STRING keyName;
    RtlInitUnicodeString(&keyName, name);
    return parent->NewSubKey(subkey.Receive(), nullptr, KEY_QUERY_VALUE, &keyName, REG_OPTION_NON_VOLATILE, nullptr);
}

NTSTATUS ReadValue(PREGISTRYKEY key, PUNICODE_STRING valueName, PVOID buffer, ULONG size, ReadLength length) {
    // The sum is formed in 64 bits. A size of 0xFFFFFFF8 plus 16 gives 0x100000008, which is
    // refused below; in 32 bits it would wrap to 8.
    const ULONGLONG workBytes = static_cast<ULONGLONG>(size) + kPartialHeaderRoom;
    if (workBytes > std::numeric_limits<ULONG>::max()) return STATUS_INVALID_PARAMETER;
    PoolArray<UCHAR> work;
    if (!work.Allocate(PagedPool, pool_tags::kRegistryValue, workBytes)) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG resultLength = 0;
    const NTSTATUS status = key->QueryValueKey(valueName, KeyValuePartialInformation, work.Get(),
                                               static_cast<ULONG>(workBytes), &resultLength);
    if (!NT_SUCCESS(status)) return status;
    const auto* information = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(work.Get());
    // The record's data starts at byte 12, so the 16 bytes of room leave 4 to spare. With size 4
    // the work buffer has 20 bytes, and a 6-byte value is queried successfully but must be stopped
    // here before the copy.
    if (information->DataLength > size) return STATUS_UNSUCCESSFUL;
    if (length == ReadLength::Exact && information->DataLength != size) return STATUS_UNSUCCESSFUL;
    // Copies the stored length, not `size`: a 12-byte value read into 16 bytes leaves the last 4
    // as they were, and the caller isn't told the length.
    if (information->DataLength != 0) std::memcpy(buffer, information->Data, information->DataLength);
    return status;
}

NTSTATUS Access(PDEVICE_OBJECT deviceObject, ULONG access, PCWSTR subkeyName, PCWSTR valueName, ULONG valueType,
                PVOID buffer, ULONG size, ReadLength length) {
    if (!IsAcceptedType(valueType)) return STATUS_UNSUCCESSFUL;
    KeyHolder driverKey;
    NTSTATUS status = PcNewRegistryKey(driverKey.Receive(), nullptr, DriverRegistryKey, KEY_ALL_ACCESS, deviceObject,
                                       nullptr, nullptr, 0, nullptr);
    if (!NT_SUCCESS(status)) return status;
    KeyHolder settingsKey;
    status = OpenOrCreateSubKey(driverKey.Get(), u"Settings", settingsKey);
    if (!NT_SUCCESS(status)) return status;
    // Declared outside the branch because valueKey below borrows its pointer, which must stay
    // referenced until the value has been accessed.
    KeyHolder subkey;
    if (subkeyName != nullptr) {
        status = OpenOrCreateSubKey(settingsKey.Get(), subkeyName, subkey);
        if (!NT_SUCCESS(status)) return status;
    }
    const PREGISTRYKEY valueKey = subkeyName != nullptr ? subkey.Get() : settingsKey.Get();

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    if (access == kRegistryRead) {
        // Tested after the keys are open, so a read refused here may already have created them. A
        // write passes its buffer on without this test.
        if (buffer == nullptr) return STATUS_INVALID_PARAMETER;
        return ReadValue(valueKey, &name, buffer, size, length);
    }
    if (access == kRegistryWrite) return valueKey->SetValueKey(&name, valueType, buffer, size);
    return status;
}

// The prefix followed by the index in decimal, refused when it does not fit.
NTSTATUS IndexedName(WCHAR (&name)[RegistrySettings::kIndexedNameCharacters], PCWSTR prefix, LONG index) {
    // The array's 100 bytes hold 49 characters and the terminator: a 45-character prefix fits with
    // index 1234 but not with 12345. A minus sign takes a place too. The formatting error is
    // replaced, so it can't be mistaken for the STATUS_BUFFER_OVERFLOW of an oversized value.
    return NT_SUCCESS(RtlStringCbPrintfW(name, sizeof(name), u"%s%d", prefix, index)) ? STATUS_SUCCESS
                                                                                    : STATUS_INVALID_PARAMETER;
}

}  // namespace

NTSTATUS RegistrySettings::ReadWrite(PDEVICE_OBJECT deviceObject, ULONG access, PCWSTR subkeyName,
                                     PCWSTR valueName, ULONG valueType, PVOID buffer, ULONG size) {
    PAGED_CODE();
    return Access(deviceObject, access, subkeyName, valueName, valueType, buffer, size, ReadLength::UpToSize);
}

NTSTATUS RegistrySettings::ReadWriteBinary(PDEVICE_OBJECT deviceObject, ULONG access, PVOID buffer, ULONG size,
                                           PCWSTR valueName) {
    PAGED_CODE();
    // The null subkey name makes Access use the `Settings` key itself.
    return ReadWrite(deviceObject, access, nullptr, valueName, REG_BINARY, buffer, size);
}

NTSTATUS RegistrySettings::ReadWriteIndexed(PDEVICE_OBJECT deviceObject, ULONG access, PVOID buffer, ULONG size,
                                            PCWSTR prefix, LONG index) {
    PAGED_CODE();
    WCHAR name[kIndexedNameCharacters];
    // A name that does not fit returns here, before any key is opened or created.
    if (const NTSTATUS status = IndexedName(name, prefix, index); !NT_SUCCESS(status)) return status;
    return ReadWriteBinary(deviceObject, access, buffer, size, name);
}

NTSTATUS RegistrySettings::ReadExact(PDEVICE_OBJECT deviceObject, PVOID buffer, ULONG size, PCWSTR valueName) {
    PAGED_CODE();
    // Exact turns a shorter stored value into a failure, where ReadWrite would fill just part of
    // the buffer.
    return Access(deviceObject, kRegistryRead, nullptr, valueName, REG_BINARY, buffer, size, ReadLength::Exact);
}

NTSTATUS RegistrySettings::ReadExactIndexed(PDEVICE_OBJECT deviceObject, PVOID buffer, ULONG size, PCWSTR prefix,
                                            LONG index) {
    PAGED_CODE();
    WCHAR name[kIndexedNameCharacters];
    if (const NTSTATUS status = IndexedName(name, prefix, index); !NT_SUCCESS(status)) return status;
    return ReadExact(deviceObject, buffer, size, name);
}
