#pragma once
// CHeadphoneFir renders up to eight input channels to two ear signals by
// partitioned FFT convolution (overlap-save, 512-frame blocks at 44.1 kHz)
// with the response set of a room and an angle (headphone_tables.h), then
// runs the crosstalk stage (off: a 255-sample delay; on: the pair A, B of an
// angle, left = A*L + B*R, right = B*L + A*R).
//
// Inputs form five groups: front left and front right (each with the LFE,
// channel 3), centre, left surround and right surround. Eight inputs spread
// the back pair slightly and add the side pair whole: group 3 = 0.95 ch4 +
// 0.312 ch5 + ch6, group 4 = 0.312 ch4 + 0.95 ch5 + ch7. Each group meets its two
// head responses (1024 taps, 2 partitions); the sum of all groups meets the
// room's tail responses 1024 samples later. Input counts other than 2, 6 and
// 8 run as the next larger count, the extra inputs silent.
//
// CHeadphoneSurroundApp hosts it in a CAudioApp (44.1 kHz, 6 inputs, 2
// outputs at construction). A room or angle change (SetRoomAngle, from any
// thread) only records the codes; the next block loads the new responses,
// renders the same block again with them and crossfades linearly over the
// block, in scratch allocated with the app.
//
// Construction and SetCtcAngle allocate (PASSIVE_LEVEL, no stream running);
// processing never allocates or waits.
#include "driver/adapter/pool_object.h"
#include "driver/virtualizer/audioapp.h"
#include "platform/dsp/fft_real_1024.h"
#include "platform/dsp/fir_filter.h"

constexpr ULONG HEADPHONEFIR_N = 512;
constexpr LONG ROOMSIZE_UNDEFINED = -1;
constexpr LONG SPEAKERANGLE_UNDEFINED = -1;
constexpr LONG CTCANGLE_UNDEFINED = -1;

class CHeadphoneFir {
public:
    static constexpr ULONG kSpectrum = 2 * HEADPHONEFIR_N;
    static constexpr ULONG kGroups = 5;
    static constexpr ULONG kHeadPartitions = 2;
    static constexpr ULONG kMaxTailPartitions = 14;
    static constexpr ULONG kCtcTaps = 256;

    CHeadphoneFir();
    ~CHeadphoneFir() = default;
    CHeadphoneFir(const CHeadphoneFir&) = delete;
    CHeadphoneFir& operator=(const CHeadphoneFir&) = delete;

    // The FFT specification exists and a response set is loaded.
    bool IsReady() const { return fft_ != nullptr && heads_ > 0 && tails_ > 0; }

    // Room index 0 -> room code 3, 1 -> 2, 2 -> 1, any other -> 2; an angle
    // code outside the tables -> 24. Loaded by the next block.
    void SetRoomAngle(LONG roomIndex, LONG angleCode);
    bool ChangePending() const;
    // The codes last asked for (loaded or pending).
    LONG Room() const;
    LONG Angle() const;
    // The number of head and tail partitions loaded (-1 before a load).
    LONG HeadPartitions() const { return heads_; }
    LONG TailPartitions() const { return tails_; }
    // Loads the set of the stored room and angle; clears the change flag.
    void SelectResponses();

    // One block: 2 outputs, `inputCount` inputs, HEADPHONEFIR_N frames.
    // With `reuse` set, the last block again from its stored spectra with
    // the responses now loaded.
    void Process(float* const* outputs, const float* const* inputs, ULONG inputCount, bool reuse);
    // 5, 10, 15, 20 or 30 degrees: the stage on with that pair; any other
    // value: off. False when the stage's filters could not be made (it is
    // off then).
    bool SetCtcAngle(LONG degrees);
    LONG CtcAngle() const { return ctcAngle_; }
    // In place allowed.
    void ProcessCtc(float* left, float* right);
    // Clears history, rings, accumulators and crosstalk scratch; responses,
    // crosstalk filters and the delay history of the off stage are kept.
    void Reset();

private:
    void LoadPartitions(const float* response, ULONG length, float* spectra);
    void FrameGroup(ULONG group, const float* current);
    static const float* Silent();

    dsp::FftReal1024Ptr fft_;
    LONG room_ = ROOMSIZE_UNDEFINED;  // of the loaded set
    LONG angle_ = SPEAKERANGLE_UNDEFINED;
    // A change waiting for the next block: room code x 256 + angle code, 0
    // for none; one word, so a block never takes a room with the wrong angle.
    mutable LONG pending_ = 0;
    LONG heads_ = -1;
    LONG tails_ = -1;
    ULONG head_ = 0;  // ring indices, moving backwards
    ULONG tail_ = 0;
    alignas(64) float headSpectra_[10][kHeadPartitions][kSpectrum] = {};
    alignas(64) float tailSpectra_[2][kMaxTailPartitions][kSpectrum] = {};
    alignas(64) float groupRing_[kGroups][kHeadPartitions][kSpectrum] = {};
    alignas(64) float tailRing_[kMaxTailPartitions][kSpectrum] = {};
    alignas(64) float history_[kGroups][HEADPHONEFIR_N] = {};
    alignas(64) float group_[kGroups][HEADPHONEFIR_N] = {};
    alignas(64) float accumulator_[2][kSpectrum] = {};
    alignas(64) float scratch_[2][kSpectrum] = {};  // the spectrum sum's
    // Crosstalk stage.
    LONG ctcAngle_ = CTCANGLE_UNDEFINED;
    ULONG ctcTaps_ = 1;
    float sumTaps_[kCtcTaps] = {};
    float differenceTaps_[kCtcTaps] = {};
    dsp::FirFilterPtr sumFilter_;
    dsp::FirFilterPtr differenceFilter_;
    alignas(64) float sum_[HEADPHONEFIR_N] = {};
    alignas(64) float difference_[HEADPHONEFIR_N] = {};
    // The filter outputs, or (off) 256 samples of history and the new block.
    alignas(64) float ctcBuffer_[2][kCtcTaps + HEADPHONEFIR_N] = {};
};

class CHeadphoneSurroundApp : public CAudioApp {
public:
    CHeadphoneSurroundApp();
    ~CHeadphoneSurroundApp() override = default;

    CHeadphoneFir& Fir() { return fir_; }
    const CHeadphoneFir& Fir() const { return fir_; }
    // The app and its convolution can run.
    bool CanRun() const { return IsReady() && fir_.IsReady(); }

protected:
    void ProcessBlock(float* const* outputs, ULONG outputCount, const float* const* inputs, ULONG inputCount,
                      ULONG length) override;
    void Reset() override;

private:
    CHeadphoneFir fir_;
    // The re-render of a block after a response change.
    alignas(64) float crossfade_[2][HEADPHONEFIR_N] = {};
};
