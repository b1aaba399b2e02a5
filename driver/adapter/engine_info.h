#pragma once
// The 32-byte engine information record. It crosses to user mode unchanged
// through the wave filter's private property, so its layout is fixed; the HAL
// base only stores and copies it, the HAL variants fill it.
#include <cstddef>

#include "platform/base/windows_types.h"

struct EngineInfo {
    ULONG featureMask;   // per product; the driver tests none of its bits itself
    ULONG reserved1[3];  // zero
    ULONG secondValue;   // 12 for one product, else 0
    ULONG reserved2;     // zero
    ULONG flags;         // kEngineInfoAsioCapable
    ULONG reserved3;     // zero
};
using PENGINEINFO = EngineInfo*;
static_assert(sizeof(EngineInfo) == 32 && offsetof(EngineInfo, secondValue) == 16 &&
              offsetof(EngineInfo, flags) == 24);

// The engine may serve the ASIO private interface.
constexpr ULONG kEngineInfoAsioCapable = 0x2;
