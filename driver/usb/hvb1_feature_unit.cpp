/*
 * Lists which effect unit is built for which selector of the HVB1 feature unit, and hands that
 * list to the shared row builder.
 */
#include "driver/usb/hvb1_feature_unit.h"

#include "driver/effects/dohp_unit.h"
#include "driver/effects/ulvo_surround_unit.h"

#include "driver/usb/feature_unit_builder.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

// The units' own Init, apart from the node base's of the same name.
template <typename Unit>
constexpr auto kUnitInit = static_cast<NTSTATUS (Unit::*)(CUacEntity*, UCHAR, PDEVICE_OBJECT)>(&Unit::Init);

// A further effect needs a row here and an Init with the exact signature kUnitInit casts to.
constexpr FeatureRow kHvb1EffectRows[] = {
    {.selector = kSelectorEffect139, .build = &BuildRow<CDoHpUnit, kUnitInit<CDoHpUnit>>},
    {.selector = kSelectorEffect140, .build = &BuildRow<CUlvoSurroundUnit, kUnitInit<CUlvoSurroundUnit>>},
};

}  // namespace

NTSTATUS CHvb1FeatureUnit::BuildNodes(CAudioHal* hal) { return BuildRows(hal, usb_tags::kHvb1, kHvb1EffectRows); }
