#include "driver/usb/hva1_feature_units.h"

#include <algorithm>

#include "driver/usb/feature_unit_builder.h"
#include "driver/usb/hva1_nodes.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/chip_level_encoding.h"

namespace {

using chip_levels::kSilence;
// What a two-byte device value can carry, short of its silence code.
constexpr LONGLONG kDeviceMaximum = 32767LL * 256;
constexpr LONGLONG kDeviceMinimum = -32767LL * 256;
constexpr UCHAR kMasterOnly = 0;

constexpr CHva1ScaledFeatureUnit::Scale kUnit9Scale{3, 2, 0xFFF0};
constexpr CHva1ScaledFeatureUnit::Scale kUnit2Scale{3, 8, 0xFF00};

// The chip's levels land on whole LONGs: a product beyond them is held at the end.
LONG Saturated(LONGLONG value, LONGLONG minimum, LONGLONG maximum) {
    return static_cast<LONG>(std::clamp(value, minimum, maximum));
}

constexpr FeatureRow kSoftMuteRows[] = {
    {.selector = kSelectorMute, .build = &BuildRow<CHva1SoftMuteNode, &CUacSwitchNode::InitBoolean>},
    {.selector = kSelectorVolume, .build = &BuildRow<CUacVolumeNode, &CUacVolumeNode::InitLevel>},
};

constexpr FeatureRow kSpdifInputRows[] = {
    {.selector = kSelectorMute, .build = &BuildRow<CHva1SpdifInputMuteNode, &CUacSwitchNode::InitBoolean>},
};

}  // namespace

CHva1ScaledFeatureUnit::CHva1ScaledFeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId, const Scale& scale)
    : CUacFeatureUnit(outerUnknown, provisionalId), scale_(scale) {}

LONG CHva1ScaledFeatureUnit::ScaleFromDevice(LONG level) const {
    if (level == kSilence) return level;
    const LONGLONG wide = level;
    const LONGLONG scaled = level < 0 ? wide * scale_.numerator / scale_.denominator : wide * 3;
    return Saturated(scaled, LONGLONG(kSilence) + 1, 0x7FFFFFFF);
}

LONG CHva1ScaledFeatureUnit::ScaleToDevice(LONG level) const {
    if (level == kSilence) return level;
    const LONGLONG wide = level;
    const LONGLONG scaled = level < 0 ? wide * scale_.denominator / scale_.numerator : wide / 3;
    return Saturated(scaled, kDeviceMinimum, kDeviceMaximum);
}

LONG CHva1ScaledFeatureUnit::DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes) {
    const LONG level = CUacFeatureUnit::DecodeLevel(selector, raw, bytes);
    return bytes == 1 ? level : ScaleFromDevice(level);
}

ULONG CHva1ScaledFeatureUnit::EncodeLevel(UCHAR selector, LONG value, ULONG bytes) {
    return CUacFeatureUnit::EncodeLevel(selector, bytes == 1 ? value : ScaleToDevice(value), bytes);
}

void CHva1ScaledFeatureUnit::RangeFromAnswers(UCHAR selector, ULONG bytes, const ULONG answers[3], PLONG maximum,
                                              PLONG minimum, PLONG step) {
    if (bytes == 1) {
        CUacFeatureUnit::RangeFromAnswers(selector, bytes, answers, maximum, minimum, step);
        return;
    }
    *maximum = DecodeLevel(selector, answers[0] & scale_.maximumMask, bytes);
    *minimum = DecodeLevel(selector, answers[1], bytes);
    *step = kRangeStep;
}

CHva1FeatureUnit9::CHva1FeatureUnit9(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CHva1ScaledFeatureUnit(outerUnknown, provisionalId, kUnit9Scale) {}

CHva1FeatureUnit2::CHva1FeatureUnit2(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CHva1ScaledFeatureUnit(outerUnknown, provisionalId, kUnit2Scale) {}

CHva1FeatureUnit11::CHva1FeatureUnit11(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CHva1FeatureUnit9(outerUnknown, provisionalId) {}

NTSTATUS CHva1FeatureUnit11::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CHva1FeatureUnit9::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IHva1ForcedMute, static_cast<IHva1ForcedMute*>(this)}});
}

NTSTATUS CHva1FeatureUnit11::GetControl(UCHAR selector, ULONG channel, PUCHAR value) {
    if (channel != kMasterOnly || value == nullptr) return STATUS_INVALID_PARAMETER;
    if (selector != kSelectorMute) return CHva1FeatureUnit9::GetControl(selector, channel, value);
    KernelMutexScope hold(muteLock_);
    const NTSTATUS status = CHva1FeatureUnit9::GetControl(selector, channel, value);
    // While forced, the device's mute is the jack's, not the user's.
    if (NT_SUCCESS(status) && forcedMute_ == 0) requestedMute_ = *value;
    return status;
}

NTSTATUS CHva1FeatureUnit11::SetControl(UCHAR selector, ULONG channel, UCHAR value) {
    if (channel != kMasterOnly) return STATUS_INVALID_PARAMETER;
    if (selector != kSelectorMute) return CHva1FeatureUnit9::SetControl(selector, channel, value);
    KernelMutexScope hold(muteLock_);
    requestedMute_ = value;
    return SendMute();
}

NTSTATUS CHva1FeatureUnit11::SetForcedMute(UCHAR muted) {
    PAGED_CODE();
    KernelMutexScope hold(muteLock_);
    forcedMute_ = muted;
    return SendMute();
}

NTSTATUS CHva1FeatureUnit11::SendMute() {
    const UCHAR sent = static_cast<UCHAR>(requestedMute_ | forcedMute_);
    return CHva1FeatureUnit9::SetControl(kSelectorMute, kMasterOnly, sent);
}

NTSTATUS CHva1FeatureUnit2Mute::BuildNodes(CAudioHal* hal) { return BuildOnlyRows(hal, usb_tags::kHva1, kSoftMuteRows); }

NTSTATUS CHva1FeatureUnit2Switch::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    NTSTATUS status = CHva1FeatureUnit2::Init(descriptor, available, owner, hal);
    if (!NT_SUCCESS(status)) return status;
    IHva1ChipAccess* chip = Hva1ChipAccessOf(hal);
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    status = BuildEntityNode<CHva1SwitchNode>(hal, this, usb_tags::kHva1, [&](CHva1SwitchNode* node) {
        return node->InitSingleSwitch(chip, device);
    });
    if (!NT_SUCCESS(status)) return status == STATUS_NO_MEMORY ? STATUS_INSUFFICIENT_RESOURCES : status;
    ChainNodes();
    return STATUS_SUCCESS;
}

NTSTATUS CHva1FeatureUnit16::BuildNodes(CAudioHal* hal) { return BuildOnlyRows(hal, usb_tags::kHva1, kSpdifInputRows); }
