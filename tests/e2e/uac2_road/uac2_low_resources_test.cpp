// The Audio Class 2.0 headset's road under low resources: plugged, a stream opened, played a little,
// closed and the headset unplugged while a seeded fraction of the driver's allocations fail from one
// step on; each refusal reaches its caller as a failure status, with nothing left behind.
#include <gtest/gtest.h>

#include "sim/models.h"
#include "tests/fakes/low_resources_road.h"

namespace uac2_road {
namespace {

class Uac2RoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(Uac2RoadUnderLowResources, EveryRefusalReachesItsCallerAndNothingIsLeft) {
    fakes::RunRoadUnderLowResources(fakes::PluggedUnderLowResources([] { return sim::Uac2Headset(); }), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, Uac2RoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace uac2_road
