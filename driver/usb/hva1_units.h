#pragma once
// The HVA1 chip's two processing units in a render engine's unit chain, and
// what the jack thread drives on the line-in through unit (id 11). Both
// units answer only IAudioUnit's Process; the other slots are the shared
// defaults. Process runs in the render path at DISPATCH_LEVEL: no lock, no
// allocation.
#include <atomic>

#include "driver/adapter/driver_object.h"
#include "driver/adapter/node_interfaces.h"
// IHva1ForcedMute: the forced mute of the line-in through unit, which the
// jack thread sets while the headset's jack is free.
#include "driver/usb/hva1_chip_access.h"

// What both units share: the unit interface with its default slots; each
// unit implements Process.
class CHva1ProcessingUnit : public CUnknown, public IAudioUnit {
public:
    explicit CHva1ProcessingUnit(PUNKNOWN outerUnknown);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Reserved1() override;
    NTSTATUS Reserved2() override;
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS ResetLimiters() override;
    NTSTATUS Reset() override;
};

// Scales the render path by the jack's state: mode 0 passes, 1 quarters
// every sample, 2 silences; PCM only.
class CHva1JackGainUnit : public CHva1ProcessingUnit {
public:
    static constexpr ULONG kPass = 0, kQuarter = 1, kSilence = 2;

    using CHva1ProcessingUnit::CHva1ProcessingUnit;

    // The jack thread's; the render path reads it as one 32-bit load.
    void SetMode(ULONG mode) { mode_.store(mode, std::memory_order_relaxed); }
    ULONG Mode() const { return mode_.load(std::memory_order_relaxed); }

    // `data`: the channel buffers (float), nChannels of them, at most 8.
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;

private:
    std::atomic<ULONG> mode_{kPass};
    static_assert(std::atomic<ULONG>::is_always_lock_free);
};

// The chip takes 7.1 with its rear and side pairs the other way round: with
// exactly 8 PCM channels, Process exchanges channel buffer pointers 4-5 with
// 6-7 in the caller's list, so later units and the interleaving see the
// pairs exchanged.
class CHva1ChannelSwapUnit : public CHva1ProcessingUnit {
public:
    using CHva1ProcessingUnit::CHva1ProcessingUnit;

    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;
};
