// The version 1.0 feature unit's node builder: one node per control the unit
// offers, in a fixed order. Mute is required; a node of any other row that
// cannot be allocated is skipped without taking a node id.
#include "driver/usb/feature_unit_rows.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kSourceIdOffset = 4;

constexpr FeatureRow kEffectRows[] = {
    {.selector = kSelectorEffect139, .build = &BuildEffectRow<CUacEffectUnit>},
    {.selector = kSelectorEffect140, .build = &BuildEffectRow<CUacEffectUnit>},
};

}  // namespace

NTSTATUS CUacFeatureUnit::BuildNodes(CAudioHal* hal) { return BuildRows(hal, usb_tags::kUnit10, kEffectRows); }

NTSTATUS CUacFeatureUnit::BuildRows(CAudioHal* hal, ULONG tag, std::span<const FeatureRow> ownRows) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeFeatureUnit);
    NTSTATUS status = SetSources(1, &d[kSourceIdOffset]);
    if (!NT_SUCCESS(status)) return status;
    if (!HasControl(kSelectorMute)) return STATUS_INSUFFICIENT_RESOURCES;
    for (std::span<const FeatureRow> rows : {std::span<const FeatureRow>(kClassFeatureRows), ownRows}) {
        for (const FeatureRow& row : rows) {
            if (!HasControl(row.selector)) continue;
            status = row.build(hal, this, row.selector, tag);
            if (status == STATUS_NO_MEMORY) {
                if (row.selector == kSelectorMute) return STATUS_INSUFFICIENT_RESOURCES;
                continue;
            }
            if (!NT_SUCCESS(status)) return status;
        }
    }
    return STATUS_SUCCESS;
}
