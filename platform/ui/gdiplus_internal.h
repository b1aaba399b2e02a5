#pragma once
// What the GDI+ classes share underneath: paths, matrices and brushes turned
// into cairo, fonts resolved to instances, and string formats turned into
// text layout options. Internal to platform/ui.
#include <cairo.h>

#include <memory>

#include "platform/ui/gdiplus.h"
#include "platform/ui/raster_surface.h"
#include "platform/ui/text_layout.h"

namespace ui {

cairo_matrix_t ToCairoMatrix(const Gdiplus::Matrix& matrix);
void AppendPath(cairo_t* context, const Gdiplus::PathData& path);
cairo_fill_rule_t ToFillRule(Gdiplus::FillMode mode);
Gdiplus::PathData PathFromCairo(cairo_t* context);
// A context on a 1 x 1 surface for path and extent work.
CairoContext NewScratchContext();

// Sets the brush as the context's source, in the context's current user space.
void SetBrushSource(cairo_t* context, const Gdiplus::Brush& brush);
// The premultiplied components of a colour for cairo.
void SetColorSource(cairo_t* context, Gdiplus::ARGB argb);

double EmPixels(Gdiplus::REAL size, Gdiplus::Unit unit, double dpi);
std::shared_ptr<const FontInstance> ResolveFont(const Gdiplus::FontFamily& family, INT style, double emPixels);
TextOptions OptionsFor(const Gdiplus::StringFormat* format, double emPixels);
bool NoClip(const Gdiplus::StringFormat* format);

std::shared_ptr<Surface> SurfaceOf(const Gdiplus::Image& image);

// Whether GdiplusStartup has run (and not been shut down) on this machine.
bool GdiplusStarted();

}  // namespace ui
