// The sink keeps every packet's bytes where it stored them while later
// packets arrive (more than one storage chunk's worth, and one packet larger
// than a chunk), and again after Clear, when it reuses its storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/streaming_endpoints.h"
#include "stereo_format.h"

namespace {

// Packet n's bytes: its own number and its place, so no two packets agree.
std::vector<std::uint8_t> PacketBytes(std::size_t n, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(n * 31 + i);
    return bytes;
}

std::vector<std::size_t> Sizes() {
    std::vector<std::size_t> sizes(12000, 192);  // about 2.2 MiB of 1 ms packets
    sizes[100] = 0;                              // an empty packet
    sizes[5000] = 3u << 20;                      // larger than a storage chunk
    sizes[5001] = 4;
    return sizes;
}

void ReceiveAndCheck(sim::IsochronousSink& sink, std::size_t seed) {
    const std::vector<std::size_t> sizes = Sizes();
    std::uint64_t frames = 0;
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        const std::vector<std::uint8_t> bytes = PacketBytes(n + seed, sizes[n]);
        sink.Receive({std::uint32_t(n), 0}, streaming_test::kStereo16, bytes);
        frames += sizes[n] / 4;
    }
    ASSERT_EQ(sink.Packets().size(), sizes.size());
    EXPECT_EQ(sink.FrameCount(), frames);
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        const sim::IsochronousSink::Packet& packet = sink.Packets()[n];
        ASSERT_EQ(packet.when.frame, n);
        ASSERT_EQ(std::vector<std::uint8_t>(packet.bytes.begin(), packet.bytes.end()), PacketBytes(n + seed, sizes[n]))
            << "packet " << n;
    }
}

TEST(IsochronousSinkStorage, KeepsEveryPacketAcrossChunksAndAfterClear) {
    sim::IsochronousSink sink;
    ReceiveAndCheck(sink, 0);
    sink.Clear();
    EXPECT_TRUE(sink.Packets().empty());
    EXPECT_EQ(sink.FrameCount(), 0u);
    ReceiveAndCheck(sink, 7);
    // Samples read back per channel from the reused storage.
    EXPECT_EQ(sink.Channel(0).size(), sink.FrameCount());
}

}  // namespace
