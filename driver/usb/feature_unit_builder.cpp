// The feature units' class rows, and the version 1.0 unit's node builder:
// the class rows, then the two vendor effect units.
#include "driver/usb/feature_unit_builder.h"

#include "driver/usb/uac_effect_unit.h"
#include "driver/usb/uac_feature_unit.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/uac_switch_nodes.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"

namespace {


// The vendor effect units of the 1.0 unit.
constexpr FeatureRow kEffectRows[] = {
    {.selector = kSelectorEffect139, .build = &BuildRow<CUacEffectUnit, &CUacEffectUnit::InitProcessing>},
    {.selector = kSelectorEffect140, .build = &BuildRow<CUacEffectUnit, &CUacEffectUnit::InitProcessing>},
};

}  // namespace

const FeatureRow kClassFeatureRows[7] = {
    {.selector = kSelectorMute, .build = &BuildRow<CUacMuteNode, &CUacMuteNode::InitBoolean>},
    {.selector = kSelectorVolume, .build = &BuildRow<CUacVolumeNode, &CUacVolumeNode::InitLevel>},
    {.selector = kSelectorBass, .build = &BuildRow<CUacBassNode, &CUacBassNode::InitLevel>},
    {.selector = kSelectorMid, .build = &BuildRow<CUacMidNode, &CUacMidNode::InitLevel>},
    {.selector = kSelectorTreble, .build = &BuildRow<CUacTrebleNode, &CUacTrebleNode::InitLevel>},
    {.selector = kSelectorAgc, .build = &BuildRow<CUacAgcNode, &CUacAgcNode::InitBoolean>},
    {.selector = kSelectorLoudness, .build = &BuildRow<CUacLoudnessNode, &CUacLoudnessNode::InitBoolean>},
};

NTSTATUS CUacFeatureUnit::BuildNodes(CAudioHal* hal) { return BuildRows(hal, usb_tags::kUnit10, kEffectRows); }

NTSTATUS CUacFeatureUnit::TakeIdentity() {
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeFeatureUnit);
    return SetSources(1, &d[uac::kFeatureSourceIdOffset]);
}

NTSTATUS CUacFeatureUnit::BuildRows(CAudioHal* hal, ULONG tag, std::span<const FeatureRow> ownRows) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = TakeIdentity();
    if (!NT_SUCCESS(status)) return status;
    return BuildFeatureNodes(hal, this, ownRows, tag);
}

NTSTATUS CUacFeatureUnit::BuildOnlyRows(CAudioHal* hal, ULONG tag, std::span<const FeatureRow> rows) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = TakeIdentity();
    for (const FeatureRow& row : rows) {
        if (!NT_SUCCESS(status)) break;
        if (HasControl(row.selector)) status = row.build(hal, this, row.selector, tag);
    }
    return status == STATUS_NO_MEMORY ? STATUS_INSUFFICIENT_RESOURCES : status;
}
