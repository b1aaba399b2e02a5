#pragma once
// The HVA1 chip's own control nodes. The chip's S/PDIF path has no mute or
// volume of its own: while their stream's endpoint-type hint is 3 (S/PDIF)
// the unit-13 mute and volume and the unit-16 input mute act on the samples
// themselves (the device request still goes out). The maker's product 0x0053
// mutes in software only; customer E's product 0x268E has a chip switch on
// register 1.
//
// Process runs in the stream's path at DISPATCH_LEVEL: it reads the hint and
// the gains with single aligned loads, never allocates and never waits.
#include <atomic>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/software_mute_node.h"
#include "driver/adapter/switch_node.h"
#include "driver/usb/hva1_chip_access.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/uac_switch_nodes.h"

// The endpoint-type hint of an S/PDIF stream.
constexpr ULONG kHva1SpdifHint = 3;

// The unit-chain slots the HVA1 processing nodes share: only Process acts.
class CHva1ProcessingSlots : public IAudioUnit {
public:
    NTSTATUS Reserved1() override;
    NTSTATUS Reserved2() override;
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS ResetLimiters() override;
    NTSTATUS Reset() override;
};

// A device mute that zeroes the audio while muted and while its hint is
// `Hint` (0: whatever the hint).
template <typename MuteBase, ULONG Hint>
class CHva1ProcessingMute : public MuteBase, public CHva1ProcessingSlots {
public:
    CHva1ProcessingMute(PUNKNOWN outerUnknown, ULONG id) : MuteBase(outerUnknown, id) {}

    // DECLARE_STD_UNKNOWN, spelt out for a dependent base.
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override {
        return this->GetOuterUnknown()->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return this->GetOuterUnknown()->AddRef(); }
    ULONG Release() override { return this->GetOuterUnknown()->Release(); }
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        if (NT_SUCCESS(MuteBase::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
        return CUnknown::AnswerFromTable(iid, object, {{&IID_IAudioUnit, static_cast<IAudioUnit*>(this)}});
    }

    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override {
        if (Hint != 0 && this->EndpointType() != Hint) return STATUS_SUCCESS;
        UCHAR muted = 0;
        if (!NT_SUCCESS(this->values_.Get(0, &muted)) || muted == 0) return STATUS_SUCCESS;
        return ZeroMutedAudio(format, data, frames);
    }
};

using CHva1SpdifMuteNode = CHva1ProcessingMute<CUacMuteNode, kHva1SpdifHint>;
using CHva1SpdifInputMuteNode = CHva1ProcessingMute<CUacInputMuteNode, kHva1SpdifHint>;

// The software mute: the device's value at start, then only stored and
// persisted; Process zeroes the audio while set, on every hint.
class CHva1SoftMuteNode : public CHva1ProcessingMute<CUacMuteNode, 0> {
public:
    CHva1SoftMuteNode(PUNKNOWN outerUnknown, ULONG id);

    NTSTATUS SetValue(ULONG channel, UCHAR value) override;
    // The stored value again: nothing reaches the device.
    NTSTATUS ApplyAll(ULONG index) override;
    // Nothing to re-read: the device does not hold this mute.
    NTSTATUS SaveAll() override;
    NTSTATUS SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) override;
};

// The unit-13 volume: besides the device, a linear gain per channel,
// 10^(level / 1310720) (10^(dB / 20); silence 0), kept in step with every
// level the node keeps, which Process applies to the PCM samples of an
// S/PDIF stream.
class CHva1SpdifVolumeNode : public CUacVolumeNode, public CHva1ProcessingSlots {
public:
    CHva1SpdifVolumeNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // InitLevel, then the gains of every channel.
    NTSTATUS InitSpdifVolume(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);

    // Scales min(format channels, gains) buffers; without gains or buffers
    // the samples pass unchanged and the failure is reported.
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;

    float Gain(ULONG channel) const;
    static float GainOf(LONG level);

protected:
    void OnLevelKept(ULONG channel, LONG level) override;

private:
    PoolArray<float> gains_;
    ULONG gainCount_ = 0;
};

// Customer E's chip switch (kind 22): one channel, register 1 bits 4-5
// (0x10 while set, 0x30 while clear). The value is kept and persisted once
// the chip took it.
class CHva1SwitchNode : public CSwitchNode22 {
public:
    CHva1SwitchNode(PUNKNOWN outerUnknown, ULONG id);

    // One channel; the persisted value, else clear. Nothing is written.
    NTSTATUS InitSingleSwitch(IHva1ChipAccess* chip, PDEVICE_OBJECT device);

    NTSTATUS GetValue(ULONG channel, PUCHAR value) override;
    NTSTATUS SetValue(ULONG channel, UCHAR value) override;

private:
    IHva1ChipAccess* chip_ = nullptr;  // not referenced: the HAL owns the unit that holds this node
    PDEVICE_OBJECT device_ = nullptr;
    CKernelMutex lock_;
};
