#pragma once
// CHva1SelectorUnit: the HVA1 chip's recording selector. The chip does not
// take an input number but a code of its own for the source behind each
// input (unit 8 the microphone 1, unit 15 the line in 2, unit 16 S/PDIF in 3,
// unit 2 the stereo mix 4). The codes are known before the node is built, so
// the node's first read already finds its input.
#include "driver/usb/uac_selector_unit.h"

class CHva1SelectorUnit : public CUacSelectorUnit {
public:
    static constexpr ULONG kMaxInputs = 255;

    CHva1SelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId);

    // The codes, the 1.0 selector building, then input 1 selected.
    NTSTATUS BuildNodes(CAudioHal* hal) override;
    // The input whose code the chip reports; a code no input has answers 1
    // and sends input 1's code again.
    NTSTATUS GetSelection(PULONG selection) override;
    // Input 1 .. bNrInPins, sent as its chip code.
    NTSTATUS Select(ULONG selection) override;

    // The chip code of a source unit (0 for a source the chip has no code for).
    static UCHAR ChipCodeOf(UCHAR sourceId);
    UCHAR ChipCode(ULONG input) const { return input >= 1 && input <= kMaxInputs ? codes_[input] : 0; }

private:
    NTSTATUS SendCode(UCHAR code);

    UCHAR codes_[kMaxInputs + 1] = {};
};
