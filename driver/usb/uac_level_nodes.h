#pragma once
// The feature unit's level controls as KS nodes: volume, bass, mid, treble,
// the version 2.0 gain, and the software volume that also scales the samples.
// Each keeps the device's range; a value set is clamped to it, sent rounded
// toward zero to the device's step (unrounded when the step is 0), and kept
// unrounded once the device accepted it. Sets report the device's answer.
//
// A node takes the channels it reports for its stream's endpoint type (two
// on a headphone output): gets and sets of others are refused, and those
// are the channels a restore for that type brings back; the power-up
// re-send and the status re-read still cover every channel it holds. What
// reaches the device and the registry (sets, restores, re-sends, re-reads)
// is serialised by the node's device lock, a kernel mutex: all of it runs at
// PASSIVE_LEVEL (property handlers, the status thread, the start and power
// paths), the device requests wait, and a restore's set runs inside its own
// hold.
#include <atomic>

#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/level_node.h"
#include "driver/usb/uac_entity.h"

// How silence (0x80000000) and the whole-node channel are taken.
enum class LevelSetForm {
    Volume,  // silence sent and kept as it is
    Tone,    // silence sent as the minimum, kept as silence
    Gain,    // silence is the minimum; channel 0xFFFFFFFF sets every channel
};
enum class LevelRereadForm { Volume, Tone };

class CUacLevelNode : public CLevelNode {
public:
    static constexpr LONG kSilence = static_cast<LONG>(0x80000000);
    static constexpr ULONG kEveryChannel = 0xFFFFFFFF;

    CUacLevelNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind, LevelSetForm setForm, LevelRereadForm rereadForm);

    NTSTATUS InitLevel(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);

    NTSTATUS GetLevel(ULONG channel, PLONG level) override;
    NTSTATUS SetLevel(ULONG channel, LONG level) override;
    NTSTATUS ApplyAll(ULONG index) override;
    NTSTATUS SaveAll() override;
    NTSTATUS SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) override;

    // The value sent for `level` clamped to the range; rounded toward zero to
    // the step.
    LONG Clamp(LONG level) const;
    LONG RoundToStep(LONG level) const;

protected:
    // The set of one channel, after the channel check; the kept value is
    // returned through `kept` when the device accepted it.
    NTSTATUS SetOneChannel(ULONG channel, LONG level, LONG* kept);
    // Under the device lock: the hint, then the values stored for it on the
    // reported channels, sent and persisted; no event.
    void RestoreForEndpointType(ULONG endpointType);
    virtual void OnLevelKept(ULONG channel, LONG level) {
        UNREFERENCED_PARAMETER(channel);
        UNREFERENCED_PARAMETER(level);
    }
    void Persist(ULONG channel, LONG level);
    PDEVICE_OBJECT Device() const { return device_; }

    CKernelMutex deviceLock_;

private:
    CUacEntity* featureUnit_;  // not referenced: the unit holds this node
    UCHAR selector_;
    PDEVICE_OBJECT device_;
    LevelSetForm setForm_;
    LevelRereadForm rereadForm_;
};

template <ULONG Kind, LevelSetForm SetForm, LevelRereadForm RereadForm>
class CUacLevelNodeOfKind : public CUacLevelNode {
public:
    CUacLevelNodeOfKind(PUNKNOWN outerUnknown, ULONG id) : CUacLevelNode(outerUnknown, id, Kind, SetForm, RereadForm) {}
};

using CUacVolumeNode = CUacLevelNodeOfKind<kNodeKindVolume, LevelSetForm::Volume, LevelRereadForm::Volume>;
using CUacBassNode = CUacLevelNodeOfKind<kNodeKindBass, LevelSetForm::Tone, LevelRereadForm::Tone>;
using CUacMidNode = CUacLevelNodeOfKind<kNodeKindMid, LevelSetForm::Tone, LevelRereadForm::Tone>;
using CUacTrebleNode = CUacLevelNodeOfKind<kNodeKindTreble, LevelSetForm::Tone, LevelRereadForm::Tone>;
using CUacGainNode = CUacLevelNodeOfKind<kNodeKindLevel8, LevelSetForm::Gain, LevelRereadForm::Tone>;

// A volume the driver applies to the samples itself (a version 2.0 device
// control it also keeps in step): a linear gain per channel beside the
// level, applied by Process only while the selector feeding it has its input
// selected and the stream is PCM.
class CUacSoftwareVolumeNode : public CUacVolumeNode, public ISelectorInput, public IAudioUnit {
public:
    CUacSoftwareVolumeNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // InitLevel, then the gains (count + 1, non-paged).
    NTSTATUS InitSoftwareVolume(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);
    // The level restore, then every channel's stored value once more through
    // the software set, and a second event.
    NTSTATUS SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) override;

    // ISelectorInput
    NTSTATUS SelectionChanging(ULONG selection, ULONG previous) override;
    NTSTATUS SetSelectedInput(ULONG selection) override;
    NTSTATUS SetInputNumber(ULONG input) override;

    // IAudioUnit. Process scales at most as many channels as it has gains
    // and the format has buffers; without gains the samples pass unchanged
    // and the failure is reported. It never allocates.
    NTSTATUS Reserved1() override;
    NTSTATUS Reserved2() override;
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS ResetLimiters() override;
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;
    NTSTATUS Reset() override;

    float Gain(ULONG channel) const;

protected:
    void OnLevelKept(ULONG channel, LONG level) override;

private:
    PoolArray<float> gains_;
    ULONG gainCount_ = 0;
    // A KS selection (or the power-up re-send) stores them while the stream
    // reads them in Process: atomic 32-bit values, as the gains are.
    std::atomic<ULONG> selectedInput_{0};
    std::atomic<ULONG> inputNumber_{0};
};
