// The third chip variant's headset under low resources: plugged, a stream opened, played a little,
// closed and the headset unplugged while a seeded fraction of the driver's allocations fail from one
// step on; each refusal reaches its caller as a failure status, with nothing left behind.
#include <gtest/gtest.h>

#include "sim/models.h"
#include "tests/fakes/low_resources_road.h"

namespace usb_road {
namespace {

class UsbRoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(UsbRoadUnderLowResources, EveryRefusalReachesItsCallerAndNothingIsLeft) {
    fakes::RunRoadUnderLowResources(fakes::PluggedUnderLowResources([] { return sim::Hva3Headset(); }), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, UsbRoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace usb_road
