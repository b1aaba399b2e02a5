#pragma once
// Places a skin control on its owner as the markup does: owner, name, then
// the rectangle as left, top, width and height. PlaceControl then creates
// it; SetPlacement leaves that to the caller (images set in between). One
// helper for the demo, the tests, the benchmarks and the fuzz targets.
#include "panel/skin/ix_skin_object.h"

namespace skindemo {

template <typename Rect, typename Control>
Control* SetPlacement(IxSkinObject* owner, const Rect& rect, LPCWSTR name, Control* control) {
    control->SetOwner(owner);
    control->SetName(name);
    control->SetLeft(rect.left);
    control->SetTop(rect.top);
    control->SetWidth(rect.right - rect.left);
    control->SetHeight(rect.bottom - rect.top);
    return control;
}

template <typename Rect, typename Control>
Control* PlaceControl(IxSkinObject* owner, const Rect& rect, LPCWSTR name, Control* control) {
    SetPlacement(owner, rect, name, control);
    static_cast<IxSkinObject*>(control)->Create();
    return control;
}

}  // namespace skindemo
