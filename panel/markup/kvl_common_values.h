#pragma once
// How the common markup attributes bring a read number into range before it
// reaches a control. Pure rules over numbers already read from the text.
#include "platform/base/windows_types.h"

// "Opacity": clamped to 0..1, then the control's transparency in percent,
// truncated (1 gives 0 %, 0 gives 100 %).
int OpacityToTransparency(double opacity);
// "RotateAngle": degrees brought into 0..360.
double ClampRotateAngle(double degrees);
// "ScaleX", "ScaleY": below 0.1 the scale is 1.0 (not 0.1), above 10 it is 10.
double ClampScale(double scale);
// "SkewAngleX", "SkewAngleY": -45..45 degrees stay, anything else is 45; the
// shear factor is degrees / 45.
double SkewShearFactor(LONG degrees);
// "FontSize": the integer part of the points, brought into 1..100, then
// x 96 / the screen's dots per inch (integer division). A density of 0 or
// less is never applied: the size is then taken at 96 dots per inch.
LONG MarkupFontSize(double points, LONG dotsPerInch);
