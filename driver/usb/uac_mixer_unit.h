#pragma once
// CUacMixerUnit: a version 1.0 mixer unit, one sum node over its inputs. Its
// controls are not exposed; the sum node's sources come from linking.
#include "driver/usb/uac_entity.h"

class CUacMixerUnit : public CUacEntity {
public:
    CUacMixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId);

    // bNrInPins beyond the descriptor's bytes is refused.
    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    NTSTATUS BuildNodes(CAudioHal* hal);
};

// The input pins a mixer or selector unit descriptor lists (bNrInPins at
// byte 4, the ids from byte 5), checked against its bLength.
bool UnitInputsFit(const UCHAR* descriptor);
