#pragma once
// What the HVB1 road measures in what the headset's ears received: one tone
// per input channel, read back by its exact bin; the ear ratio the
// virtualiser's responses give a channel alone, computed from the same
// response tables in the time domain; and the sample-to-sample steps around
// a switch, beside the steps of the steady signal on either side.
//
// Every tone has a whole number of hertz, so at 48 kHz the signal (and the
// output of any time-invariant rendering of it) repeats every 48000 frames:
// a frame and the frame one period earlier or later differ only where the
// rendering changed in between.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/windows_types.h"

namespace hvb1_road {

constexpr ULONG kRate = 48000;
constexpr ULONG kChannels = 8;
constexpr size_t kPeriod = kRate;  // frames after which the tones repeat
constexpr size_t FramesOf(unsigned milliseconds) { return size_t{kRate} / 1000 * milliseconds; }

// One tone per channel of 7.1 (front left, front right, centre, LFE, back
// left, back right, side left, side right), 100 Hz to 2 kHz.
constexpr ULONG kToneHz[kChannels] = {1000, 1250, 700, 110, 1600, 1900, 400, 550};
// Each tone's amplitude: the eight together stay far below any limiter's
// threshold, whatever pre-gain comes after the units.
constexpr double kToneAmplitude = 0.006;

// `seconds` of the eight tones, interleaved 16-bit PCM.
std::vector<UCHAR> SevenOneTones(ULONG seconds);

// The amplitude of a tone of `hz` (whole hertz) in `frames` frames of `ear`
// from `from`, `frames` a whole number of periods of the tone.
double ToneAmplitude(const std::vector<double>& ear, size_t from, size_t frames, ULONG hz);

// The left-to-right ratio, in dB, that the virtualiser's responses of the
// given room and angle codes give the tone of `channel` alone, convolved in
// the time domain (the plain rendering the virtualiser's tests hold it to).
double ReferenceEarRatioDb(LONG roomCode, LONG angleCode, ULONG channel);

// The room and angle codes the surround unit's values select in headphone
// mode with the angle it starts with.
LONG RoomCodeOf(ULONG room);
LONG AngleCodeOf(ULONG variant);

// Where one switch shows in an ear: `first` is the first frame that differs
// from the frame one period earlier, `last` the last that differs from the
// frame one period later (both searched in [from, to)); none when the ear
// never changes there.
struct SwitchSpan {
    bool found = false;
    size_t first = 0;
    size_t last = 0;
};
SwitchSpan FindSwitch(const std::vector<double>& ear, size_t from, size_t to, double threshold);

// The largest |x[n] - x[n - 1]| for n in [from, to).
double LargestStep(const std::vector<double>& ear, size_t from, size_t to);

// The steps within 20 ms of a switch against 1.5 x the largest step of the
// steady signal in the 400 ms on either side of it.
struct StepCheck {
    double switchStep = 0.0;
    double bound = 0.0;
    bool Holds() const { return switchStep <= bound; }
};
StepCheck CheckSwitchSteps(const std::vector<double>& ear, const SwitchSpan& span);

// The ear with the switch made as a hard cut: up to the frame of the cut
// the old steady signal (one period earlier), from it on the new (one period
// later), the cut where it jumps most within 20 ms of the switch. Only the
// stretch CheckSwitchSteps reads around the span is kept (seconds of audio
// copied for each switch otherwise), with the span placed in it:
// CheckSwitchSteps(cut.ear, cut.span) checks what it would over the whole ear.
struct CutEar {
    std::vector<double> ear;
    SwitchSpan span;
};
CutEar HardCut(const std::vector<double>& ear, const SwitchSpan& span);

// The frame at which the ears start to carry sound (none: the end).
size_t FirstSound(const std::vector<double>& left, const std::vector<double>& right);
// The largest |x|.
double PeakOf(const std::vector<double>& ear);

// Where one channel's sound sits between the ears in [from, to): the
// ears' energy ratio, and which ear trails in their correlation at lags of
// up to a millisecond.
struct EarPlace {
    double leftOverRightDb = 0.0;
    // How much the ears' correlation leans to the right ear hearing the
    // channel later: its energy at lags where the right ear trails, over
    // its energy at lags where the left ear trails (lag 0 counts for
    // neither: a pair spread across both ears puts a share there).
    double rightTrailsDb = 0.0;
};
EarPlace PlaceOf(const std::vector<double>& leftEar, const std::vector<double>& rightEar, size_t from, size_t to);

}  // namespace hvb1_road
