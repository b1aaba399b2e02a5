#pragma once
// CAudioApp: frames a stream of non-interleaved float calls of any length at
// the device rate into blocks of 512 frames at the internal rate of 44.1 kHz,
// runs the derived class's ProcessBlock on them and returns the results at
// the device rate, one device block (plus the filters' delays) later. The
// rates are converted by an integer factor (CSrc): 1 (32 kHz ... 88.2 kHz
// exclusive, 48 kHz filtered twice by the factor-1 filter) or 2 (88.2 and
// 96 kHz, 22.05 and 16 kHz).
//
// SetFormat answers 1 only when the format can run: a rate of factor 1 or 2,
// 1 to 8 inputs and outputs, and every buffer and converter allocated. A
// refused or failed format leaves the app not ready: Process then completes
// nothing and leaves the caller's outputs untouched, and the owner processes
// without it.
//
// A Process call's channel counts are capped by the format's; format inputs
// beyond the call's count are silent, and the block sees the call's counts.
// SetFormat allocates (PASSIVE_LEVEL, no stream running); Process never
// allocates or waits. No lock of its own: the owner serialises the calls.
#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_object.h"
#include "driver/virtualizer/src.h"

class CAudioApp : public CPoolObject {
public:
    static constexpr ULONG kInternalRate = 44100;
    static constexpr ULONG kDataLen = 512;                   // internal block
    static constexpr ULONG kEachChannelSampleCntMax = 1024;  // largest device block
    static constexpr ULONG kMaxChannels = 8;

    // Stores the level (of the denormal offset) and the counts; the derived
    // constructor formats the app once its own parts exist.
    CAudioApp(ULONG deviceRate, ULONG inputs, ULONG outputs, ULONG blockLength, float level);
    virtual ~CAudioApp();
    CAudioApp(const CAudioApp&) = delete;
    CAudioApp& operator=(const CAudioApp&) = delete;

    // 1 when the format runs (see above), else 0 and not ready. The block
    // length is kept but the processing always uses kDataLen.
    int SetFormat(ULONG deviceRate, ULONG inputs, ULONG outputs, ULONG blockLength);
    bool IsReady() const { return ready_ != 0; }

    // The number of device blocks completed in this call. Inputs and
    // outputs may be the same buffers.
    ULONG Process(float* const* outputs, ULONG outputCount, const float* const* inputs, ULONG inputCount,
                  ULONG frames);

    ULONG DeviceRate() const { return deviceRate_; }
    ULONG RealDataLen() const { return realDataLen_; }
    ULONG SrcFactor() const { return srcFactor_; }
    LONG Direction() const { return direction_; }
    ULONG InputCount() const { return inputCount_; }
    ULONG OutputCount() const { return outputCount_; }

    // For each destination channel: the source channel of the same index,
    // or zeros beyond the source count (nothing when both are one buffer).
    static void CopyChannels(float* const* dst, ULONG dstCount, const float* const* src, ULONG srcCount,
                             ULONG length);

protected:
    // One internal block of kDataLen frames; the base does nothing.
    virtual void ProcessBlock(float* const* outputs, ULONG outputCount, const float* const* inputs,
                              ULONG inputCount, ULONG length);
    // After every format; the base does nothing.
    virtual void Reset();

private:
    bool Init();
    void Release();
    void RunBlock();

    ULONG deviceRate_ = 0;
    ULONG internalRate_ = kInternalRate;
    ULONG dataLen_ = kDataLen;
    ULONG realDataLen_ = kDataLen;
    ULONG srcFactor_ = 1;
    LONG direction_ = 0;
    ULONG inputCount_ = 0;
    ULONG outputCount_ = 0;
    ULONG blockLength_ = 0;
    ULONG callInputs_ = 0;   // the counts of the call that completes a block
    ULONG callOutputs_ = 0;
    float level_ = 0.0f;
    ULONG fill_ = 0;
    LONG ready_ = 0;
    PoolArray<float> deviceIn_[kMaxChannels];
    PoolArray<float> deviceOut_[kMaxChannels];
    PoolArray<float> internalIn_[kMaxChannels];
    PoolArray<float> internalOut_[kMaxChannels];
    CSrc* src_[kMaxChannels] = {};
};
