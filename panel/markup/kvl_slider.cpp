/*
 * Translates the slider element's attributes into calls on its skin slider. Most rows of
 * kAttributes convert one value and pass it on; "SmallChange" goes through ApplySmallChange, which
 * derives a decimal precision as well as the step. ApplyOwnAttribute runs the rows only when the
 * element has a slider control.
 */
#include "panel/markup/kvl_slider.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_parse.h"

const KvlAttributeRow<CKvlSlider> CKvlSlider::kAttributes[] = {
    {u"Orientation",
     [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetOrientation(IsKvlWord(v, u"Horizontal") ? 1 : 0); }},
    {u"Type", [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetStyle(IsKvlWord(v, u"ProgressBar") ? 1 : 0); }},
    {u"Image.Bar.Normal",
     [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetBarNormalImage(e.SkinPath(v).c_str()); }},
    {u"Image.Bar.Color", [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetBarColorImage(e.SkinPath(v).c_str()); }},
    {u"Image.Bar.Disable",
     [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetBarDisableImage(e.SkinPath(v).c_str()); }},
    {u"Image.Thumb.Normal",
     [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetThumbNormalImage(e.SkinPath(v).c_str()); }},
    {u"Minimum", [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetMin(ParseSkinInteger(v)); }},
    {u"Maximum", [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetMax(ParseSkinInteger(v)); }},
    {u"SmallChange", [](CKvlSlider& e, LPCWSTR v) { e.ApplySmallChange(v); }},
    {u"Pos",
     [](CKvlSlider& e, LPCWSTR v) { e.Control().fields->StorePos(static_cast<float>(ParseDoubleString(v))); }},
    {u"Tooltip.Show",
     [](CKvlSlider& e, LPCWSTR v) { e.Control().slider->SetShowValueTip(IsKvlWord(v, u"True") ? 1 : 0); }},
    {u"Ticks",
     [](CKvlSlider& e, LPCWSTR v) {
         // The list is collected first and handed over in one call, in the order written and
         // without sorting or dropping duplicates.
         std::vector<int> ticks;
         for (const std::u16string& piece : SplitString(v, u",")) ticks.push_back(ParseSkinInteger(piece));
         e.Control().slider->SetTicks(ticks);
     }},
};

IKvlObject* CKvlSlider::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlSlider>(context, KvlControlKind::Slider);
}

BOOL CKvlSlider::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    return Control().slider != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}

// "0.05": precision 100, step 5; "1.25": 100 and 125; "3." and "2": step
// 3 and 2, precision untouched.
void CKvlSlider::ApplySmallChange(LPCWSTR value) {
    std::u16string text(value);
    const size_t point = text.find(u'.');
    // A point with nothing after it gives no decimals, so the precision is left alone.
    if (point != std::u16string::npos && point + 1 < text.size()) {
        // The cap keeps the product below within 32 bits: 10^9 fits an unsigned, 10^10 would not.
        const size_t digits = std::min<size_t>(text.size() - point - 1, kMaxPrecisionDigits);
        unsigned precision = 1;
        for (size_t i = 0; i < digits; ++i) precision *= 10;
        Control().fields->SetPrecision(precision);
        // Dropping the point turns the step into units of 1/precision: "0.05" becomes "005", which
        // is 5 at precision 100. Trailing zeros count too: "1.250" gives 1250 at precision 1000.
        text.erase(point, 1);
    }
    Control().slider->SetSmallChange(ParseSkinInteger(text));
}
