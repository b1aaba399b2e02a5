// The version 1.0 feature unit's node builder: the rows of the shared
// builder, ending with the two vendor effect units.
#include "driver/usb/feature_unit_builder.h"

#include "driver/usb/uac_effect_unit.h"
#include "driver/usb/uac_feature_unit.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/uac_switch_nodes.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kSourceIdOffset = 4;

NTSTATUS BuildEffect(CAudioHal* hal, CUacEntity* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<CUacEffectUnit>(hal, unit, tag, [&](CUacEffectUnit* node) {
        return node->InitProcessing(unit, selector, device);
    });
}

// Mute first: the unit's chain starts there.
constexpr FeatureRow kFeatureRows[] = {
    {.selector = kSelectorMute, .build = &BuildSwitchRow<CUacMuteNode>},
    {.selector = kSelectorVolume, .build = &BuildLevelRow<CUacVolumeNode>},
    {.selector = kSelectorBass, .build = &BuildLevelRow<CUacBassNode>},
    {.selector = kSelectorMid, .build = &BuildLevelRow<CUacMidNode>},
    {.selector = kSelectorTreble, .build = &BuildLevelRow<CUacTrebleNode>},
    {.selector = kSelectorAgc, .build = &BuildSwitchRow<CUacAgcNode>},
    {.selector = kSelectorLoudness, .build = &BuildSwitchRow<CUacLoudnessNode>},
    {.selector = kSelectorEffect139, .build = &BuildEffect},
    {.selector = kSelectorEffect140, .build = &BuildEffect},
};

}  // namespace

NTSTATUS CUacFeatureUnit::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeFeatureUnit);
    const NTSTATUS status = SetSources(1, &d[kSourceIdOffset]);
    if (!NT_SUCCESS(status)) return status;
    return BuildFeatureNodes(hal, this, kFeatureRows, usb_tags::kUnit10);
}
