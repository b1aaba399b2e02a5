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

// One node of class Node, initialised with its `Init` (unit, selector,
// the HAL's device object).
template <typename Node, auto Init>
NTSTATUS BuildRow(CAudioHal* hal, CUacEntity* unit, UCHAR selector, ULONG tag) {
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<Node>(hal, unit, tag, [&](Node* node) { return (node->*Init)(unit, selector, device); });
}

// The class controls both versions build, mute first: the chain starts there.
extern const FeatureRow kClassFeatureRows[7];

// The class rows, then the version's own; `Unit` answers
// HasControl(selector) for its own bitmaps.
template <typename Unit>
NTSTATUS BuildFeatureNodes(CAudioHal* hal, Unit* unit, std::span<const FeatureRow> versionRows, ULONG tag) {
    constexpr UCHAR kMuteSelector = 1;
    if (!unit->HasControl(kMuteSelector)) return unit->Refuse("bmaControls: no mute", STATUS_INSUFFICIENT_RESOURCES);
    for (std::span<const FeatureRow> rows : {std::span<const FeatureRow>(kClassFeatureRows), versionRows}) {
        for (const FeatureRow& row : rows) {
            if (!unit->HasControl(row.selector)) continue;
            const NTSTATUS status = row.build(hal, unit, row.selector, tag);
            if (status == STATUS_NO_MEMORY) {
                if (row.selector == kMuteSelector) return STATUS_INSUFFICIENT_RESOURCES;
                continue;
            }
            if (!NT_SUCCESS(status)) return status;
        }
    }
    return STATUS_SUCCESS;
}
