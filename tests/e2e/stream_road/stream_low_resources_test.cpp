// The Audio Class 1.0 headset's stream road under low resources: plugged, a stream opened, played a
// little, closed and the headset unplugged while a seeded fraction of the driver's allocations fail
// from one step on; each refusal reaches its caller as a failure status, with nothing left behind.
#include <gtest/gtest.h>

#include "sim/models.h"
#include "tests/fakes/low_resources_road.h"

namespace stream_road {
namespace {

class StreamRoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(StreamRoadUnderLowResources, EveryRefusalReachesItsCallerAndNothingIsLeft) {
    fakes::RunRoadUnderLowResources(fakes::PluggedUnderLowResources([] { return sim::Uac1Headset(); }), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, StreamRoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace stream_road
