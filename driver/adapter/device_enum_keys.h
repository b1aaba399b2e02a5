#pragma once
// The device's keys under the PnP manager's Enum tree, found as the device
// object finds them: through each of its hardware ids (cut at its first
// comma) and the name of its instance key, under either Enum root.
// PASSIVE_LEVEL.
#include "driver/adapter/pool_array.h"
#include "platform/base/windows_types.h"
#include "platform/io/io_types.h"

class DeviceEnumKeys {
public:
    // Reads the hardware ids and the instance name of `pdo`.
    NTSTATUS Read(PDEVICE_OBJECT pdo);
    // The number of hardware ids read.
    ULONG IdCount() const { return idCount_; }
    // Opens "<root>\<id>\<instance>" (with "\<subkey>" when given) for
    // hardware id `index`, trying each root in turn; the caller closes it.
    NTSTATUS Open(ULONG index, PCWSTR subkey, ACCESS_MASK access, HANDLE* key) const;

private:
    PoolArray<WCHAR> ids_;       // the multi-sz list, each id cut at its comma
    PoolArray<ULONG> starts_;    // where each id begins in ids_
    PoolArray<WCHAR> instance_;  // terminated
    ULONG idCount_ = 0;
};
