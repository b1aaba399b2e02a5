#pragma once
// What the effects benchmarks share: the stream they run (7.1 at 48 kHz in
// chunks of 512 frames), the pool tag of their blocks, and the virtualizer
// setting the 8-to-2 benchmarks compare (the largest room, code 3, heard at
// 39 degrees).
#include "platform/kernel/pool.h"

namespace effects_bench {

inline constexpr int kRate = 48000;
inline constexpr int kChunk = 512;
inline constexpr int kChannels = 8;
inline constexpr ULONG kTag = kernel::PoolTag("Benc");
inline constexpr LONG kRoomCode = 3;
inline constexpr LONG kAngle = 39;

}  // namespace effects_bench
