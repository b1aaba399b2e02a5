#include "tests/e2e/hvb1_road/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <numeric>

#include "driver/virtualizer/headphone_tables.h"
#include "tests/driver/virtualizer/time_domain_render.h"

namespace hvb1_road {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr size_t kNear = FramesOf(20);     // "within 20 ms of a switch"
constexpr size_t kSteady = FramesOf(400);  // the steady signal looked at on either side

}  // namespace

std::vector<UCHAR> SevenOneTones(ULONG seconds) {
    // Every second is the first one again (the tones repeat each period):
    // the first is computed, the others are its copies.
    const size_t periodBytes = kPeriod * kChannels * sizeof(SHORT);
    std::vector<UCHAR> pcm(periodBytes * seconds);
    if (seconds == 0) return pcm;
    for (size_t n = 0; n < kPeriod; ++n) {
        for (ULONG c = 0; c < kChannels; ++c) {
            // The phase reduced to one period first, so that frame n and
            // frame n + kPeriod get the very same sample.
            const double phase = kTwoPi * static_cast<double>((n * kToneHz[c]) % kRate) / kRate;
            const auto sample = static_cast<SHORT>(std::lround(kToneAmplitude * 32768.0 * std::sin(phase)));
            std::memcpy(&pcm[(n * kChannels + c) * sizeof(SHORT)], &sample, sizeof(sample));
        }
    }
    for (ULONG second = 1; second < seconds; ++second)
        std::memcpy(pcm.data() + second * periodBytes, pcm.data(), periodBytes);
    return pcm;
}

double ToneAmplitude(const std::vector<double>& ear, size_t from, size_t frames, ULONG hz) {
    // The tone's phasor repeats after one period of the tone at the rate:
    // each of the period's phasors is made once, the very values a phasor
    // per frame would give.
    const size_t period = kRate / std::gcd(hz, kRate);
    std::vector<std::complex<double>> phasors(std::min(period, frames));
    for (size_t n = 0; n < phasors.size(); ++n)
        phasors[n] = std::polar(1.0, -kTwoPi * static_cast<double>(((from + n) * hz) % kRate) / kRate);
    // Plain pointers: the sanitizer builds are unoptimised, and a vector's
    // subscript is a call there, millions of times a road.
    const double* x = ear.data() + from;
    const std::complex<double>* phasor = phasors.data();
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < frames; ++n) sum += x[n] * phasor[n % period];
    return 2.0 * std::abs(sum) / static_cast<double>(frames);
}

namespace {

// The channel's tone alone through the plain time-domain rendering, from
// the frame where every response overlaps the tone (the steady state) for
// one whole period of the tone at the stream's rate.
double RenderEarRatioDb(const time_domain::ResponseSet& set, ULONG channel) {
    const ULONG hz = kToneHz[channel];
    const size_t steady = headphone_tables::kHeadLength + set.tailLength;
    const size_t period = kRate / std::gcd(hz, kRate);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(steady + period, 0.0f));
    for (size_t n = 0; n < in[channel].size(); ++n)
        in[channel][n] = static_cast<float>(kToneAmplitude * std::sin(kTwoPi * static_cast<double>((n * hz) % kRate) / kRate));
    const auto out = time_domain::Render(set, time_domain::Groups(in, kChannels), steady);
    const std::vector<double> left(out[0].begin(), out[0].end());
    const std::vector<double> right(out[1].begin(), out[1].end());
    return 20.0 * std::log10(ToneAmplitude(left, steady, period, hz) / ToneAmplitude(right, steady, period, hz));
}

// Every road test asks for the same few ratios, each rendering a second of
// convolution: each is rendered once per process, for the responses it was
// rendered from (a test may install other tables).
struct ReferenceKey {
    std::uintptr_t head;
    std::uintptr_t tail;
    size_t tailLength;
    ULONG channel;
    auto operator<=>(const ReferenceKey&) const = default;
};

}  // namespace

double ReferenceEarRatioDb(LONG roomCode, LONG angleCode, ULONG channel) {
    const time_domain::ResponseSet set = time_domain::SetOf(headphone_tables::Current(), roomCode, angleCode);
    static std::mutex lock;
    static std::map<ReferenceKey, double> ratios;
    std::lock_guard guard(lock);
    const ReferenceKey key{reinterpret_cast<std::uintptr_t>(set.head), reinterpret_cast<std::uintptr_t>(set.tail),
                           set.tailLength, channel};
    auto found = ratios.find(key);
    if (found == ratios.end()) found = ratios.emplace(key, RenderEarRatioDb(set, channel)).first;
    return found->second;
}

LONG RoomCodeOf(ULONG room) { return room == 0 ? 3 : room == 2 ? 1 : 2; }
// Angle selection 3, the one the surround unit starts with.
LONG AngleCodeOf(ULONG variant) { return variant != 0 ? 40 : 39; }

SwitchSpan FindSwitch(const std::vector<double>& ear, size_t from, size_t to, double threshold) {
    SwitchSpan span;
    to = std::min(to, ear.size() - kPeriod);
    for (size_t n = std::max(from, kPeriod); n < to; ++n) {
        if (std::abs(ear[n] - ear[n - kPeriod]) <= threshold) continue;
        span.found = true;
        span.first = n;
        break;
    }
    if (!span.found) return span;
    span.last = span.first;
    for (size_t n = span.first; n < to; ++n)
        if (std::abs(ear[n] - ear[n + kPeriod]) > threshold) span.last = n;
    return span;
}

double LargestStep(const std::vector<double>& ear, size_t from, size_t to) {
    double largest = 0.0;
    for (size_t n = std::max<size_t>(from, 1); n < to && n < ear.size(); ++n)
        largest = std::max(largest, std::abs(ear[n] - ear[n - 1]));
    return largest;
}

StepCheck CheckSwitchSteps(const std::vector<double>& ear, const SwitchSpan& span) {
    const size_t nearFrom = span.first - kNear;
    const size_t nearTo = span.last + kNear + 1;
    const double steady = std::max(LargestStep(ear, nearFrom - kSteady, nearFrom), LargestStep(ear, nearTo, nearTo + kSteady));
    return {.switchStep = LargestStep(ear, nearFrom, nearTo), .bound = 1.5 * steady};
}

CutEar HardCut(const std::vector<double>& ear, const SwitchSpan& span) {
    const size_t from = span.first - kNear;
    const size_t to = span.last + kNear + 1;
    auto before = [&](size_t n) { return ear[n - kPeriod]; };
    auto after = [&](size_t n) { return ear[n + kPeriod]; };
    size_t cut = from + 1;
    for (size_t n = from + 1; n < span.first + kNear; ++n)
        if (std::abs(after(n) - before(n - 1)) > std::abs(after(cut) - before(cut - 1))) cut = n;
    // CheckSwitchSteps reads from the frame before its steady stretch ahead
    // of the switch (from the first frame, should that lie before the ear's
    // start) to the end of the steady stretch after it, or of the ear.
    const size_t kept = from > kSteady ? from - kSteady - 1 : 0;
    const size_t end = std::min(ear.size(), to + kSteady);
    CutEar out{.ear = std::vector<double>(ear.begin() + static_cast<std::ptrdiff_t>(kept),
                                          ear.begin() + static_cast<std::ptrdiff_t>(end)),
               .span = span};
    for (size_t n = from; n < to; ++n) out.ear[n - kept] = n < cut ? before(n) : after(n);
    out.span.first -= kept;
    out.span.last -= kept;
    return out;
}

size_t FirstSound(const std::vector<double>& left, const std::vector<double>& right) {
    for (size_t n = 0; n < left.size(); ++n)
        if (left[n] != 0.0 || right[n] != 0.0) return n;
    return left.size();
}

double PeakOf(const std::vector<double>& ear) {
    double peak = 0.0;
    for (double x : ear) peak = std::max(peak, std::abs(x));
    return peak;
}

namespace {

constexpr int kLargestLagFrames = 48;  // a millisecond: beyond any head's delay

}  // namespace

// The lags make several million products a channel: the sums read the ears
// through plain pointers, in this unit that the sanitizer builds optimise.
EarPlace PlaceOf(const std::vector<double>& leftEar, const std::vector<double>& rightEar, size_t from, size_t to) {
    const double* left = leftEar.data();
    const double* right = rightEar.data();
    double leftEnergy = 0.0, rightEnergy = 0.0;
    for (size_t n = from; n < to; ++n) {
        leftEnergy += left[n] * left[n];
        rightEnergy += right[n] * right[n];
    }
    double rightTrails = 0.0, leftTrails = 0.0;
    for (int lag = 1; lag <= kLargestLagFrames; ++lag) {
        double rightLater = 0.0, leftLater = 0.0;
        const double* rightLagged = right + lag;
        const double* leftLagged = left + lag;
        for (size_t n = from; n + kLargestLagFrames < to; ++n) {
            rightLater += left[n] * rightLagged[n];
            leftLater += right[n] * leftLagged[n];
        }
        rightTrails += rightLater * rightLater;
        leftTrails += leftLater * leftLater;
    }
    return {.leftOverRightDb = 10.0 * std::log10(leftEnergy / rightEnergy),
            .rightTrailsDb = 10.0 * std::log10(rightTrails / leftTrails)};
}

}  // namespace hvb1_road
