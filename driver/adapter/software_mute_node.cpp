#include "driver/adapter/software_mute_node.h"

#include <algorithm>
#include <cstring>

#include "driver/adapter/default_bodies.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/wave_format_tag.h"

CMuteNodeEx::CMuteNodeEx(PUNKNOWN outerUnknown, ULONG id) : CBoolNode(outerUnknown, id, kNodeKindMute) {}

NTSTATUS CMuteNodeEx::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CBoolNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IAudioUnit, static_cast<IAudioUnit*>(this)}});
}

NTSTATUS CMuteNodeEx::Init(ULONG sourceId, ULONG channelCount) {
    if (channelCount != 1) return STATUS_INSUFFICIENT_RESOURCES;
    return InitValues(sourceId, channelCount, NonPagedPool, pool_tags::kSoftwareMute);
}

NTSTATUS CMuteNodeEx::Reserved1() { return NotImplemented(); }
NTSTATUS CMuteNodeEx::Reserved2() { return NotImplemented(); }
NTSTATUS CMuteNodeEx::SetFormat(const WAVEFORMATEXTENSIBLE*) { return STATUS_SUCCESS; }
NTSTATUS CMuteNodeEx::ResetLimiters() { return STATUS_SUCCESS; }
NTSTATUS CMuteNodeEx::Reset() { return STATUS_SUCCESS; }

NTSTATUS CMuteNodeEx::Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) {
    UCHAR muted = 0;
    if (!NT_SUCCESS(values_.Get(0, &muted)) || muted == 0) return STATUS_SUCCESS;
    return ZeroMutedAudio(format, data, frames);
}

NTSTATUS ZeroMutedAudio(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) {
    if (format == nullptr || data == nullptr) return STATUS_UNSUCCESSFUL;
    if (EffectiveFormatTag(*format) != WAVE_FORMAT_PCM) {
        std::memset(data, 0, static_cast<SIZE_T>(format->Format.nBlockAlign) * frames);
        return STATUS_SUCCESS;
    }
    auto* const* channels = static_cast<float* const*>(data);
    const ULONG channelCount = std::min<ULONG>(format->Format.nChannels, kMaxFormatChannels);
    if (std::any_of(channels, channels + channelCount, [](const float* channel) { return channel == nullptr; }))
        return STATUS_UNSUCCESSFUL;
    for (ULONG channel = 0; channel < channelCount; ++channel)
        std::memset(channels[channel], 0, static_cast<SIZE_T>(frames) * sizeof(float));
    return STATUS_SUCCESS;
}
