#include "tests/driver/virtualizer/time_domain_sums.h"

#include "platform/dsp/kernel_accesses.h"

namespace time_domain {

namespace {

// Output frames summed side by side. Each frame's sum takes its products in
// the very order a frame on its own would (group by group, tap by tap, then
// the tail), so every output is bit for bit the plain sum; side by side, the
// frames' additions do not wait for each other, and each response tap is
// read once for all of them.
constexpr size_t kLanes = 4;

size_t Smaller(size_t a, size_t b) { return a < b ? a : b; }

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

// Frame t in [from, frames) reads each group's head taps [0, min(t + 1,
// head)) against the group's frames back to t + 1 - head (or 0), and from
// frame `head` on the tail taps [0, min(t + 1 - head, tail)) against the
// sum's frames t - head back to t + 1 - head - tail (or 0); it writes out[t].
void ReportAccesses(const EarSums& in, float* out) {
    if (in.frames <= in.from) return;
    const size_t head = in.headLength;
    const size_t firstRead = in.from + 1 > head ? in.from + 1 - head : 0;
    for (size_t g = 0; g < in.groupCount; ++g) {
        dsp::KernelReads(in.heads[g], Smaller(in.frames, head) * sizeof(float));
        dsp::KernelReads(in.groups[g] + firstRead, (in.frames - firstRead) * sizeof(float));
    }
    if (in.frames > head) {
        const size_t first = in.from > head ? in.from : head;  // the first frame that hears the tail
        const size_t back = first + 1 - head;                  // the taps it takes, at most
        const size_t firstMono = back > in.tailLength ? back - in.tailLength : 0;
        dsp::KernelReads(in.tail, Smaller(in.frames - head, in.tailLength) * sizeof(float));
        dsp::KernelReads(in.mono + firstMono, (in.frames - head - firstMono) * sizeof(float));
    }
    dsp::KernelWrites(out + in.from, (in.frames - in.from) * sizeof(float));
}

}  // namespace

void SumEar(const EarSums& in, float* out) {
    ReportAccesses(in, out);
    const size_t head = in.headLength;
    for (size_t t = in.from; t < in.frames; t += kLanes) {
        const size_t lanes = Smaller(kLanes, in.frames - t);
        double sums[kLanes] = {};
        size_t taps[kLanes] = {};
        for (size_t j = 0; j < lanes; ++j) taps[j] = Smaller(t + j + 1, head);
        for (size_t g = 0; g < in.groupCount; ++g) AddProducts(in.heads[g], in.groups[g] + t, taps, lanes, sums);
        // The tail hears the groups' sum `head` frames late: from frame
        // t + j - head back, once that frame exists.
        size_t first = 0;
        while (first < lanes && t + first < head) ++first;
        if (first < lanes) {
            for (size_t j = first; j < lanes; ++j) taps[j] = Smaller(t + j - head + 1, in.tailLength);
            AddProducts(in.tail, in.mono + (t + first - head), taps + first, lanes - first, sums + first);
        }
        for (size_t j = 0; j < lanes; ++j) out[t + j] = static_cast<float>(2.0 * sums[j]);
    }
}

}  // namespace time_domain
