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

protected:
    // A version 2.0 unit: its nodes' pool tag, and whether an extension
    // unit (bNrInPins at byte 6, the ids from byte 7) is taken as well.
    CUacMixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId, ULONG nodeTag, bool extensionUnits);

private:
    ULONG nodeTag_;
    bool extensionUnits_;
    ULONG inputCountOffset_ = 4;
};

// A version 2.0 mixer unit, or an extension unit: one sum node each.
class CUac2MixerUnit : public CUacMixerUnit {
public:
    CUac2MixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId);
};

// The input pins a unit descriptor lists (bNrInPins at `countOffset`, the
// ids right after it), checked against its bLength.
bool UnitInputsFit(const UCHAR* descriptor, ULONG countOffset = 4);
