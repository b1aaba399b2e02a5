#include "driver/virtualizer/audioapp.h"

#include <algorithm>
#include <cstring>

#include "driver/virtualizer/virtualizer_pool_tags.h"
#include "platform/dsp/vector.h"

namespace {

// Added to every input sample, so silence never decays into denormals in the
// filters.
constexpr float kDenormalOffset = 1e-10f;

}  // namespace

CAudioApp::CAudioApp(ULONG deviceRate, ULONG inputs, ULONG outputs, ULONG blockLength, float level)
    : deviceRate_(deviceRate), inputCount_(inputs), outputCount_(outputs), blockLength_(blockLength), level_(level) {}

CAudioApp::~CAudioApp() { Release(); }

void CAudioApp::ProcessBlock(float* const*, ULONG, const float* const*, ULONG, ULONG) {}

void CAudioApp::Reset() {}

int CAudioApp::SetFormat(ULONG deviceRate, ULONG inputs, ULONG outputs, ULONG blockLength) {
    deviceRate_ = deviceRate;
    inputCount_ = inputs;
    outputCount_ = outputs;
    blockLength_ = blockLength;
    internalRate_ = kInternalRate;
    dataLen_ = kDataLen;
    const bool ready = Init();
    ready_ = ready ? 1 : 0;
    if (!ready) return 0;
    Reset();
    return 1;
}

void CAudioApp::Release() {
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        deviceIn_[c].Reset();
        deviceOut_[c].Reset();
        internalIn_[c].Reset();
        internalOut_[c].Reset();
        delete src_[c];
        src_[c] = nullptr;
    }
}

// Only factors 1 and 2 have filters, and only they keep the device block
// within kEachChannelSampleCntMax and the internal block a whole number of
// device frames; a failed allocation leaves nothing half made.
bool CAudioApp::Init() {
    Release();
    fill_ = 0;
    callInputs_ = callOutputs_ = 0;
    direction_ = CSrc::DirectionOf(deviceRate_, internalRate_);
    srcFactor_ = CSrc::FactorOf(deviceRate_, internalRate_);
    if (srcFactor_ != 1 && srcFactor_ != 2) return false;
    if (inputCount_ == 0 || inputCount_ > kMaxChannels || outputCount_ == 0 || outputCount_ > kMaxChannels)
        return false;
    realDataLen_ = direction_ > 0 ? dataLen_ * srcFactor_ : dataLen_ / srcFactor_;
    // A converter serves input c on the way in and output c on the way out.
    const ULONG converters = direction_ != 0 ? std::max(inputCount_, outputCount_) : 0;
    bool ok = true;
    for (ULONG c = 0; c < inputCount_; ++c) {
        ok = deviceIn_[c].Allocate(NonPagedPool, virtualizer_tags::kApp, realDataLen_) && ok;
        ok = internalIn_[c].Allocate(NonPagedPool, virtualizer_tags::kApp, dataLen_) && ok;
    }
    for (ULONG c = 0; c < outputCount_; ++c) {
        ok = deviceOut_[c].Allocate(NonPagedPool, virtualizer_tags::kApp, realDataLen_) && ok;
        ok = internalOut_[c].Allocate(NonPagedPool, virtualizer_tags::kApp, dataLen_) && ok;
    }
    for (ULONG c = 0; c < converters; ++c) {
        src_[c] = new (NonPagedPool, virtualizer_tags::kApp) CSrc(deviceRate_, internalRate_);
        ok = ok && src_[c] != nullptr && src_[c]->IsReady();
    }
    if (!ok) Release();
    return ok;
}

void CAudioApp::CopyChannels(float* const* dst, ULONG dstCount, const float* const* src, ULONG srcCount,
                             ULONG length) {
    for (ULONG c = 0; c < dstCount; ++c) {
        if (c >= srcCount)
            std::memset(dst[c], 0, length * sizeof(float));
        else if (dst[c] != src[c])
            std::memcpy(dst[c], src[c], length * sizeof(float));
    }
}

ULONG CAudioApp::Process(float* const* outputs, ULONG outputCount, const float* const* inputs, ULONG inputCount,
                         ULONG frames) {
    if (!IsReady() || frames == 0) return 0;
    const ULONG ins = std::min(inputCount, inputCount_);
    const ULONG outs = std::min(outputCount, outputCount_);
    callInputs_ = ins;
    callOutputs_ = outs;
    const ULONG completed = static_cast<ULONG>((static_cast<ULONGLONG>(fill_) + frames) / realDataLen_);
    const float offset = level_ * kDenormalOffset;
    for (ULONG done = 0; done < frames;) {
        const ULONG chunk = std::min(frames - done, realDataLen_ - fill_);
        // Every input of the chunk is read before any output is written, as
        // the caller may pass the same buffers.
        for (ULONG c = 0; c < inputCount_; ++c) {
            float* into = deviceIn_[c].Get() + fill_;
            if (c < ins) {
                dsp::AddConstant(inputs[c] + done, offset, into, static_cast<int>(chunk));
            } else {
                std::memset(into, 0, chunk * sizeof(float));
            }
        }
        for (ULONG c = 0; c < outs; ++c) std::memcpy(outputs[c] + done, deviceOut_[c].Get() + fill_, chunk * sizeof(float));
        fill_ += chunk;
        done += chunk;
        if (fill_ == realDataLen_) {
            RunBlock();
            fill_ = 0;
        }
    }
    return completed;
}

void CAudioApp::RunBlock() {
    float* deviceIn[kMaxChannels] = {};
    float* deviceOut[kMaxChannels] = {};
    float* internalIn[kMaxChannels] = {};
    float* internalOut[kMaxChannels] = {};
    for (ULONG c = 0; c < inputCount_; ++c) {
        deviceIn[c] = deviceIn_[c].Get();
        internalIn[c] = internalIn_[c].Get();
    }
    for (ULONG c = 0; c < outputCount_; ++c) {
        deviceOut[c] = deviceOut_[c].Get();
        internalOut[c] = internalOut_[c].Get();
    }
    // Device rate to internal rate, every input of the format, the channels'
    // filters run together.
    if (direction_ > 0)
        CSrc::DownChannels(src_, internalIn, deviceIn, inputCount_, realDataLen_);
    else if (direction_ < 0)
        CSrc::UpChannels(src_, internalIn, deviceIn, inputCount_, realDataLen_);
    else
        CopyChannels(internalIn, inputCount_, deviceIn, inputCount_, realDataLen_);

    ProcessBlock(internalOut, callOutputs_, internalIn, callInputs_, dataLen_);

    // Only the outputs the block wrote: the others stay silent (the core asks
    // for 2 of a format's 8), and converting silence would only cost.
    if (direction_ > 0)
        CSrc::UpChannels(src_, deviceOut, internalOut, callOutputs_, dataLen_);
    else if (direction_ < 0)
        CSrc::DownChannels(src_, deviceOut, internalOut, callOutputs_, dataLen_);
    else
        CopyChannels(deviceOut, callOutputs_, internalOut, callOutputs_, realDataLen_);
}
