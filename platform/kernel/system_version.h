#pragma once
// Which Windows version the machine claims to be, as NTDDI numbers; a test
// sets it to see the driver's older-system paths.
#include <atomic>

#include "platform/base/windows_types.h"

constexpr ULONG NTDDI_WINXP = 0x05010000;
constexpr ULONG NTDDI_VISTA = 0x06000000;
constexpr ULONG NTDDI_WIN7 = 0x06010000;
constexpr ULONG NTDDI_WIN8 = 0x06020000;
constexpr ULONG NTDDI_WIN10 = 0x0A000000;

// TRUE when the machine's version is `version` or later.
BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version);

namespace kernel {

class SystemVersion {
public:
    void SetNtDdiVersion(ULONG version) { version_ = version; }
    ULONG NtDdiVersion() const { return version_; }

private:
    std::atomic<ULONG> version_{NTDDI_WIN10};
};

}  // namespace kernel
