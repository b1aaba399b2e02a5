#pragma once
// The feature units' node builder: one node per control the unit offers, in
// the order of the class's row table. Mute is required; a node of any other
// row that cannot be allocated is skipped without taking a node id; the first
// refused initialisation or registration ends the build.
#include <span>

#include "driver/usb/node_builder.h"

struct FeatureRow {
    UCHAR selector;
    NTSTATUS (*build)(CAudioHal* hal, CUacEntity* unit, UCHAR selector, ULONG tag);
};

template <typename Node>
NTSTATUS BuildSwitchRow(CAudioHal* hal, CUacEntity* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, tag, [&](Node* node) { return node->InitBoolean(unit, selector, device); });
}

template <typename Node>
NTSTATUS BuildLevelRow(CAudioHal* hal, CUacEntity* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, tag, [&](Node* node) { return node->InitLevel(unit, selector, device); });
}

// `Unit` answers HasControl(selector) for its own bitmaps.
template <typename Unit>
NTSTATUS BuildFeatureNodes(CAudioHal* hal, Unit* unit, std::span<const FeatureRow> rows, ULONG tag) {
    constexpr UCHAR kMuteSelector = 1;
    if (!unit->HasControl(kMuteSelector)) return STATUS_INSUFFICIENT_RESOURCES;
    for (const FeatureRow& row : rows) {
        if (!unit->HasControl(row.selector)) continue;
        const NTSTATUS status = row.build(hal, unit, row.selector, tag);
        if (status == STATUS_NO_MEMORY) {
            if (row.selector == kMuteSelector) return STATUS_INSUFFICIENT_RESOURCES;
            continue;
        }
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}
