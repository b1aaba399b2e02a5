#pragma once
// CKvlSlider ("Slider"): orientation, style, images, range, step and its
// decimal precision, position, value tip and ticks. "Pos" is stored as it
// is written, before Create scales it by the precision.
#include "panel/markup/kvl_object.h"

class CKvlSlider : public CKvlObject {
public:
    // The largest decimal precision "SmallChange" gives: 10^9 still fits
    // the slider's factor; more digits after the point add nothing.
    static constexpr unsigned kMaxPrecisionDigits = 9;

    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlSlider(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    void ApplySmallChange(LPCWSTR value);
    static const KvlAttributeRow<CKvlSlider> kAttributes[];
};
