#pragma once
// How the virtualiser's tables are made from the measured responses.
//
// Loudspeaker azimuths (degrees, left positive): the front pair at +-25 for
// angle codes 24/25, +-30 for 29/30, +-35 for 34/35, +-40 for 39/40, the
// centre at 0, the surround pair at +-110. Family a (24, 29, 34, 39) is made
// from the left-side measurements and mirrored, so its sets are exactly
// left/right symmetric; family b (25, 30, 35, 40) takes every loudspeaker's
// own measurement and puts the listener off the room's centre line (walls on
// the left nearer, on the right farther), so its sets are not symmetric. (The
// normal-pinna set is itself mirrored: a position's left ear equals its
// mirror position's right ear, so family b's direct paths are symmetric and
// its asymmetry is the room's.)
// Family c (code 31) is family b's room with the front pair at +-30 and the
// surround pair beside the listener at +-90.
//
// A head response (1024 taps) is the loudspeaker's measured response, shifted
// so that the near ear of the +-40 degree front pair peaks at tap 7 and its
// far ear at tap 20 (the far ear keeps its measured delay relative to the near
// one otherwise), plus three early reflections, each the measured response
// of its image direction, delayed and attenuated by the room (room code 1 the
// smallest, 3 the largest).
// A tail response is decaying noise, low-pass smoothed, one noise for each
// ear; its level falls by 60 dB over the tail's length.
// A crosstalk pair A, B is the regularised inverse of the symmetric
// loudspeaker-to-ear system of a front pair at +-angle:
//   [A B; B A] = [Hi Hc; Hc Hi]^-1 with a modelling delay,
// Hi and Hc the near-ear and far-ear responses, truncated to 256 taps.
#include <vector>

#include "tools/hrtf_tables/measured_set.h"

constexpr int kHeadResponses = 10;
constexpr int kHeadLength = 1024;
constexpr int kCtcTaps = 256;

class ResponseDesign {
public:
    explicit ResponseDesign(const MeasuredSet& measured);

    // 10 x 1024 floats in the table order.
    std::vector<float> HeadSet(int roomCode, int angleCode) const;
    // 2 x length floats.
    std::vector<float> TailSet(int roomCode, int family, int length) const;

    struct Crosstalk {
        std::vector<float> ab;        // A then B, kCtcTaps each
        std::vector<double> nearEar;  // the system inverted: near-ear response
        std::vector<double> farEar;   // and far-ear response (in-band gain 1)
        double worstSeparationDb;     // cross path over direct path, 500 Hz-4 kHz
    };
    Crosstalk CrosstalkPair(int degrees) const;

private:
    // The measured response of an ear for a source at `azimuth`, scaled and
    // shifted as every head response is.
    std::vector<double> Ear(int azimuth, bool leftEar) const;
    void AddSource(std::vector<double>& left, std::vector<double>& right, int azimuth, int roomCode, bool offCentre,
                   bool mirror) const;

    const MeasuredSet& measured_;
    double scale_ = 1.0;
    int farExtra_ = 0;  // taps the far ear moves beyond the shift
};

// Magnitude and phase of an FIR at a frequency (Hz) for 44.1 kHz.
struct Phasor {
    double re, im;
};
Phasor FirResponse(const double* taps, int count, double hz);
