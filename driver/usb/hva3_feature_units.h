#pragma once
// The HVA3 chip's feature units, chosen by unit id: 9 the output level (whole
// dB), 10 the microphone level, 13 the side tone. HVA3 codes its tone controls
// like its levels. Their nodes carry the chip's tag "HVA3".
#include "driver/usb/chip_feature_unit.h"
#include "driver/usb/usb_pool_tags.h"

using CHva3FeatureUnit9 = CChipFeatureUnitOf<&chip_levels::kEncodingD, false, usb_tags::kHva3>;
using CHva3FeatureUnit10 = CChipFeatureUnitOf<&chip_levels::kEncodingE, false, usb_tags::kHva3>;
using CHva3FeatureUnit13 = CChipFeatureUnitOf<&chip_levels::kEncodingF, false, usb_tags::kHva3>;
