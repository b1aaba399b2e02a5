#pragma once
// The colour select's arithmetic, apart from its drawing: COLORREF <-> hue,
// luminance and saturation on the 0..240 scale of the Windows colour
// dialog, and the fixed layout's marker, arrow and pointer formulas (the
// field at (0, 3, 177, 177), the luminance bar at (190, 3, 200, 177)).
#include "platform/ui/windef.h"

namespace color_select {

struct Hls {
    double hue = 0;         // 0..240
    double luminance = 0;   // 0..240
    double saturation = 0;  // 0..240
};

Hls RgbToHls(COLORREF color);
// hue, saturation and luminance each taken to the nearest integer (hue at
// most 239, the others 240), as SetColor keeps them.
void RoundHls(const Hls& hls, int* hue, int* saturation, int* luminance);
COLORREF HlsToRgb(double hue, double saturation, double luminance);

// The cross-hair's centre and the arrows' offset below the bar top.
POINT MarkerPoint(int hue, int saturation);
int LuminanceOffset(int luminance);
// Hue and saturation from a point in the field, luminance and the offset
// from a y on (or beyond) the bar.
void FieldPointToHueSaturation(POINT point, int* hue, int* saturation);
int BarYToLuminance(int y, int* offset);

}  // namespace color_select
