/*
 * Works in place on the float channel buffers of a render block: one unit scales or clears the
 * samples, the other reorders the buffer pointers. Both Process methods first go through
 * PcmChannels, and a null answer there means success with the block untouched. The units keep
 * nothing from one block to the next except the gain mode.
 */
#include "driver/usb/hva1_units.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/adapter/default_bodies.h"
#include "driver/adapter/wave_format_tag.h"

namespace {

constexpr ULONG kMaxChannels = 8;
constexpr float kQuarterGain = 0.25f;

// The channel buffers of a PCM format, or null when the call carries none
// to work on (then the audio passes unchanged).
float** PcmChannels(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG* count) {
    // The tag must say PCM, yet the samples behind the pointers are handled as floats.
    if (format == nullptr || data == nullptr || EffectiveFormatTag(*format) != WAVE_FORMAT_PCM) return nullptr;
    auto** channels = static_cast<float**>(data);
    *count = std::min<ULONG>(format->Format.nChannels, kMaxChannels);
    // One missing buffer among the counted ones rejects the whole block, so no channel is scaled
    // while another is not.
    if (std::any_of(channels, channels + *count, [](const float* channel) { return channel == nullptr; }))
        return nullptr;
    return channels;
}

}  // namespace

CHva1ProcessingUnit::CHva1ProcessingUnit(PUNKNOWN outerUnknown) : CUnknown(outerUnknown) {}

NTSTATUS CHva1ProcessingUnit::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUnknown::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    // The cast matters: IAudioUnit is the second base, so its pointer differs from the object's
    // own address.
    return AnswerFromTable(iid, object, {{&IID_IAudioUnit, static_cast<IAudioUnit*>(this)}});
}

NTSTATUS CHva1ProcessingUnit::Reserved1() { return NotImplemented(); }
NTSTATUS CHva1ProcessingUnit::Reserved2() { return NotImplemented(); }
// Nothing to store, as Process receives the format with each block.
NTSTATUS CHva1ProcessingUnit::SetFormat(const WAVEFORMATEXTENSIBLE*) { return STATUS_SUCCESS; }
NTSTATUS CHva1ProcessingUnit::ResetLimiters() { return STATUS_SUCCESS; }
NTSTATUS CHva1ProcessingUnit::Reset() { return STATUS_SUCCESS; }

NTSTATUS CHva1JackGainUnit::Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) {
    // Read once, so a mode change during the block cannot treat its channels differently.
    const ULONG mode = Mode();
    if (mode != kQuarter && mode != kSilence) return STATUS_SUCCESS;
    ULONG count = 0;
    float** channels = PcmChannels(format, data, &count);
    if (channels == nullptr) return STATUS_SUCCESS;
    for (ULONG c = 0; c < count; ++c) {
        if (mode == kSilence) {
            std::memset(channels[c], 0, sizeof(float) * frames);
            continue;
        }
        for (ULONG i = 0; i < frames; ++i) channels[c][i] *= kQuarterGain;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CHva1ChannelSwapUnit::Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG) {
    ULONG count = 0;
    float** channels = PcmChannels(format, data, &count);
    // The format's own channel count is tested because `count` is capped: ten channels would also
    // give 8.
    if (channels == nullptr || format->Format.nChannels != kMaxChannels) return STATUS_SUCCESS;
    std::swap(channels[4], channels[6]);
    std::swap(channels[5], channels[7]);
    return STATUS_SUCCESS;
}
