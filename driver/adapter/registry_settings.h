#pragma once
// Every persistent setting of the driver: a value under the `Settings` key of
// the driver's software key, or in one subkey below `Settings`. Reads copy
// the stored bytes whatever their type and never truncate: a value larger than
// the caller's buffer fails and leaves the buffer as it was. PASSIVE_LEVEL.
#include "driver/adapter/port_class.h"
#include "platform/kernel/device_object_fwd.h"
#include "platform/kernel/registry_types.h"

enum RegistryAccess : ULONG {
    kRegistryRead = 1,
    kRegistryWrite = 2,
};

class RegistrySettings {
public:
    // `valueType` REG_SZ, REG_BINARY or REG_DWORD (else STATUS_UNSUCCESSFUL,
    // before any key opens). Missing `Settings` and subkey keys are created,
    // on reads too. A read of a missing value answers
    // STATUS_OBJECT_NAME_NOT_FOUND; of a value up to 4 bytes larger than
    // `size`, STATUS_UNSUCCESSFUL; of a larger one, STATUS_BUFFER_OVERFLOW.
    // An access other than read or write opens the keys and does nothing else.
    static NTSTATUS ReadWrite(PDEVICE_OBJECT deviceObject, ULONG access, PCWSTR subkeyName, PCWSTR valueName,
                              ULONG valueType, PVOID buffer, ULONG size);

    // A REG_BINARY value directly under `Settings`.
    static NTSTATUS ReadWriteBinary(PDEVICE_OBJECT deviceObject, ULONG access, PVOID buffer, ULONG size,
                                    PCWSTR valueName);

    // The value named by the prefix followed by the index in decimal
    // ("Vol" and 12 → "Vol12"). A name of more than 50 characters is refused,
    // never cut.
    static NTSTATUS ReadWriteIndexed(PDEVICE_OBJECT deviceObject, ULONG access, PVOID buffer, ULONG size,
                                     PCWSTR prefix, LONG index);

    // Reads of a REG_BINARY value directly under `Settings` (the indexed one
    // named as ReadWriteIndexed names it) that pass only a stored value of
    // exactly `size` bytes: a shorter one answers STATUS_UNSUCCESSFUL, a
    // larger one as ReadWrite's read does, and the buffer is left as it was.
    static NTSTATUS ReadExact(PDEVICE_OBJECT deviceObject, PVOID buffer, ULONG size, PCWSTR valueName);
    static NTSTATUS ReadExactIndexed(PDEVICE_OBJECT deviceObject, PVOID buffer, ULONG size, PCWSTR prefix,
                                     LONG index);

    static constexpr ULONG kIndexedNameCharacters = 50;
};
