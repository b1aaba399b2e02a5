// GDI raster operations: blits, pixels, filled rectangles and shapes.
#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/ui/gdi_objects.h"
#include "platform/ui/pixel_format.h"
#include "platform/ui/winuser.h"

using ui::CairoContext;
using ui::LookupDc;

namespace {

// Fills the current path with the DC's brush and strokes it with its pen;
// the path is in logical coordinates on pixel centres for the pen.
void FillAndFrame(const ui::GdiDeviceContext& dc, cairo_t* context, cairo_path_t* fillPath, cairo_path_t* framePath) {
    if (dc.brush && !dc.brush->hollow) {
        cairo_new_path(context);
        cairo_append_path(context, fillPath);
        ui::SetSourceColorref(context, dc.brush->color);
        cairo_fill(context);
    }
    if (dc.pen && dc.pen->style != PS_NULL) {
        cairo_new_path(context);
        cairo_append_path(context, framePath);
        ui::SetSourceColorref(context, dc.pen->color);
        cairo_set_line_width(context, dc.pen->width);
        cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER);
        cairo_stroke(context);
    }
}

struct PathDeleter {
    void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
};
using CairoPath = std::unique_ptr<cairo_path_t, PathDeleter>;

}  // namespace

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    auto dst = LookupDc(destination);
    auto src = LookupDc(source);
    if (!dst || !src) return FALSE;
    if ((rop & ~CAPTUREBLT) != SRCCOPY) {
        assert(!"raster operation not implemented");
        return FALSE;
    }
    auto target = dst->Target();
    auto from = src->Target();
    if (!target || !from) return FALSE;
    // Copying within one surface goes through a snapshot so overlap is safe.
    std::shared_ptr<ui::Surface> snapshot;
    if (target == from) {
        snapshot = ui::Surface::Create(from->Width(), from->Height());
        if (!snapshot) return FALSE;
        from->Flush();
        for (int row = 0; row < from->Height(); ++row)
            std::copy_n(from->Row(row), from->Width(), snapshot->Row(row));
        snapshot->MarkDirty();
        from = snapshot;
    }
    CairoContext context(ui::NewGdiContext(*dst, *target));
    ui::CairoPattern pattern(from->NewSourcePattern());
    // User point (x, y) shows source logical point (sourceX + viewport, sourceY + viewport).
    cairo_matrix_t matrix = from->BaseMatrix();
    cairo_matrix_translate(&matrix, sourceX + src->viewportOrigin.x - x, sourceY + src->viewportOrigin.y - y);
    cairo_pattern_set_matrix(pattern.get(), &matrix);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    cairo_set_source(context.get(), pattern.get());
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(context.get(), x, y, width, height);
    cairo_fill(context.get());
    return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    if (!target) return CLR_INVALID;
    const int deviceX = x + dc->viewportOrigin.x;
    const int deviceY = y + dc->viewportOrigin.y;
    const RECT clip = ui::ClipBoxDevice(*dc, *target);
    if (deviceX < clip.left || deviceX >= clip.right || deviceY < clip.top || deviceY >= clip.bottom)
        return CLR_INVALID;
    target->Flush();
    // GDI knows no alpha: the stored (premultiplied) colour bytes come back as they are.
    const std::uint32_t pixel = target->Row(deviceY)[deviceX];
    return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8), static_cast<BYTE>(pixel));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = LookupDc(hdc);
    auto fill = ui::Gdi().LookupAs<ui::GdiBrush>(brush, ui::GdiKind::Brush);
    auto target = dc ? dc->Target() : nullptr;
    if (!target || !fill || rect == nullptr) return 0;
    if (fill->hollow) return 1;
    CairoContext context(ui::NewGdiContext(*dc, *target));
    cairo_rectangle(context.get(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    ui::SetSourceColorref(context.get(), fill->color);
    cairo_fill(context.get());
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    if (!target) return FALSE;
    CairoContext context(ui::NewGdiContext(*dc, *target));
    cairo_t* c = context.get();
    // The frame runs on the outermost pixels, right and bottom excluded.
    cairo_rectangle(c, left, top, right - left, bottom - top);
    CairoPath fill(cairo_copy_path(c));
    cairo_new_path(c);
    cairo_rectangle(c, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    CairoPath frame(cairo_copy_path(c));
    FillAndFrame(*dc, c, fill.get(), frame.get());
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    auto dc = LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    if (!target || points == nullptr || count < 2) return FALSE;
    CairoContext context(ui::NewGdiContext(*dc, *target));
    cairo_t* c = context.get();
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);  // ALTERNATE, the default fill mode
    auto trace = [&](double offset) {
        cairo_new_path(c);
        for (int i = 0; i < count; ++i) cairo_line_to(c, points[i].x + offset, points[i].y + offset);
        cairo_close_path(c);
        return CairoPath(cairo_copy_path(c));
    };
    CairoPath fill = trace(0.0);
    CairoPath frame = trace(0.5);
    FillAndFrame(*dc, c, fill.get(), frame.get());
    return TRUE;
}
