#pragma once
// Pool tags of the virtualiser, written as their four bytes in memory order.
#include "platform/kernel/pool.h"

namespace virtualizer_tags {

// The app, its per-channel buffers and rate converters, and the filters'
// work buffers.
constexpr ULONG kApp = kernel::PoolTag("USHP");

}  // namespace virtualizer_tags
