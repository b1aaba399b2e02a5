// The ASIO road under low resources: an ASIO host opens the headset's ASIO
// interface, maps its rings, starts, serves a few buffer switches, stops
// and closes, and the headset is unplugged, while a seeded fraction of the
// driver's allocations fail from one step on; each refusal reaches the host
// as a failure status, with nothing left behind.
#include <gtest/gtest.h>

#include <vector>

#include "sim/models.h"
#include "tests/fakes/asio_client.h"
#include "tests/fakes/low_resources_road.h"

namespace asio_road {
namespace {

void StreamOverAsio(fakes::LowResourcesRun& run) {
    fakes::AsioClient host(run.Machine());
    run.Reach(fakes::LowResourcesFrom::Open);
    if (!run.Answered("open", host.Open())) return;
    std::vector<fakes::AsioClient::Channel> channels{{0, 0}, {0, 1}, {1, 0}};
    if (run.Answered("reset event", host.SetResetEvent()) && run.Answered("map", host.Map(256, channels))) {
        run.Reach(fakes::LowResourcesFrom::Stream);
        if (run.Answered("start", host.Start())) {
            host.RunFor(50);
            // A started stream switches buffers unless a refusal stopped it.
            EXPECT_TRUE(!host.switches.empty() || !run.RefusedNothing()) << run.Verdict();
            run.Reach(fakes::LowResourcesFrom::Close);
            run.Answered("stop", host.Stop());
        }
        run.Reach(fakes::LowResourcesFrom::Close);
        run.Answered("unmap", host.Unmap());
    }
    run.Reach(fakes::LowResourcesFrom::Close);
    EXPECT_EQ(host.Close(), STATUS_SUCCESS) << run.Verdict();
}

class AsioRoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(AsioRoadUnderLowResources, EveryRefusalReachesTheHostAndNothingIsLeft) {
    const auto asioHeadset = [] { return sim::Uac1Headset({.codec = sim::Uac1Codec::Model3}); };
    fakes::RunRoadUnderLowResources(fakes::PluggedUnderLowResources(asioHeadset, &StreamOverAsio), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, AsioRoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace asio_road
