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
// `from` on (earlier frames stay 0); sums in double. The inner sums read
// through plain pointers: an unoptimised sanitizer build pays a call for
// every vector subscript, and the road tests render seconds of this.
inline std::vector<std::vector<float>> Render(const ResponseSet& set, const std::vector<std::vector<float>>& groups,
                                              size_t from = 0) {
    constexpr size_t kHead = headphone_tables::kHeadLength;
    const size_t frames = groups[0].size();
    std::vector<float> mono(frames, 0.0f);
    for (const auto& g : groups)
        for (size_t t = 0; t < frames; ++t) mono[t] += g[t];
    std::vector<const float*> group(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) group[g] = groups[g].data();
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (size_t ear = 0; ear < 2; ++ear) {
        const float* tail = set.tail + ear * set.tailLength;
        for (size_t t = from; t < frames; ++t) {
            double sum = 0.0;
            for (size_t g = 0; g < group.size(); ++g) {
                const float* h = set.head + (2 * g + ear) * kHead;
                const float* x = group[g] + t;  // x[-k] is the group's frame t - k
                const size_t taps = t + 1 < kHead ? t + 1 : kHead;
                for (size_t k = 0; k < taps; ++k) sum += static_cast<double>(h[k]) * *(x - k);
            }
            if (t >= kHead) {
                const size_t span = t - kHead + 1;
                const size_t taps = span < set.tailLength ? span : set.tailLength;
                const float* x = mono.data() + (t - kHead);
                for (size_t k = 0; k < taps; ++k) sum += static_cast<double>(tail[k]) * *(x - k);
            }
            out[ear][t] = static_cast<float>(2.0 * sum);
        }
    }
    return out;
}

}  // namespace time_domain
