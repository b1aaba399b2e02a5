#pragma once
// CUacEffectUnit: the base of the software effect units. It owns the enable
// switch the device also keeps (a vendor selector of its feature unit) and
// hands an enable change over to the audio path once, between two blocks:
// SetEnable (PASSIVE_LEVEL, under the kernel mutex) records the request and
// raises `pending` and `changed`; the audio path takes `changed` and calls
// ApplyPendingEnable, which copies the request under the spin lock.
#include "driver/adapter/effect_node.h"
#include "driver/usb/uac_entity.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/spin_lock.h"

class CUacEffectUnit : public CEffectNode23, public IAudioUnit {
public:
    CUacEffectUnit(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS InitProcessing(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);

    // IEffectSwitch: the device's answer is returned; the request is kept and
    // persisted only when the device accepted it.
    NTSTATUS SetEnable(UCHAR enable) override;
    NTSTATUS GetEnable(PUCHAR enable) override;

    // IAudioNode: the request sent again; the device's enable read back (a
    // value other than the request is handed to the audio path).
    NTSTATUS ApplyAll(ULONG index) override;
    NTSTATUS SaveAll() override;

    // IAudioUnit: nothing to process in the base.
    NTSTATUS Reserved1() override;
    NTSTATUS Reserved2() override;
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS ResetLimiters() override;
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;
    NTSTATUS Reset() override;

    // The audio path's side, at any IRQL up to DISPATCH_LEVEL.
    bool TakeChanged() { return InterlockedExchange(&changed_, 0) != 0; }
    void ApplyPendingEnable();
    UCHAR EffectiveEnable() const { return effective_; }

protected:
    UCHAR requested_;
    volatile UCHAR effective_;
    volatile LONG pending_;
    volatile LONG changed_;
    LONG fadeState_;
    UCHAR lastFormat_[40];

    // The hand-over lock as an in-stack queued lock, in its at-DPC-level
    // form when the caller already runs at DISPATCH_LEVEL or above; the
    // answer tells the release which form to use.
    bool AcquireUnitLock(KLOCK_QUEUE_HANDLE* handle);
    static void ReleaseUnitLock(KLOCK_QUEUE_HANDLE* handle, bool raised);
    PDEVICE_OBJECT RegistryDevice() const { return device_; }

private:
    // The request kept, as the audio path reads it (under the unit lock).
    void KeepRequest(UCHAR enable);
    void RaiseFlags();

    CUacEntity* featureUnit_;  // not referenced: the unit holds this node
    UCHAR selector_;
    PDEVICE_OBJECT device_;
    KSPIN_LOCK lock_;
};
