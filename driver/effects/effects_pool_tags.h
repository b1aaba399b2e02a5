#pragma once
// Every pool tag of the effect engine, written as its four bytes in memory
// order (the order a pool dump shows them).
#include "platform/kernel/pool.h"

namespace effects_tags {

constexpr ULONG kLimiterRings = kernel::PoolTag("DSPs");  // the limiter's per-channel input and output rings
constexpr ULONG kRoomModel = kernel::PoolTag("DoHP");     // the room-model processor, the units' channel sets
constexpr ULONG kUnitParts = kernel::PoolTag("ULVO");     // the units' limiters, the surround core

}  // namespace effects_tags
