#pragma once
// CSrc: integer-factor conversion between a device rate and the virtualiser's
// internal rate. Down filters (anti-alias) then keeps every factor-th sample;
// Up inserts factor - 1 zeros after every sample, filters (anti-image) and
// scales by the factor. Both filters are CLinearPhaseIir, so even factor 1
// (48 kHz against 44.1 kHz) low-passes at a quarter of the rate.
//
// Only factors 1 and 2 have filters: a converter of any other factor is not
// ready, and its owner must refuse the rate. Construction allocates
// (PASSIVE_LEVEL); Down and Up never allocate or wait.
#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_object.h"
#include "driver/virtualizer/linearphaseiir.h"

class CSrc : public CPoolObject {
public:
    static constexpr ULONG kWorkLength = 4096;

    // Direction 1 (device rate above the internal rate), -1 (below) or 0;
    // factor = the larger rate / the smaller (integer division).
    CSrc(ULONG deviceRate, ULONG internalRate);
    ~CSrc();
    CSrc(const CSrc&) = delete;
    CSrc& operator=(const CSrc&) = delete;

    static LONG DirectionOf(ULONG deviceRate, ULONG internalRate);
    static ULONG FactorOf(ULONG deviceRate, ULONG internalRate);

    LONG Direction() const { return direction_; }
    ULONG Factor() const { return factor_; }
    // Both filters and the work buffer exist (always false for direction 0).
    bool IsReady() const;

    // len a multiple of the factor, len <= CLinearPhaseIir::kMaxBlock:
    // len / factor samples into dst.
    void Down(float* dst, const float* src, ULONG len);
    // len x factor <= kWorkLength samples into dst.
    void Up(float* dst, const float* src, ULONG len);
    // Down and Up of converters[i] on src[i] into dst[i], i < count, with the
    // channels' filters run together; the same results as one call each.
    static void DownChannels(CSrc* const* converters, float* const* dst, const float* const* src, ULONG count,
                             ULONG len);
    static void UpChannels(CSrc* const* converters, float* const* dst, const float* const* src, ULONG count,
                           ULONG len);

private:
    static constexpr ULONG kMaxChannels = 8;
    // The ready converters among `count` (at most kMaxChannels) and their
    // buffers; their number.
    static ULONG Ready(CSrc* const* converters, float* const* dst, const float* const* src, ULONG count,
                       CSrc** ready, float** to, const float** from);

    LONG direction_;
    ULONG factor_;
    int phase_ = 0;  // of the kit's up/down-sampling, across calls
    CLinearPhaseIir* down_ = nullptr;
    CLinearPhaseIir* up_ = nullptr;
    PoolArray<float> work_;
};
