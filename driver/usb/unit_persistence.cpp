#include "driver/usb/unit_persistence.h"

#include "driver/adapter/registry_settings.h"
#include "platform/kernel/safe_string.h"

namespace unit_persistence {

namespace {

// Prefixes are formatted into 19 characters, terminator included, and cut
// when longer (a node id beyond 13 digits cannot happen).
constexpr size_t kPrefixCharacters = 19;
constexpr ULONG kMaxValueBytes = 8;

// A read through which only a stored value of exactly `size` bytes passes,
// into `value` or leaving it as it was.
template <typename Read>
bool ReadExact(PVOID value, ULONG size, Read read) {
    if (value == nullptr || size == 0 || size > kMaxValueBytes) return false;
    return NT_SUCCESS(read(value, size));
}

void ChannelPrefix(WCHAR (&prefix)[kPrefixCharacters], ULONG nodeId, ULONG hint) {
    RtlStringCchPrintfW(prefix, kPrefixCharacters, u"Unit%02lu_%2lu_", nodeId, hint);
}

void NodeName(WCHAR (&name)[kPrefixCharacters], ULONG nodeId) {
    RtlStringCchPrintfW(name, kPrefixCharacters, u"Unit%02lu_", nodeId);
}

void TerminalName(WCHAR (&name)[kPrefixCharacters], ULONG terminalId) {
    RtlStringCchPrintfW(name, kPrefixCharacters, u"UACUnit%02lu", terminalId);
}

NTSTATUS Binary(PDEVICE_OBJECT device, ULONG access, PVOID value, ULONG size, PCWSTR name) {
    return RegistrySettings::ReadWriteBinary(device, access, value, size, name);
}

}  // namespace

bool ReadChannelValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG hint, ULONG channel, PVOID value, ULONG size) {
    WCHAR prefix[kPrefixCharacters];
    ChannelPrefix(prefix, nodeId, hint);
    return ReadExact(value, size, [&](PVOID buffer, ULONG bytes) {
        return RegistrySettings::ReadExactIndexed(device, buffer, bytes, prefix, static_cast<LONG>(channel));
    });
}

void WriteChannelValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG hint, ULONG channel, const void* value,
                       ULONG size) {
    WCHAR prefix[kPrefixCharacters];
    ChannelPrefix(prefix, nodeId, hint);
    RegistrySettings::ReadWriteIndexed(device, kRegistryWrite, const_cast<PVOID>(value), size, prefix,
                                       static_cast<LONG>(channel));
}

bool ReadNodeValue(PDEVICE_OBJECT device, ULONG nodeId, PVOID value, ULONG size) {
    WCHAR name[kPrefixCharacters];
    NodeName(name, nodeId);
    return ReadExact(value, size, [&](PVOID buffer, ULONG bytes) {
        return RegistrySettings::ReadExact(device, buffer, bytes, name);
    });
}

void WriteNodeValue(PDEVICE_OBJECT device, ULONG nodeId, const void* value, ULONG size) {
    WCHAR name[kPrefixCharacters];
    NodeName(name, nodeId);
    Binary(device, kRegistryWrite, const_cast<PVOID>(value), size, name);
}

bool ReadIndexedNodeValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG index, PVOID value, ULONG size) {
    WCHAR name[kPrefixCharacters];
    NodeName(name, nodeId);
    return ReadExact(value, size, [&](PVOID buffer, ULONG bytes) {
        return RegistrySettings::ReadExactIndexed(device, buffer, bytes, name, static_cast<LONG>(index));
    });
}

void WriteIndexedNodeValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG index, const void* value, ULONG size) {
    WCHAR name[kPrefixCharacters];
    NodeName(name, nodeId);
    RegistrySettings::ReadWriteIndexed(device, kRegistryWrite, const_cast<PVOID>(value), size, name,
                                       static_cast<LONG>(index));
}

bool ReadTerminalType(PDEVICE_OBJECT device, ULONG terminalId, PULONG type) {
    WCHAR name[kPrefixCharacters];
    TerminalName(name, terminalId);
    return ReadExact(type, sizeof(ULONG), [&](PVOID buffer, ULONG bytes) {
        return RegistrySettings::ReadExact(device, buffer, bytes, name);
    });
}

void WriteTerminalType(PDEVICE_OBJECT device, ULONG terminalId, ULONG type) {
    WCHAR name[kPrefixCharacters];
    TerminalName(name, terminalId);
    Binary(device, kRegistryWrite, &type, sizeof(type), name);
}

ULONG ReadSwitch(PDEVICE_OBJECT device, PCWSTR name) {
    ULONG value = 0;
    if (!ReadExact(&value, sizeof(value), [&](PVOID buffer, ULONG bytes) {
            return RegistrySettings::ReadExact(device, buffer, bytes, name);
        }))
        return 0;
    return value;
}

}  // namespace unit_persistence
