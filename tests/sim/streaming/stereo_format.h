#pragma once
// The stream format the sink tests feed by hand: two channels of 16-bit
// samples.
#include "sim/stream_format.h"

namespace streaming_test {

inline constexpr sim::StreamFormat kStereo16{2, 2};

}  // namespace streaming_test
