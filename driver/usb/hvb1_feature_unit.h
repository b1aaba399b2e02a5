#pragma once
// CHvb1FeatureUnit: every feature unit of the HVB1 chip. It is the version 1.0
// unit (extension record included) whose builder hangs the software effect
// units on the two vendor switches: selector 139 the room-model unit, 140 the
// surround unit, each initialised with this unit, its selector and the HAL's
// registry device object. Its nodes carry the chip's tag "HVB1".
#include "driver/usb/uac_feature_unit.h"

class CHvb1FeatureUnit : public CUacFeatureUnit {
public:
    using CUacFeatureUnit::CUacFeatureUnit;

    NTSTATUS BuildNodes(CAudioHal* hal) override;
};
