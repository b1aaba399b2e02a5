/*
 * Renders both ears in the time domain: it adds the group signals into one mono signal, picks each
 * ear's head and tail responses out of the set, and leaves the summing to SumEar.
 */
#include "tests/driver/virtualizer/time_domain_render.h"

#include "tests/driver/virtualizer/time_domain_sums.h"

namespace time_domain {

// The sums read through plain pointers (time_domain_sums.cpp): a
// vector's subscript is a call wherever this unit is built unoptimised.
std::vector<std::vector<float>> Render(const ResponseSet& set, const std::vector<std::vector<float>>& groups,
                                       size_t from) {
    const size_t frames = groups[0].size();
    std::vector<float> mono(frames, 0.0f);
    for (const auto& g : groups)
        for (size_t t = 0; t < frames; ++t) mono[t] += g[t];
    std::vector<const float*> group(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) group[g] = groups[g].data();
    // Zeroed here because SumEar writes nothing before frame `from`.
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (size_t ear = 0; ear < 2; ++ear) {
        std::vector<const float*> heads(groups.size());
        // Head responses lie group by group, left ear before right: group 1's right ear is block 2
        // * 1 + 1 = 3, starting at 3 * kHeadLength.
        for (size_t g = 0; g < groups.size(); ++g) heads[g] = set.head + (2 * g + ear) * headphone_tables::kHeadLength;
        SumEar({.heads = heads.data(),
                .headLength = headphone_tables::kHeadLength,
                .groups = group.data(),
                .groupCount = group.size(),
                .mono = mono.data(),
                .tail = set.tail + ear * set.tailLength,
                .tailLength = set.tailLength,
                .frames = frames,
                .from = from},
               out[ear].data());
    }
    return out;
}

}  // namespace time_domain
