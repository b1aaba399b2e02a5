#pragma once
// The virtualiser's convolution written plainly in the time domain: the
// groups as CHeadphoneFir forms them, each group through its two head
// responses, the sum of the groups through the tail responses 1024 samples
// later, both ears doubled. The tests hold the FFT rendering against it and
// the benchmark runs it beside the virtualiser.
#include <cstddef>
#include <vector>

#include "driver/virtualizer/headphone_tables.h"

namespace time_domain {

struct ResponseSet {
    const float* head;  // 10 x 1024
    const float* tail;  // 2 x tailLength
    size_t tailLength;
};

inline ResponseSet SetOf(const headphone_tables::Tables& tables, LONG roomCode, LONG angleCode) {
    namespace ht = headphone_tables;
    const int family = ht::FamilyOf(angleCode);
    return {tables.head[roomCode - 1][ht::AngleIndex(angleCode)], tables.tail[roomCode - 1][family],
            ht::kTailLength[roomCode - 1][family]};
}

// Five group signals (two for two inputs) from `count` input channels.
inline std::vector<std::vector<float>> Groups(const std::vector<std::vector<float>>& in, size_t count) {
    const size_t frames = in[0].size();
    auto ch = [&](size_t c, size_t t) { return c < count ? in[c][t] : 0.0f; };
    const size_t mode = count <= 2 ? 2 : count <= 6 ? 6 : 8;
    std::vector<std::vector<float>> g(mode == 2 ? 2 : 5, std::vector<float>(frames));
    for (size_t t = 0; t < frames; ++t) {
        if (mode == 2) {
            g[0][t] = ch(0, t);
            g[1][t] = ch(1, t);
            continue;
        }
        g[0][t] = ch(0, t) + ch(3, t);
        g[1][t] = ch(1, t) + ch(3, t);
        g[2][t] = ch(2, t);
        // Eight inputs: the back pair spreads, the side pair joins whole.
        g[3][t] = mode == 8 ? 0.95f * ch(4, t) + 0.312f * ch(5, t) + ch(6, t) : ch(4, t);
        g[4][t] = mode == 8 ? 0.312f * ch(4, t) + 0.95f * ch(5, t) + ch(7, t) : ch(5, t);
    }
    return g;
}

// Left and right ear, as many frames as the groups, computed from frame
// `from` on (earlier frames stay 0); sums in double. Millions of products a
// call: its unit is compiled apart (time_domain_render.cpp), optimised in
// the sanitizer builds as the signal-processing libraries are.
std::vector<std::vector<float>> Render(const ResponseSet& set, const std::vector<std::vector<float>>& groups,
                                       size_t from = 0);

}  // namespace time_domain
