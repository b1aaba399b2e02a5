#include "driver/usb/hvb1_feature_unit.h"

#include "driver/usb/feature_unit_builder.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr FeatureRow kHvb1EffectRows[] = {
    {.selector = kSelectorEffect139, .build = &BuildRow<CHvb1RoomModelUnit, &CHvb1RoomModelUnit::InitProcessing>},
    {.selector = kSelectorEffect140, .build = &BuildRow<CHvb1SurroundUnit, &CHvb1SurroundUnit::InitProcessing>},
};

}  // namespace

NTSTATUS CHvb1FeatureUnit::BuildNodes(CAudioHal* hal) { return BuildRows(hal, usb_tags::kHvb1, kHvb1EffectRows); }
