// The version 1.0 feature unit's node builder: one node per control the unit
// offers, in a fixed order. Mute is required; a node of any other row that
// cannot be allocated is skipped without taking a node id.
#include "driver/usb/node_builder.h"
#include "driver/usb/uac_effect_unit.h"
#include "driver/usb/uac_feature_unit.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/uac_switch_nodes.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kSourceIdOffset = 4;

using RowBuilder = NTSTATUS (*)(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector);

template <typename Node>
NTSTATUS BuildSwitch(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, usb_tags::kUnit10,
                                 [&](Node* node) { return node->InitBoolean(unit, selector, device); });
}

template <typename Node>
NTSTATUS BuildLevel(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, usb_tags::kUnit10,
                                 [&](Node* node) { return node->InitLevel(unit, selector, device); });
}

NTSTATUS BuildEffect(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<CUacEffectUnit>(hal, unit, usb_tags::kUnit10, [&](CUacEffectUnit* node) {
        return node->InitProcessing(unit, selector, device);
    });
}

struct FeatureRow {
    UCHAR selector;
    RowBuilder build;
};

// Mute first: the unit's chain starts there.
constexpr FeatureRow kFeatureRows[] = {
    {.selector = kSelectorMute, .build = &BuildSwitch<CUacMuteNode>},
    {.selector = kSelectorVolume, .build = &BuildLevel<CUacVolumeNode>},
    {.selector = kSelectorBass, .build = &BuildLevel<CUacBassNode>},
    {.selector = kSelectorMid, .build = &BuildLevel<CUacMidNode>},
    {.selector = kSelectorTreble, .build = &BuildLevel<CUacTrebleNode>},
    {.selector = kSelectorAgc, .build = &BuildSwitch<CUacAgcNode>},
    {.selector = kSelectorLoudness, .build = &BuildSwitch<CUacLoudnessNode>},
    {.selector = kSelectorEffect139, .build = &BuildEffect},
    {.selector = kSelectorEffect140, .build = &BuildEffect},
};

}  // namespace

NTSTATUS CUacFeatureUnit::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeFeatureUnit);
    NTSTATUS status = SetSources(1, &d[kSourceIdOffset]);
    if (!NT_SUCCESS(status)) return status;
    if (!HasControl(kSelectorMute)) return STATUS_INSUFFICIENT_RESOURCES;
    for (const FeatureRow& row : kFeatureRows) {
        if (!HasControl(row.selector)) continue;
        status = row.build(hal, this, row.selector);
        if (status == STATUS_NO_MEMORY) {
            if (row.selector == kSelectorMute) return STATUS_INSUFFICIENT_RESOURCES;
            continue;
        }
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}
