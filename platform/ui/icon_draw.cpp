// DrawIcon: an icon's picture blended onto a device context.
#include <algorithm>

#include "platform/ui/gdi_objects.h"
#include "platform/ui/icon_api.h"
#include "platform/ui/raster_surface.h"
#include "platform/ui/sync_errors.h"

// The icon is looked up before the DC, so when both are unknown the error is the icon's.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    ui::LoadedIcon loaded{};
    if (!ui::MachineIcons(kernel::CurrentMachine()).Find(icon, loaded)) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    auto context = ui::LookupDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!loaded.pixels) return TRUE;
    auto target = context->Target();
    auto picture = ui::Surface::Create(loaded.width, loaded.height);
    if (!target || !picture) return FALSE;
    // The picture is tightly packed, row r starting at r * width, while the surface is reached
    // through Row, so each row is copied separately.
    for (int row = 0; row < loaded.height; ++row)
        std::copy_n(loaded.pixels->data() + static_cast<size_t>(row) * loaded.width, loaded.width, picture->Row(row));
    picture->MarkDirty();
    ui::CairoContext drawing(ui::NewGdiContext(*context, *target));
    ui::CairoPattern pattern(picture->NewSourcePattern());
    cairo_matrix_t matrix = picture->BaseMatrix();
    // A pattern matrix maps drawing coordinates back to picture coordinates, hence the minus
    // signs: with x = 10, column 10 of the target samples column 0.
    cairo_matrix_translate(&matrix, -x, -y);
    cairo_pattern_set_matrix(pattern.get(), &matrix);
    // Nearest sampling copies pixels without smoothing them.
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    cairo_set_source(drawing.get(), pattern.get());
    cairo_set_operator(drawing.get(), CAIRO_OPERATOR_OVER);
    cairo_rectangle(drawing.get(), x, y, loaded.width, loaded.height);
    cairo_fill(drawing.get());
    return TRUE;
}
