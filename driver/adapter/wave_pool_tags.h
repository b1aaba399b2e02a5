#pragma once
// Pool tags of the wave filters.
#include "platform/kernel/pool.h"

namespace pool_tags {

constexpr ULONG kWaveMiniport = kernel::PoolTag("WAVC");  // wave miniports, streams, ranges, names
constexpr ULONG kCyclicBuffer = kernel::PoolTag("CCST");  // a stream's cyclic buffer (non-paged, cache-aligned)

}  // namespace pool_tags
