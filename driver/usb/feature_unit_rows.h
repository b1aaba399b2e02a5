#pragma once
// The rows a feature unit's builder runs: for each control the unit offers, in
// a fixed order, one node made the way every builder makes one (node_builder.h)
// with the builder's pool tag. Every feature unit runs the class rows below,
// then rows of its own (the version 1.0 and HVB1 units: the effect switches).
#include "driver/usb/node_builder.h"
#include "driver/usb/uac_effect_unit.h"
#include "driver/usb/uac_feature_unit.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/uac_switch_nodes.h"

using FeatureRowBuilder = NTSTATUS (*)(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector, ULONG tag);

struct FeatureRow {
    UCHAR selector;
    FeatureRowBuilder build;
};

template <typename Node>
NTSTATUS BuildSwitchRow(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, tag, [&](Node* node) { return node->InitBoolean(unit, selector, device); });
}

template <typename Node>
NTSTATUS BuildLevelRow(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, tag, [&](Node* node) { return node->InitLevel(unit, selector, device); });
}

template <typename Unit>
NTSTATUS BuildEffectRow(CAudioHal* hal, CUacFeatureUnit* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Unit>(hal, unit, tag,
                                 [&](Unit* node) { return node->InitProcessing(unit, selector, device); });
}

// The class rows every feature unit runs, mute first: the unit's chain starts
// there. A unit's own rows (the vendor effect switches) follow them.
inline constexpr FeatureRow kClassFeatureRows[] = {
    {.selector = kSelectorMute, .build = &BuildSwitchRow<CUacMuteNode>},
    {.selector = kSelectorVolume, .build = &BuildLevelRow<CUacVolumeNode>},
    {.selector = kSelectorBass, .build = &BuildLevelRow<CUacBassNode>},
    {.selector = kSelectorMid, .build = &BuildLevelRow<CUacMidNode>},
    {.selector = kSelectorTreble, .build = &BuildLevelRow<CUacTrebleNode>},
    {.selector = kSelectorAgc, .build = &BuildSwitchRow<CUacAgcNode>},
    {.selector = kSelectorLoudness, .build = &BuildSwitchRow<CUacLoudnessNode>},
};
