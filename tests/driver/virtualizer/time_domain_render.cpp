#include "tests/driver/virtualizer/time_domain_render.h"

#include <algorithm>

namespace time_domain {

namespace {

constexpr size_t kHead = headphone_tables::kHeadLength;
// Output frames summed side by side. Each frame's sum takes its products in
// the very order a frame on its own would (group by group, tap by tap, then
// the tail), so every output is bit for bit the plain sum; side by side, the
// frames' additions do not wait for each other, and each response tap is
// read once for all of them.
constexpr size_t kLanes = 4;

// Adds taps [0, taps[j]) of `h` against x[j - k] to sums[j], for the
// `lanes` frames at x[0], x[1], ...: `taps` does not fall from lane to lane.
void AddProducts(const float* h, const float* x, const size_t* taps, size_t lanes, double* sums) {
    size_t k = 0;
    if (lanes == kLanes) {
        double s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
        for (; k < taps[0]; ++k) {
            const double tap = h[k];
            s0 += tap * x[0 - static_cast<std::ptrdiff_t>(k)];
            s1 += tap * x[1 - static_cast<std::ptrdiff_t>(k)];
            s2 += tap * x[2 - static_cast<std::ptrdiff_t>(k)];
            s3 += tap * x[3 - static_cast<std::ptrdiff_t>(k)];
        }
        sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
    }
    for (size_t j = 0; j < lanes; ++j)
        for (size_t at = k; at < taps[j]; ++at)
            sums[j] += static_cast<double>(h[at]) * x[static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(at)];
}

}  // namespace

// The sums read through plain pointers: a vector's subscript is a call
// wherever this unit is built unoptimised.
std::vector<std::vector<float>> Render(const ResponseSet& set, const std::vector<std::vector<float>>& groups,
                                       size_t from) {
    const size_t frames = groups[0].size();
    std::vector<float> mono(frames, 0.0f);
    for (const auto& g : groups)
        for (size_t t = 0; t < frames; ++t) mono[t] += g[t];
    std::vector<const float*> group(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) group[g] = groups[g].data();
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (size_t ear = 0; ear < 2; ++ear) {
        const float* tail = set.tail + ear * set.tailLength;
        for (size_t t = from; t < frames; t += kLanes) {
            const size_t lanes = std::min(kLanes, frames - t);
            double sums[kLanes] = {};
            size_t taps[kLanes] = {};
            for (size_t j = 0; j < lanes; ++j) taps[j] = std::min(t + j + 1, kHead);
            for (size_t g = 0; g < group.size(); ++g)
                AddProducts(set.head + (2 * g + ear) * kHead, group[g] + t, taps, lanes, sums);
            // The tail hears the groups' sum 1024 frames late: from frame
            // t + j - 1024 back, once that frame exists.
            size_t first = 0;
            while (first < lanes && t + first < kHead) ++first;
            if (first < lanes) {
                for (size_t j = first; j < lanes; ++j) taps[j] = std::min(t + j - kHead + 1, set.tailLength);
                AddProducts(tail, mono.data() + (t + first - kHead), taps + first, lanes - first, sums + first);
            }
            for (size_t j = 0; j < lanes; ++j) out[ear][t + j] = static_cast<float>(2.0 * sums[j]);
        }
    }
    return out;
}

}  // namespace time_domain
