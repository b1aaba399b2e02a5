#include "tools/hrtf_tables/response_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Where the near and far ears of the +-40 degree front pair peak.
constexpr int kNearPeakTap = 7;
constexpr int kFarPeakTap = 20;
// The in-band level of the centre's left-ear response (the output doubles it).
constexpr double kCentreLevel = 0.25;
constexpr double kBandLowHz = 200.0;
constexpr double kBandHighHz = 2000.0;

constexpr int kSurroundAzimuth = 110;
constexpr int kSideAzimuth = 90;

struct Reflection {
    int delay;      // taps after the direct sound
    double gain;
    int azimuthOffset;  // image direction: source azimuth + offset (mirrored for a right-side source)
    bool rearWall;      // image at 180 - azimuth instead
};
// By room code 1 (smallest) ... 3 (largest).
constexpr Reflection kReflections[3][3] = {
    {{110, 0.35, 50, false}, {190, 0.25, 0, true}, {270, 0.20, -60, false}},
    {{180, 0.40, 50, false}, {310, 0.30, 0, true}, {420, 0.25, -60, false}},
    {{260, 0.45, 50, false}, {450, 0.35, 0, true}, {600, 0.30, -60, false}},
};
// Off the centre line (families b and c): walls on the left side reflect
// earlier, on the right later.
constexpr double kNearWallFactor = 0.85;
constexpr double kFarWallFactor = 1.15;

// Tail level at its start, by room code; family b a little lower.
constexpr double kTailLevel[3] = {0.020, 0.025, 0.030};
constexpr double kFamilyBTailFactor = 0.9;
constexpr double kTailSmoothing = 0.35;  // one-pole low-pass coefficient

int FrontAzimuth(int angleCode) {
    switch (angleCode) {
        case 24: case 25: return 25;
        case 29: case 30: case 31: return 30;
        case 34: case 35: return 35;
        default: return 40;
    }
}

int RoundTo5(double degrees) { return static_cast<int>(std::lround(degrees / 5.0)) * 5; }

int PeakTap(const std::vector<double>& x) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(x.size()); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}

double BandLevel(const std::vector<double>& x) {
    double sum = 0.0;
    int count = 0;
    for (double hz = kBandLowHz; hz <= kBandHighHz; hz += 50.0, ++count) {
        const Phasor p = FirResponse(x.data(), static_cast<int>(x.size()), hz);
        sum += std::hypot(p.re, p.im);
    }
    return sum / count;
}

void AddDelayed(std::vector<double>& into, const std::vector<double>& x, int delay, double gain) {
    for (size_t i = 0; i < x.size(); ++i) {
        const long t = static_cast<long>(i) + delay;
        if (t >= 0 && t < static_cast<long>(into.size())) into[t] += gain * x[i];
    }
}

// Radix-2 complex FFT in place (n a power of two); inverse unscaled.
void Fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * kPi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// A small deterministic generator, so the tables are the same on every build.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

}  // namespace

Phasor FirResponse(const double* taps, int count, double hz) {
    const double w = 2.0 * kPi * hz / kMeasuredRate;
    Phasor p{0.0, 0.0};
    for (int n = 0; n < count; ++n) {
        p.re += taps[n] * std::cos(w * n);
        p.im -= taps[n] * std::sin(w * n);
    }
    return p;
}

ResponseDesign::ResponseDesign(const MeasuredSet& measured) : measured_(measured) {
    scale_ = kCentreLevel / BandLevel(measured.At(0).left);
    const MeasuredPair& front = measured.At(40);
    farExtra_ = kFarPeakTap - kNearPeakTap - (PeakTap(front.right) - PeakTap(front.left));
}

std::vector<double> ResponseDesign::Ear(int azimuth, bool leftEar) const {
    const MeasuredPair& pair = measured_.At(azimuth);
    const std::vector<double>& raw = leftEar ? pair.left : pair.right;
    const int wrapped = ((azimuth % 360) + 360) % 360;
    const bool sourceRight = wrapped > 180;
    const bool far = wrapped != 0 && wrapped != 180 && sourceRight == leftEar;
    // Both ears move with the near ear's peak (the left ear's for sources
    // straight ahead or behind).
    const int shift = kNearPeakTap - PeakTap(sourceRight ? pair.right : pair.left);
    std::vector<double> out(kHeadLength, 0.0);
    AddDelayed(out, raw, shift + (far ? farExtra_ : 0), scale_);
    return out;
}

void ResponseDesign::AddSource(std::vector<double>& left, std::vector<double>& right, int azimuth, int roomCode,
                               bool offCentre, bool mirror) const {
    // A mirrored source is rendered as the left-side one at `azimuth`, its
    // ears swapped.
    const int a = azimuth;
    std::vector<double>& intoLeft = mirror ? right : left;  // where the left ear's response goes
    std::vector<double>& intoRight = mirror ? left : right;
    AddDelayed(intoLeft, Ear(a, true), 0, 1.0);
    AddDelayed(intoRight, Ear(a, false), 0, 1.0);
    const bool rightSide = azimuth < 0;
    for (const Reflection& r : kReflections[roomCode - 1]) {
        const int offset = rightSide ? -r.azimuthOffset : r.azimuthOffset;
        int image = r.rearWall ? 180 - a : a + offset;
        image = RoundTo5(std::clamp(image, -179, 179));
        double delay = r.delay;
        if (offCentre) delay *= (image > 0 && image < 180) ? kNearWallFactor : kFarWallFactor;
        const int taps = static_cast<int>(std::lround(delay));
        AddDelayed(intoLeft, Ear(image, true), taps, r.gain);
        AddDelayed(intoRight, Ear(image, false), taps, r.gain);
    }
}

std::vector<float> ResponseDesign::HeadSet(int roomCode, int angleCode) const {
    const bool familyA = angleCode % 5 == 4;
    const bool familyC = angleCode == 31;
    const int front = FrontAzimuth(angleCode);
    const int surround = familyC ? kSideAzimuth : kSurroundAzimuth;
    // Group azimuths: front left, front right, centre, left and right surround.
    const int azimuths[5] = {front, -front, 0, surround, -surround};
    std::vector<std::vector<double>> responses(kHeadResponses, std::vector<double>(kHeadLength, 0.0));
    for (int g = 0; g < 5; ++g) {
        // Family a renders the left-side sources and the centre's left ear,
        // and mirrors the rest.
        const bool mirror = familyA && azimuths[g] < 0;
        AddSource(responses[2 * g], responses[2 * g + 1], mirror ? -azimuths[g] : azimuths[g], roomCode, !familyA,
                  mirror);
    }
    if (familyA) responses[5] = responses[4];  // the centre: both ears of the left ear
    std::vector<float> set;
    set.reserve(kHeadResponses * kHeadLength);
    for (const auto& r : responses)
        for (double v : r) set.push_back(static_cast<float>(v));
    return set;
}

std::vector<float> ResponseDesign::TailSet(int roomCode, int family, int length) const {
    std::vector<float> set;
    set.reserve(2 * static_cast<size_t>(length));
    const double level = kTailLevel[roomCode - 1] * (family == 1 ? kFamilyBTailFactor : 1.0);
    for (int ear = 0; ear < 2; ++ear) {
        Noise noise(0x5EED0000u + static_cast<std::uint32_t>(roomCode * 16 + family * 4 + ear));
        double smooth = 0.0;
        for (int t = 0; t < length; ++t) {
            smooth += kTailSmoothing * (noise.Next() - smooth);
            const double envelope = level * std::pow(10.0, -3.0 * t / length);  // -60 dB at the end
            set.push_back(static_cast<float>(envelope * smooth / kTailSmoothing * 0.5));
        }
    }
    return set;
}

ResponseDesign::Crosstalk ResponseDesign::CrosstalkPair(int degrees) const {
    constexpr int kFft = 2048;
    // The measured responses start about 50 taps late; the inverse needs room
    // before its main tap for what the far ear's response asks of it.
    constexpr int kModellingDelay = 128;
    constexpr int kFadeTaps = 48;
    // Regularisation, relative to the mean |D|^2 in band; much stronger
    // outside 150 Hz-10 kHz, where a 256-tap inverse cannot follow.
    constexpr double kBeta = 0.002;
    constexpr double kOutOfBandBeta = 0.5;

    const MeasuredPair& pair = measured_.At(degrees);
    const double gain = 1.0 / BandLevel(pair.left);
    Crosstalk out;
    out.nearEar.resize(pair.left.size());
    out.farEar.resize(pair.right.size());
    for (size_t i = 0; i < pair.left.size(); ++i) {
        out.nearEar[i] = gain * pair.left[i];
        out.farEar[i] = gain * pair.right[i];
    }
    std::vector<std::complex<double>> hi(kFft), hc(kFft);
    for (size_t i = 0; i < out.nearEar.size(); ++i) {
        hi[i] = out.nearEar[i];
        hc[i] = out.farEar[i];
    }
    Fft(hi, false);
    Fft(hc, false);
    std::vector<std::complex<double>> d(kFft);
    double meanD = 0.0;
    int inBand = 0;
    for (int k = 0; k < kFft; ++k) {
        d[k] = hi[k] * hi[k] - hc[k] * hc[k];
        const double hz = std::min(k, kFft - k) * kMeasuredRate / kFft;
        if (hz >= 500.0 && hz <= 4000.0) {
            meanD += std::norm(d[k]);
            ++inBand;
        }
    }
    meanD /= inBand;
    std::vector<std::complex<double>> a(kFft), b(kFft);
    for (int k = 0; k < kFft; ++k) {
        const double hz = std::min(k, kFft - k) * kMeasuredRate / kFft;
        const double beta = (hz >= 150.0 && hz <= 10000.0 ? kBeta : kOutOfBandBeta) * meanD;
        const double w = -2.0 * kPi * k * kModellingDelay / kFft;
        const std::complex<double> delay(std::cos(w), std::sin(w));
        const std::complex<double> inv = std::conj(d[k]) / (std::norm(d[k]) + beta) * delay;
        a[k] = hi[k] * inv;
        b[k] = -hc[k] * inv;
    }
    Fft(a, true);
    Fft(b, true);
    out.ab.resize(2 * kCtcTaps);
    for (int n = 0; n < kCtcTaps; ++n) {
        const double fade = n < kCtcTaps - kFadeTaps ? 1.0 : 0.5 + 0.5 * std::cos(kPi * (n - (kCtcTaps - kFadeTaps)) / kFadeTaps);
        out.ab[n] = static_cast<float>(a[n].real() / kFft * fade);
        out.ab[kCtcTaps + n] = static_cast<float>(b[n].real() / kFft * fade);
    }
    // What the truncated pair achieves.
    std::vector<double> fa(out.ab.begin(), out.ab.begin() + kCtcTaps), fb(out.ab.begin() + kCtcTaps, out.ab.end());
    out.worstSeparationDb = -1e9;
    for (double hz = 500.0; hz <= 4000.0; hz += 25.0) {
        const int n = static_cast<int>(out.nearEar.size());
        const Phasor pi = FirResponse(out.nearEar.data(), n, hz), pc = FirResponse(out.farEar.data(), n, hz);
        const Phasor pa = FirResponse(fa.data(), kCtcTaps, hz), pb = FirResponse(fb.data(), kCtcTaps, hz);
        const std::complex<double> ci(pi.re, pi.im), cc(pc.re, pc.im), ca(pa.re, pa.im), cb(pb.re, pb.im);
        const double direct = std::abs(ci * ca + cc * cb), cross = std::abs(cc * ca + ci * cb);
        out.worstSeparationDb = std::max(out.worstSeparationDb, 20.0 * std::log10(cross / direct));
    }
    return out;
}
