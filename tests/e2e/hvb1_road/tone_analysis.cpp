#include "tests/e2e/hvb1_road/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "driver/virtualizer/headphone_tables.h"
#include "tests/driver/virtualizer/time_domain_render.h"

namespace hvb1_road {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr size_t kNear = FramesOf(20);     // "within 20 ms of a switch"
constexpr size_t kSteady = FramesOf(400);  // the steady signal looked at on either side

}  // namespace

std::vector<UCHAR> SevenOneTones(ULONG seconds) {
    const size_t frames = size_t{kRate} * seconds;
    std::vector<UCHAR> pcm(frames * kChannels * sizeof(SHORT));
    for (size_t n = 0; n < frames; ++n) {
        for (ULONG c = 0; c < kChannels; ++c) {
            // The phase reduced to one period first, so that frame n and
            // frame n + kPeriod get the very same sample.
            const double phase = kTwoPi * static_cast<double>((n * kToneHz[c]) % kRate) / kRate;
            const auto sample = static_cast<SHORT>(std::lround(kToneAmplitude * 32768.0 * std::sin(phase)));
            std::memcpy(&pcm[(n * kChannels + c) * sizeof(SHORT)], &sample, sizeof(sample));
        }
    }
    return pcm;
}

double ToneAmplitude(const std::vector<double>& ear, size_t from, size_t frames, ULONG hz) {
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < frames; ++n) {
        const double phase = kTwoPi * static_cast<double>(((from + n) * hz) % kRate) / kRate;
        sum += ear[from + n] * std::polar(1.0, -phase);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(frames);
}

// The channel alone through the responses: the groups an impulse on it
// makes (as the time-domain render forms them), each group through its two
// head responses, their sum through the tail responses one head later,
// both ears doubled; then each ear's response at the tone's frequency.
double ReferenceEarRatioDb(LONG roomCode, LONG angleCode, ULONG channel) {
    const time_domain::ResponseSet set = time_domain::SetOf(headphone_tables::Current(), roomCode, angleCode);
    std::vector<std::vector<float>> impulse(kChannels, std::vector<float>(1, 0.0f));
    impulse[channel][0] = 1.0f;
    const std::vector<std::vector<float>> groups = time_domain::Groups(impulse, kChannels);
    double total = 0.0;
    for (const auto& group : groups) total += group[0];
    constexpr size_t kHead = headphone_tables::kHeadLength;
    const double omega = kTwoPi * kToneHz[channel] / kRate;
    double magnitude[2] = {};
    for (size_t ear = 0; ear < 2; ++ear) {
        std::complex<double> response = 0.0;
        for (size_t t = 0; t < kHead; ++t) {
            double tap = 0.0;
            for (size_t g = 0; g < groups.size(); ++g) tap += groups[g][0] * set.head[(2 * g + ear) * kHead + t];
            response += 2.0 * tap * std::polar(1.0, -omega * static_cast<double>(t));
        }
        const float* tail = set.tail + ear * set.tailLength;
        for (size_t t = 0; t < set.tailLength; ++t)
            response += 2.0 * total * tail[t] * std::polar(1.0, -omega * static_cast<double>(kHead + t));
        magnitude[ear] = std::abs(response);
    }
    return 20.0 * std::log10(magnitude[0] / magnitude[1]);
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

std::vector<double> HardCut(const std::vector<double>& ear, const SwitchSpan& span) {
    const size_t from = span.first - kNear;
    const size_t to = span.last + kNear + 1;
    auto before = [&](size_t n) { return ear[n - kPeriod]; };
    auto after = [&](size_t n) { return ear[n + kPeriod]; };
    size_t cut = from + 1;
    for (size_t n = from + 1; n < span.first + kNear; ++n)
        if (std::abs(after(n) - before(n - 1)) > std::abs(after(cut) - before(cut - 1))) cut = n;
    std::vector<double> out = ear;
    for (size_t n = from; n < to; ++n) out[n] = n < cut ? before(n) : after(n);
    return out;
}

}  // namespace hvb1_road
