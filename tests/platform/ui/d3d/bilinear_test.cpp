// The bilinear filter's two forms against the formula written out per
// channel: every pair of weights, over texels that reach both ends of each
// channel and a spread of others.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ui/d3d/device/bilinear.h"

namespace {

// Blends across by wx and then down by wy, one 8-bit channel at a time, and rounds just once at
// the end. Weights are parts of 256, so p00 counts for (256 - wx) * (256 - wy) out of 65536.
std::uint32_t Formula(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, std::uint32_t wx,
                      std::uint32_t wy) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = [shift](std::uint32_t p) { return (p >> shift) & 0xFFu; };
        const std::uint32_t top = c(p00) * (256 - wx) + c(p10) * wx;
        const std::uint32_t bottom = c(p01) * (256 - wx) + c(p11) * wx;
        // 32768 is half of 65536, so the shift rounds to nearest. Four channels of 255 give
        // 16711680 + 32768, which shifts back to 255: the result never spills into the next
        // channel and the sum fits 32 bits.
        out |= ((top * (256 - wy) + bottom * wy + 32768) >> 16) << shift;
    }
    return out;
}

TEST(Bilinear, BothFormsGiveTheFormulaForEveryWeight) {
    // A fixed seed gives the same quads on every run, so a failure can be repeated.
    std::mt19937 random(25);
    struct Quad {
        std::uint32_t p00, p10, p01, p11;
    };
    std::vector<Quad> quads = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
                               {0, 0, 0, 0},
                               {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu},
                               {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
                               {0xFF00FF00u, 0x00FF00FFu, 0x80808080u, 0x7F7F7F7Fu}};
    const auto next = [&random] { return static_cast<std::uint32_t>(random()); };
    for (int i = 0; i < 12; ++i) quads.push_back({next(), next(), next(), next()});
    int wrong = 0;
    for (const Quad& q : quads) {
        for (std::uint32_t wy = 0; wy < 256; ++wy) {
            for (std::uint32_t wx = 0; wx < 256; ++wx) {
                const std::uint32_t expected = Formula(q.p00, q.p10, q.p01, q.p11, wx, wy);
                const std::uint32_t portable = d3d9::BilinearPortable(q.p00, q.p10, q.p01, q.p11, wx, wy);
                const std::uint32_t used = d3d9::Bilinear(q.p00, q.p10, q.p01, q.p11, wx, wy);
                // The count goes up at each mismatch but just the first five are printed; 17 quads
                // by 65536 weight pairs could otherwise flood the log.
                if ((portable != expected || used != expected) && ++wrong <= 5) {
                    ADD_FAILURE() << std::hex << q.p00 << " " << q.p10 << " " << q.p01 << " " << q.p11 << std::dec
                                  << " at " << wx << ", " << wy;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
