// The driver's road over the fake HAL's speaker and microphone under low
// resources: from each step on, a seeded fraction of the driver's
// allocations fail, and every refusal reaches its caller as a failure
// status, with nothing left behind.
#include <gtest/gtest.h>

#include "driver_road_fixture.h"
#include "tests/fakes/low_resources_road.h"

namespace driver_road {
namespace {

NTSTATUS StartSpeakerAndMicrophone(fakes::DriverUnderPnp& driver) {
    fakes::DevicePlan& plan = driver.Plan();
    plan.nodes = {
        {.kind = kNodeKindInputTerminal, .id = 1, .types = {0}},
        {.kind = kNodeKindOutputTerminal, .id = 2, .sources = {1}, .types = {kSpeaker}},
        {.kind = kNodeKindInputTerminal, .id = 3, .types = {kMicrophone}},
        {.kind = kNodeKindOutputTerminal, .id = 4, .sources = {3}, .types = {0}},
    };
    plan.engines = {{kEngineDirectionRender, {1, 2}, {}, fakes::Pacing::VirtualClock},
                    {kEngineDirectionCapture, {3, 4}, {}, fakes::Pacing::VirtualClock}};
    return driver.LoadAndStart();
}

class DriverRoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(DriverRoadUnderLowResources, EveryRefusalReachesItsCallerAndNothingIsLeft) {
    fakes::RunRoadUnderLowResources({.start = &StartSpeakerAndMicrophone}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, DriverRoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace driver_road
