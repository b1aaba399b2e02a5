#pragma once
// The products of the plain time-domain rendering (time_domain_render.h) for
// one ear, over plain pointers. Billions of products a test program: under
// ThreadSanitizer this unit runs uninstrumented and tells on entry what it
// reads and writes; it touches nothing else, and uses no shared template
// (an uninstrumented copy of one could stand in for everyone's).
#include <cstddef>

namespace time_domain {

struct EarSums {
    const float* const* heads;  // each group's response for this ear, headLength taps
    size_t headLength;
    const float* const* groups; // the group signals, `frames` each
    size_t groupCount;
    const float* mono;          // the groups' sum, `frames`
    const float* tail;          // this ear's tail response
    size_t tailLength;
    size_t frames;
    size_t from;
};

// out[t] for t in [from, frames): twice the sum of each group through its
// head response and of `mono` through the tail `headLength` frames late, summed in
// double; out[t] below `from` is left as it was.
void SumEar(const EarSums& in, float* out);

}  // namespace time_domain
