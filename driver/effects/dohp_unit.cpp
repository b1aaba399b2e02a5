/*
 * Owns the room model and passes the setup, format and reset calls on to it and to the base's two
 * limiters, while the base runs the blocks.
 */
#include "driver/effects/dohp_unit.h"

#include <cstring>

#include "driver/effects/effects_pool_tags.h"

CDoHpUnit::CDoHpUnit(PUNKNOWN outerUnknown, ULONG id) : CEffectUnitPaths(outerUnknown, id) {}

CDoHpUnit::~CDoHpUnit() { delete core_; }

NTSTATUS CDoHpUnit::Init(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    identity_ = kIdentity;
    const NTSTATUS status = InitProcessing(featureUnit, selector, device);
    if (!NT_SUCCESS(status)) return status;
    // Each part is asked for only once the one before it is there; after a failure the later
    // pointers stay null, and the status is still a success.
    if (AllocateSets()) {
        core_ = new (NonPagedPool, effects_tags::kRoomModel) CDoHpProcessor;
        if (core_ != nullptr) {
            core_->Init();
            wetLimiter_ = MakeLimiter(kWetPreGain);
            if (wetLimiter_ != nullptr) dryLimiter_ = MakeLimiter(1.0f);
        }
    }
    ReportMissingParts("CDoHpUnit");
    return status;
}

NTSTATUS CDoHpUnit::SetFormat(const WAVEFORMATEXTENSIBLE* format) {
    if (format == nullptr) return STATUS_SUCCESS;
    CUacEffectUnit::SetFormat(format);
    format_ = *format;
    // A count of 0 would wrap to 0xFFFFFFFF in the subtraction.
    if (core_ != nullptr && format->Format.nChannels != 0)
        core_->SetFormat(format->Format.nSamplesPerSec, format->Format.nChannels - 1U);
    SetLimiterFormats(*format);
    return STATUS_SUCCESS;
}

NTSTATUS CDoHpUnit::Reset() {
    if (core_ != nullptr) core_->Reset();
    ResetLimiterStates();
    return STATUS_SUCCESS;
}
