#include "driver/usb/uac_effect_unit.h"

#include <cstring>

#include "driver/usb/node_builder.h"
#include "driver/usb/unit_persistence.h"
#include "platform/kernel/irql.h"

CUacEffectUnit::CUacEffectUnit(PUNKNOWN outerUnknown, ULONG id) : CEffectNode23(outerUnknown, id) {
    KeInitializeSpinLock(&lock_);
}

NTSTATUS CUacEffectUnit::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CEffectNode23::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IAudioUnit, static_cast<IAudioUnit*>(this)}});
}

NTSTATUS CUacEffectUnit::InitProcessing(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    featureUnit_ = featureUnit;
    selector_ = selector;
    device_ = device;
    Released<IFeatureUnitSwitch> unit(QueryAs<IFeatureUnitSwitch>(featureUnit, IID_IFeatureUnitSwitch));
    if (!unit) return STATUS_INVALID_PARAMETER;
    pending_ = 0;
    changed_ = 0;
    fadeState_ = 1;
    UCHAR enable = 0;
    unit->GetControl(selector, 0, &enable);  // a failed read leaves 0
    unit_persistence::ReadNodeValue(device_, GetId(), &enable, sizeof(enable));
    requested_ = enable;
    return Init(0);
}

// Under the hand-over lock, before the flags go up: an audio path that takes
// the pending flag then reads this request, never the one before it.
void CUacEffectUnit::KeepRequest(UCHAR enable) {
    KLOCK_QUEUE_HANDLE handle;
    const bool raised = AcquireUnitLock(&handle);
    requested_ = enable;
    ReleaseUnitLock(&handle, raised);
}

void CUacEffectUnit::RaiseFlags() {
    InterlockedCompareExchange(&pending_, 1, 0);
    InterlockedCompareExchange(&changed_, 1, 0);
}

NTSTATUS CUacEffectUnit::SetEnable(UCHAR enable) {
    PAGED_CODE();
    mutex_.Acquire();
    Released<IFeatureUnitSwitch> unit(QueryAs<IFeatureUnitSwitch>(featureUnit_, IID_IFeatureUnitSwitch));
    NTSTATUS status = unit ? unit->SetControl(selector_, 0, enable) : STATUS_INVALID_PARAMETER;
    if (unit) {
        if (NT_SUCCESS(status)) {
            KeepRequest(enable);
            unit_persistence::WriteNodeValue(device_, GetId(), &enable, sizeof(enable));
        }
        RaiseFlags();
    }
    mutex_.Release();
    return status;
}

NTSTATUS CUacEffectUnit::GetEnable(PUCHAR enable) {
    mutex_.Acquire();
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    if (enable != nullptr) {
        *enable = requested_;
        status = STATUS_SUCCESS;
    }
    mutex_.Release();
    return status;
}

// The request is read under the mutex its re-read stores it under (the
// mutex is re-entrant, so SetEnable takes it again).
NTSTATUS CUacEffectUnit::ApplyAll(ULONG) {
    mutex_.Acquire();
    const NTSTATUS status = SetEnable(requested_);
    mutex_.Release();
    return status;
}

NTSTATUS CUacEffectUnit::SaveAll() {
    PAGED_CODE();
    mutex_.Acquire();
    Released<IFeatureUnitSwitch> unit(QueryAs<IFeatureUnitSwitch>(featureUnit_, IID_IFeatureUnitSwitch));
    UCHAR enable = 0;
    NTSTATUS status = unit ? unit->GetControl(selector_, 0, &enable) : STATUS_INVALID_PARAMETER;
    // Only a value the headset changed is a change for the audio path: the
    // status thread re-reads every unit when it starts, at whatever block the
    // stream has reached, and a hand-over of the same value would fade there.
    if (NT_SUCCESS(status)) {
        if (enable != requested_) {
            KeepRequest(enable);
            RaiseFlags();
        }
        unit_persistence::WriteNodeValue(device_, GetId(), &enable, sizeof(enable));
    }
    mutex_.Release();
    return status;
}

bool CUacEffectUnit::AcquireUnitLock(KLOCK_QUEUE_HANDLE* handle) {
    const bool raised = KeGetCurrentIrql() >= DISPATCH_LEVEL;
    if (raised) {
        KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock_, handle);
    } else {
        KeAcquireInStackQueuedSpinLock(&lock_, handle);
    }
    return raised;
}

void CUacEffectUnit::ReleaseUnitLock(KLOCK_QUEUE_HANDLE* handle, bool raised) {
    if (raised) {
        KeReleaseInStackQueuedSpinLockFromDpcLevel(handle);
    } else {
        KeReleaseInStackQueuedSpinLock(handle);
    }
}

void CUacEffectUnit::ApplyPendingEnable() {
    KLOCK_QUEUE_HANDLE handle;
    const bool raised = AcquireUnitLock(&handle);
    if (InterlockedCompareExchange(&pending_, 0, 1) == 1) effective_ = requested_;
    ReleaseUnitLock(&handle, raised);
}

NTSTATUS CUacEffectUnit::Reserved1() { return STATUS_SUCCESS; }
NTSTATUS CUacEffectUnit::Reserved2() { return STATUS_SUCCESS; }

NTSTATUS CUacEffectUnit::SetFormat(const WAVEFORMATEXTENSIBLE* format) {
    if (format != nullptr) std::memcpy(lastFormat_, format, sizeof(lastFormat_));
    return STATUS_SUCCESS;
}

NTSTATUS CUacEffectUnit::ResetLimiters() { return STATUS_SUCCESS; }
NTSTATUS CUacEffectUnit::Process(const WAVEFORMATEXTENSIBLE*, PVOID, ULONG) { return STATUS_SUCCESS; }
NTSTATUS CUacEffectUnit::Reset() { return STATUS_SUCCESS; }
