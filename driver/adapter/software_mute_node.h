#pragma once
// A one-channel mute that also runs in a stream's unit chain: while muted its
// Process zeroes the audio. Process runs at DISPATCH_LEVEL, so the value lives
// in non-paged pool and nothing is allocated there.
#include "driver/adapter/switch_node.h"

// Silence for a muted stream: PCM `data` is the array of channel buffers
// (32-bit samples), at most 8 of them zeroed; any other tag: nBlockAlign ×
// frames bytes of the raw buffer. A missing format or buffer: audio
// unchanged, STATUS_UNSUCCESSFUL.
NTSTATUS ZeroMutedAudio(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames);

class CMuteNodeEx : public CBoolNode, public IAudioUnit {
public:
    CMuteNodeEx(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // Exactly one channel; any other count: STATUS_INSUFFICIENT_RESOURCES.
    NTSTATUS Init(ULONG sourceId, ULONG channelCount) override;

    NTSTATUS Reserved1() override;
    NTSTATUS Reserved2() override;
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS ResetLimiters() override;
    // While muted: ZeroMutedAudio.
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;
    NTSTATUS Reset() override;
};
