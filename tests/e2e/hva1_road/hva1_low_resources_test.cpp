// The HVA1 headset's road under low resources: plugged, a stream opened, played a little, closed and
// the headset unplugged while a seeded fraction of the driver's allocations fail from one step on;
// each refusal reaches its caller as a failure status, with nothing left behind.
#include <gtest/gtest.h>

#include "sim/models.h"
#include "tests/fakes/low_resources_road.h"

namespace hva1_road {
namespace {

class Hva1RoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(Hva1RoadUnderLowResources, EveryRefusalReachesItsCallerAndNothingIsLeft) {
    fakes::RunRoadUnderLowResources(fakes::PluggedUnderLowResources([] { return sim::Hva1Headset(); }), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, Hva1RoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace hva1_road
