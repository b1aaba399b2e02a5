// GDI+ paths and matrices in cairo terms, and the GDI+ session.
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus_internal.h"

namespace ui {

// GDI+ lists a matrix as m11, m12, m21, m22, dx, dy, the same order as cairo's xx, yx, xy, yy, x0,
// y0, so the six elements pass straight through without transposing.
cairo_matrix_t ToCairoMatrix(const Gdiplus::Matrix& matrix) {
    const double* e = matrix.Elements();
    cairo_matrix_t m;
    cairo_matrix_init(&m, e[0], e[1], e[2], e[3], e[4], e[5]);
    return m;
}

// Only adds to the context's path. Cairo transforms points as they are added, so the matrix must
// be set before the call, and the caller sets the fill rule from path.fillMode.
void AppendPath(cairo_t* context, const Gdiplus::PathData& path) {
    // Drops the current point, so nothing joins this path to what the context already holds.
    cairo_new_sub_path(context);
    const size_t count = path.points.size();
    for (size_t i = 0; i < count; ++i) {
        const Gdiplus::PointF& p = path.points[i];
        // The type byte also carries flags such as the close bit, which would spoil the
        // comparisons below.
        const BYTE type = path.types[i] & Gdiplus::PathPointTypePathTypeMask;
        if (type == Gdiplus::PathPointTypeStart) {
            cairo_move_to(context, p.X, p.Y);
        } else if (type == Gdiplus::PathPointTypeBezier && i + 2 < count) {
            const Gdiplus::PointF& q = path.points[i + 1];
            const Gdiplus::PointF& r = path.points[i + 2];
            cairo_curve_to(context, p.X, p.Y, q.X, q.Y, r.X, r.Y);
            // Leaves i on the curve's end point, whose type byte holds the close flag tested
            // below. A curve at points 1 to 3 leaves i at 3, and the loop goes on to 4.
            i += 2;
        } else {
            cairo_line_to(context, p.X, p.Y);
        }
        if (path.types[i] & Gdiplus::PathPointTypeCloseSubpath) cairo_close_path(context);
    }
}

cairo_fill_rule_t ToFillRule(Gdiplus::FillMode mode) {
    return mode == Gdiplus::FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

// The reverse of AppendPath. Points come back in the context's current user space, and fillMode
// keeps PathData's default because a cairo path has no fill rule.
Gdiplus::PathData PathFromCairo(cairo_t* context) {
    Gdiplus::PathData out;
    cairo_path_t* path = cairo_copy_path(context);
    // The length counts the header too: 2 for a move or line, 4 for a curve. The points therefore
    // start at data[1].
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* data = &path->data[i];
        auto add = [&](int point, BYTE type) {
            out.points.emplace_back(static_cast<Gdiplus::REAL>(data[point].point.x),
                                    static_cast<Gdiplus::REAL>(data[point].point.y));
            out.types.push_back(type);
        };
        switch (data->header.type) {
        case CAIRO_PATH_MOVE_TO: add(1, Gdiplus::PathPointTypeStart); break;
        case CAIRO_PATH_LINE_TO: add(1, Gdiplus::PathPointTypeLine); break;
        case CAIRO_PATH_CURVE_TO:
            for (int point = 1; point <= 3; ++point) add(point, Gdiplus::PathPointTypeBezier);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            // Cairo closes with an element of its own, GDI+ with a flag on the figure's last
            // point.
            if (!out.types.empty()) out.types.back() |= Gdiplus::PathPointTypeCloseSubpath;
            break;
        }
    }
    cairo_path_destroy(path);
    return out;
}

// Cairo does not cut paths to the surface, so one pixel is enough for path work.
CairoContext NewScratchContext() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    CairoContext context(cairo_create(surface));
    cairo_surface_destroy(surface);  // the context keeps its reference
    return context;
}

namespace {
// Kept per machine. The lock guards the count of startups not yet matched by a shutdown.
struct GdiplusSession {
    std::mutex lock;
    int startups = 0;
};
}  // namespace

// No machine, or no session on it, counts as not started. The Graphics constructors ask this
// first.
bool GdiplusStarted() {
    kernel::Machine* machine = kernel::CurrentMachineOrNull();
    if (machine == nullptr) return false;
    GdiplusSession* session = machine->Find<GdiplusSession>();
    if (session == nullptr) return false;
    std::lock_guard guard(session->lock);
    return session->startups > 0;
}

}  // namespace ui

namespace Gdiplus {

// The token is the new count, so the first is 1 and zero can mean no token.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
    if (token == nullptr || input == nullptr) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    auto& session = kernel::CurrentMachine().Get<ui::GdiplusSession>();
    std::lock_guard guard(session.lock);
    *token = static_cast<ULONG_PTR>(++session.startups);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    auto& session = kernel::CurrentMachine().Get<ui::GdiplusSession>();
    std::lock_guard guard(session.lock);
    // Tokens are not matched to their startups: any nonzero one takes one off the count. After two
    // startups, GDI+ stays started until the second shutdown.
    if (token != 0 && session.startups > 0) --session.startups;
}

}  // namespace Gdiplus
