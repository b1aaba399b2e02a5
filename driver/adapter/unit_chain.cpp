// The engine's unit chains: a block of audio in the current format runs
// through the processing units (and the clients' processors), chunk by chunk.
// PCM chunks are converted to one float buffer per channel, processed, and
// converted back in place; other formats reach the units as they are.
//
// Nothing here allocates, waits or blocks: RunUnitChainEx runs at
// DISPATCH_LEVEL for every transfer. The only text it may print is the
// block-alignment message, which names a caller's fault.
#include <xmmintrin.h>

#include <algorithm>

#include "driver/adapter/sample_codec.h"
#include "driver/adapter/stream_engine.h"
#include "driver/adapter/wave_format_tag.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/fp_state.h"

namespace {

// MXCSR: flush-to-zero (bit 15) and the rounding control (bits 13-14, 00 =
// to nearest). Denormals in long filter tails cost hundreds of cycles each.
constexpr unsigned kMxcsrFlushToZero = 0x8000;
constexpr unsigned kMxcsrRoundingMask = 0x6000;

// One chain's processor state: the caller's extended state is saved, AVX
// included (the kit's AVX2 kernels use those registers, which Windows does
// not keep for kernel code), then flush-to-zero and round-to-nearest are
// set; the restore on every way out gives the caller its control word back.
class AudioProcessorState {
public:
    AudioProcessorState() : status_(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &save_)) {
        if (NT_SUCCESS(status_)) _mm_setcsr((_mm_getcsr() & ~kMxcsrRoundingMask) | kMxcsrFlushToZero);
    }
    ~AudioProcessorState() {
        if (NT_SUCCESS(status_)) KeRestoreExtendedProcessorState(&save_);
    }
    AudioProcessorState(const AudioProcessorState&) = delete;
    AudioProcessorState& operator=(const AudioProcessorState&) = delete;

    NTSTATUS Status() const { return status_; }

private:
    XSTATE_SAVE save_{};
    NTSTATUS status_;
};

bool IsEmpty(const CPtrList* list) { return list == nullptr || list->IsEmpty(); }

}  // namespace

// Every chain divides the block by nBlockAlign; a format that gives none
// stops the chain before anything runs.
NTSTATUS CStreamEngine::CheckChainBlock(ULONG bytes) const {
    const WORD blockAlign = m_CurrentWaveFormat.Format.nBlockAlign;
    if (blockAlign != 0 && bytes % blockAlign == 0) return STATUS_SUCCESS;
    DbgPrint("0 != lBufSize(%d) Div m_CurrentWaveFormat.Format.nBlockAlign(%d) \n", static_cast<int>(bytes),
             static_cast<int>(blockAlign));
    return STATUS_UNSUCCESSFUL;
}

// The conversion buffers hold at most 8 channels, and a PCM frame must be
// exactly one sample per channel: otherwise the chain would read past a
// chunk or the channel buffers. Such a format runs nothing.
NTSTATUS CStreamEngine::CheckChainFormat() const {
    const WAVEFORMATEX& format = m_CurrentWaveFormat.Format;
    if (format.nChannels == 0 || format.nChannels > kMaxChannels) return STATUS_UNSUCCESSFUL;
    if (EffectiveFormatTag(m_CurrentWaveFormat) != WAVE_FORMAT_PCM) return STATUS_SUCCESS;
    if (format.nBlockAlign != format.nChannels * (format.wBitsPerSample / 8)) return STATUS_UNSUCCESSFUL;
    if (channels_ == nullptr) return STATUS_UNSUCCESSFUL;
    for (ULONG c = 0; c < format.nChannels; ++c)
        if (channels_[c] == nullptr) return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::RunUnitChain(PVOID buffer, ULONG bytes) {
    NTSTATUS status = CheckChainBlock(bytes);
    if (!NT_SUCCESS(status) || IsEmpty(units_)) return status;
    return RunChainChunks(static_cast<BYTE*>(buffer), bytes, ChainStages::UnitsOnly);
}

NTSTATUS CStreamEngine::RunUnitChainEx(PVOID buffer, ULONG bytes) {
    KeAcquireSpinLockAtDpcLevel(&lock_);
    NTSTATUS status = CheckChainBlock(bytes);
    if (NT_SUCCESS(status) && HasChainWork())
        status = RunChainChunks(static_cast<BYTE*>(buffer), bytes, ChainStages::UnitsAndProcessors);
    KeReleaseSpinLockFromDpcLevel(&lock_);
    return status;
}

bool CStreamEngine::HasChainWork() const {
    return !IsEmpty(units_) || !IsEmpty(preProcessors_) || !IsEmpty(postProcessors_);
}

template <typename Chunk>
NTSTATUS CStreamEngine::ForEachChunk(BYTE* buffer, ULONG bytes, Chunk chunk) {
    NTSTATUS status = CheckChainFormat();
    if (!NT_SUCCESS(status)) return status;
    if (bytes == 0) return STATUS_SUCCESS;
    if (buffer == nullptr) return STATUS_UNSUCCESSFUL;

    AudioProcessorState processorState;
    if (!NT_SUCCESS(processorState.Status())) return processorState.Status();
    const WORD blockAlign = m_CurrentWaveFormat.Format.nBlockAlign;
    ULONG framesLeft = bytes / blockAlign;
    while (framesLeft > 0) {
        const ULONG frames = std::min(framesLeft, kChunkFrames);
        status = chunk(buffer, frames);
        if (!NT_SUCCESS(status)) return status;
        buffer += static_cast<SIZE_T>(frames) * blockAlign;
        framesLeft -= frames;
    }
    return status;
}

NTSTATUS CStreamEngine::RunChainChunks(BYTE* buffer, ULONG bytes, ChainStages stages) {
    const USHORT tag = EffectiveFormatTag(m_CurrentWaveFormat);
    return ForEachChunk(buffer, bytes,
                        [&](BYTE* chunk, ULONG frames) { return RunChunkStages(chunk, frames, tag, stages); });
}

NTSTATUS CStreamEngine::RunOnChannelChunks(PVOID buffer, ULONG bytes, ChannelChunkRoutine routine, PVOID context) {
    KeAcquireSpinLockAtDpcLevel(&lock_);
    NTSTATUS status = CheckChainBlock(bytes);
    const SampleCodec* codec = FindSampleCodec(m_CurrentWaveFormat.Format.wBitsPerSample);
    if (NT_SUCCESS(status) && routine != nullptr && codec != nullptr &&
        EffectiveFormatTag(m_CurrentWaveFormat) == WAVE_FORMAT_PCM) {
        const int channelCount = m_CurrentWaveFormat.Format.nChannels;
        status = ForEachChunk(static_cast<BYTE*>(buffer), bytes, [&](BYTE* chunk, ULONG frames) {
            codec->toFloat(chunk, channels_, channelCount, static_cast<int>(frames));
            routine(context, channels_, frames);
            codec->fromFloat(channels_, channelCount, chunk, static_cast<int>(frames));
            return STATUS_SUCCESS;
        });
    }
    KeReleaseSpinLockFromDpcLevel(&lock_);
    return status;
}

// One chunk: convert, run every stage, convert back. A failing stage ends
// the chain with this chunk left as it was.
NTSTATUS CStreamEngine::RunChunkStages(BYTE* chunk, ULONG frames, USHORT tag, ChainStages stages) {
    if (tag != WAVE_FORMAT_PCM) return RunUnits(chunk, frames, tag);

    const int channelCount = m_CurrentWaveFormat.Format.nChannels;
    const SampleCodec* codec = FindSampleCodec(m_CurrentWaveFormat.Format.wBitsPerSample);
    if (codec != nullptr) codec->toFloat(chunk, channels_, channelCount, static_cast<int>(frames));

    NTSTATUS status = RunUnits(chunk, frames, tag);
    if (stages == ChainStages::UnitsAndProcessors) {
        if (NT_SUCCESS(status)) status = RunPreProcessorsOnChannels(frames);
        if (NT_SUCCESS(status)) status = RunPostProcessorsOnChannels(frames);
    }
    if (!NT_SUCCESS(status)) return status;

    if (codec != nullptr) codec->fromFloat(channels_, channelCount, chunk, static_cast<int>(frames));
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::RunUnits(PVOID buffer, ULONG frames, USHORT formatTag) {
    if (IsEmpty(units_)) return STATUS_SUCCESS;
    PVOID data = buffer;
    if (formatTag == WAVE_FORMAT_PCM) {
        // Units index the channel buffers by the format's channel count.
        const NTSTATUS status = CheckChainFormat();
        if (!NT_SUCCESS(status)) return status;
        data = channels_;
    }
    POSITION position = units_->GetHeadPosition();
    PVOID unit = nullptr;
    while (units_->GetNext(&position, &unit)) {
        const NTSTATUS status = static_cast<IAudioUnit*>(unit)->Process(&m_CurrentWaveFormat, data, frames);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::RunProcessorsOnChannels(CPtrList* list, ULONG frames, ProcessorStage stage) {
    if (IsEmpty(list)) return STATUS_SUCCESS;
    if (channels_ == nullptr) return STATUS_UNSUCCESSFUL;
    POSITION position = list->GetHeadPosition();
    PVOID data = nullptr;
    while (list->GetNext(&position, &data)) {
        auto* processor = static_cast<IStreamProcessor*>(data);
        const NTSTATUS status = stage == ProcessorStage::Pre ? processor->PreProcess(&m_CurrentWaveFormat, channels_, frames)
                                    : processor->PostProcess(&m_CurrentWaveFormat, channels_, frames);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

// The whole interleaved block at once, PCM only, without conversion.
NTSTATUS CStreamEngine::RunProcessorsOnBuffer(CPtrList* list, PVOID buffer, ULONG bytes, ProcessorStage stage) {
    NTSTATUS status = CheckChainBlock(bytes);
    if (!NT_SUCCESS(status) || IsEmpty(list)) return status;
    if (EffectiveFormatTag(m_CurrentWaveFormat) != WAVE_FORMAT_PCM) return STATUS_SUCCESS;
    const ULONG frames = bytes / m_CurrentWaveFormat.Format.nBlockAlign;
    POSITION position = list->GetHeadPosition();
    PVOID data = nullptr;
    while (list->GetNext(&position, &data)) {
        auto* processor = static_cast<IStreamProcessor*>(data);
        status = stage == ProcessorStage::Pre ? processor->PreProcess(&m_CurrentWaveFormat, buffer, frames)
                     : processor->PostProcess(&m_CurrentWaveFormat, buffer, frames);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::RunPreProcessorsOnChannels(ULONG frames) {
    return RunProcessorsOnChannels(preProcessors_, frames, ProcessorStage::Pre);
}
NTSTATUS CStreamEngine::RunPostProcessorsOnChannels(ULONG frames) {
    return RunProcessorsOnChannels(postProcessors_, frames, ProcessorStage::Post);
}
NTSTATUS CStreamEngine::RunPreProcessors(PVOID buffer, ULONG bytes) {
    return RunProcessorsOnBuffer(preProcessors_, buffer, bytes, ProcessorStage::Pre);
}
NTSTATUS CStreamEngine::RunPostProcessors(PVOID buffer, ULONG bytes) {
    return RunProcessorsOnBuffer(postProcessors_, buffer, bytes, ProcessorStage::Post);
}
