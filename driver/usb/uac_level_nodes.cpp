#include "driver/usb/uac_level_nodes.h"

#include "driver/usb/channel_restore.h"
#include "driver/usb/hal_event.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/unit_persistence.h"

CUacLevelNode::CUacLevelNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind, LevelSetForm setForm,
                             LevelRereadForm rereadForm)
    : CLevelNode(outerUnknown, id, kind), setForm_(setForm), rereadForm_(rereadForm) {}

NTSTATUS CUacLevelNode::InitLevel(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    Released<IFeatureUnitLevel> unit(QueryAs<IFeatureUnitLevel>(featureUnit, IID_IFeatureUnitLevel));
    if (!unit) return STATUS_INVALID_PARAMETER;
    ULONG count = 0;
    NTSTATUS status = unit->GetChannelCount(selector, &count);
    if (!NT_SUCCESS(status)) return status;
    LONG maximum = 0, minimum = 0, step = 0;
    status = unit->GetRange(selector, &maximum, &minimum, &step);
    if (!NT_SUCCESS(status)) return status;
    status = Init(0, count, maximum, minimum, step);
    if (!NT_SUCCESS(status)) return status;
    featureUnit_ = featureUnit;
    selector_ = selector;
    device_ = device;
    unit_persistence::LoadChannelValues<LONG>(*unit.get(), selector, count, device_, GetId(), EndpointType(),
                                              [this](ULONG c, LONG value) { levels_.Set(c, value); });
    return STATUS_SUCCESS;
}

NTSTATUS CUacLevelNode::GetLevel(ULONG channel, PLONG level) {
    if (setForm_ == LevelSetForm::Gain && channel == kEveryChannel) channel = 0;
    if (channel >= levels_.ChannelCount()) return STATUS_INVALID_PARAMETER;
    return CLevelNode::GetLevel(channel, level);
}

LONG CUacLevelNode::Clamp(LONG level) const {
    if (level > maximum_) return maximum_;
    if (level < minimum_) return minimum_;
    return level;
}

// Toward zero: −1000 with a step of 256 becomes −768. A device that reports
// no step gets the value as it is.
LONG CUacLevelNode::RoundToStep(LONG level) const {
    if (step_ == 0 || (step_ == -1 && level == kSilence)) return level;
    return level - level % step_;
}

NTSTATUS CUacLevelNode::SetOneChannel(ULONG channel, LONG level, LONG* kept) {
    KernelMutexScope lock(valueLock_);
    Released<IFeatureUnitLevel> unit(QueryAs<IFeatureUnitLevel>(featureUnit_, IID_IFeatureUnitLevel));
    if (!unit) return STATUS_INVALID_PARAMETER;
    LONG send = 0;
    LONG keep = 0;
    if (level == kSilence && setForm_ == LevelSetForm::Volume) {
        send = keep = kSilence;
    } else if (level == kSilence && setForm_ == LevelSetForm::Tone) {
        send = RoundToStep(minimum_);
        keep = kSilence;
    } else {
        keep = level == kSilence ? minimum_ : Clamp(level);
        send = RoundToStep(keep);
    }
    const NTSTATUS status = unit->SetControl(selector_, channel, send);
    if (!NT_SUCCESS(status)) return status;
    levels_.Set(channel, keep);
    Persist(channel, keep);
    OnLevelKept(channel, keep);
    if (kept != nullptr) *kept = keep;
    return status;
}

NTSTATUS CUacLevelNode::SetLevel(ULONG channel, LONG level) {
    const ULONG count = levels_.ChannelCount();
    if (setForm_ == LevelSetForm::Gain && channel == kEveryChannel) {
        NTSTATUS status = STATUS_SUCCESS;
        for (ULONG c = 0; c < count && NT_SUCCESS(status); ++c) status = SetOneChannel(c, level, nullptr);
        return status;
    }
    if (channel >= count) return STATUS_INVALID_PARAMETER;
    return SetOneChannel(channel, level, nullptr);
}

NTSTATUS CUacLevelNode::ApplyAll(ULONG) {
    return ApplyChannels(levels_, [this](ULONG c, LONG value) { SetLevel(c, value); });
}

// The volume form reports STATUS_UNSUCCESSFUL when no channel changed, so
// that no event is published for a device that only echoed our own value.
NTSTATUS CUacLevelNode::SaveAll() {
    KernelMutexScope lock(valueLock_);
    Released<IFeatureUnitLevel> unit(QueryAs<IFeatureUnitLevel>(featureUnit_, IID_IFeatureUnitLevel));
    if (!unit) return STATUS_INVALID_PARAMETER;
    bool changed = false;
    for (ULONG c = 0; c < levels_.ChannelCount(); ++c) {
        LONG value = 0;
        const NTSTATUS status = unit->GetControl(selector_, c, &value);
        if (!NT_SUCCESS(status)) return status;
        LONG stored = 0;
        levels_.Get(c, &stored);
        if (rereadForm_ == LevelRereadForm::Volume && RoundToStep(stored) == value) continue;
        changed = true;
        levels_.Set(c, value);
        Persist(c, value);
        OnLevelKept(c, value);
    }
    if (rereadForm_ == LevelRereadForm::Volume && !changed) return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

NTSTATUS CUacLevelNode::SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) {
    CLevelNode::SetEndpointType(endpointType, nullptr);
    ULONG count = 0;
    GetChannelCount(&count);
    RestoreChannels(device_, GetId(), endpointType, count, levels_, [this](ULONG c, LONG value) { SetLevel(c, value); });
    PublishControlChange(callbackObject, GetId());
    return STATUS_SUCCESS;
}

void CUacLevelNode::Persist(ULONG channel, LONG level) {
    unit_persistence::WriteChannelValue(device_, GetId(), EndpointType(), channel, &level, sizeof(level));
}
