// The AudioStreaming fuzzer keeps each layer started for its whole run and
// takes back what each chain's parse added. Every seed chain, parsed on that
// kept layer after any other (whole, or cut short so that its parse fails
// half-way), must leave the layer as a layer started fresh and given only
// that chain: the same nodes, values, links, listeners and endpoint types,
// the same engines and formats, the same messages. Once a chain is taken
// back, the layer must look as it did at its start. A fresh layer instead
// ends holding what its chain built, as the driver's own stop meets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/driver/usb/audio_streaming/streaming_bench.h"

namespace {

struct Chain {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The seeds whose first byte picks `layer`, without that byte.
std::vector<Chain> SeedChains(std::size_t layer) {
    std::vector<Chain> chains;
    for (const auto& entry : std::filesystem::directory_iterator(ORV_STREAMING_FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        if (bytes.empty() || (bytes[0] & 1) != layer) continue;
        chains.push_back({entry.path().filename().string(), {bytes.begin() + 1, bytes.end()}});
    }
    return chains;
}

class KeptStreamingLayer : public testing::TestWithParam<std::size_t> {};

TEST_P(KeptStreamingLayer, AnswersEveryChainAsAFreshLayer) {
    const std::vector<Chain> seeds = SeedChains(GetParam());
    ASSERT_FALSE(seeds.empty());
    std::vector<Chain> before = seeds;
    for (const Chain& seed : seeds)
        before.push_back({seed.name + " cut in half", {seed.bytes.begin(), seed.bytes.begin() + seed.bytes.size() / 2}});

    std::vector<streaming_fuzz::Picture> fresh(seeds.size());
    streaming_fuzz::Picture started;
    // A fresh layer ends holding what its chain built: its own stop and
    // release must give every block back and end every thread.
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        streaming_fuzz::KeptLayer layer(GetParam());
        if (i == 0) started = layer.Now();
        EXPECT_TRUE(layer.EndAfter(seeds[i].bytes, &fresh[i])) << seeds[i].name;
    }

    streaming_fuzz::KeptLayer kept(GetParam());
    for (const Chain& first : before) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            ASSERT_TRUE(kept.Run(first.bytes)) << first.name;
            EXPECT_EQ(kept.Now(), started) << "after " << first.name;
            streaming_fuzz::Picture picture;
            ASSERT_TRUE(kept.Run(seeds[i].bytes, &picture)) << seeds[i].name;
            EXPECT_EQ(picture, fresh[i]) << seeds[i].name << " after " << first.name;
        }
    }
    EXPECT_TRUE(kept.End());
}

INSTANTIATE_TEST_SUITE_P(Layers, KeptStreamingLayer, testing::Values(0, 1),
                         [](const testing::TestParamInfo<std::size_t>& layer) {
                             return layer.param == 0 ? std::string("Uac1") : std::string("Hvb1");
                         });

}  // namespace
