#include "driver/usb/hvb1_feature_unit.h"

#include "driver/usb/feature_unit_rows.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr FeatureRow kHvb1EffectRows[] = {
    {.selector = kSelectorEffect139, .build = &BuildEffectRow<CHvb1RoomModelUnit>},
    {.selector = kSelectorEffect140, .build = &BuildEffectRow<CHvb1SurroundUnit>},
};

}  // namespace

NTSTATUS CHvb1FeatureUnit::BuildNodes(CAudioHal* hal) { return BuildRows(hal, usb_tags::kHvb1, kHvb1EffectRows); }
