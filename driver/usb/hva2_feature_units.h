#pragma once
// The HVA2 chip's feature units, chosen by unit id: 9 the output level (a
// table of steps), 10 to 12 the microphone levels, 13 and 14 the side tone.
// Their nodes carry the chip's tag "HVC1".
#include "driver/usb/chip_feature_unit.h"
#include "driver/usb/usb_pool_tags.h"

using CHva2FeatureUnit9 = CChipFeatureUnitOf<&chip_levels::kEncodingA, true, usb_tags::kHvaNodes>;
using CHva2FeatureUnit10 = CChipFeatureUnitOf<&chip_levels::kEncodingB, true, usb_tags::kHvaNodes>;
using CHva2FeatureUnit13 = CChipFeatureUnitOf<&chip_levels::kEncodingC, true, usb_tags::kHvaNodes>;
