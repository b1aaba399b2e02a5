#include "platform/ui/raster_surface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/kernel/kept_blocks.h"

namespace ui {
namespace {

// Smaller blocks come from the heap, which serves them again cheaply.
constexpr std::size_t kSmallestKeptPixelBytes = std::size_t{64} << 10;

void FreeSurfacePixels(void* pixels, std::size_t) { std::free(pixels); }

kernel::KeptBlocks& KeptSurfacePixels() {
    // Never destroyed: surfaces may outlive static destruction.
    static auto* kept = new kernel::KeptBlocks(std::size_t{32} << 20, 2, FreeSurfacePixels);
    return *kept;
}

// Zero-filled (transparent black), as a new surface starts.
std::unique_ptr<std::uint32_t[], SurfacePixelsRelease> NewSurfacePixels(std::size_t count) {
    const SurfacePixelsRelease release{count * sizeof(std::uint32_t)};
    if (release.bytes >= kSmallestKeptPixelBytes) {
        if (void* kept = KeptSurfacePixels().Take(release.bytes)) {
            std::memset(kept, 0, release.bytes);
            return {static_cast<std::uint32_t*>(kept), release};
        }
    }
    // calloc: a large block comes zeroed from the system, where a zeroing
    // new[] wrote every pixel before any was drawn (a third of the skin
    // audit's time in the sanitizer build).
    return {static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t))), release};
}

}  // namespace

void SurfacePixelsRelease::operator()(std::uint32_t* pixels) const {
    if (pixels == nullptr) return;
    if (bytes >= kSmallestKeptPixelBytes) KeptSurfacePixels().Keep(pixels, bytes);
    else std::free(pixels);
}

std::shared_ptr<Surface> Surface::Create(int width, int height, RowOrder order) {
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
    if (std::int64_t{width} * height > kMaxSurfacePixels) return nullptr;
    std::shared_ptr<Surface> surface(new (std::nothrow) Surface(width, height, order));
    if (!surface || !surface->pixels_ || surface->cairo_ == nullptr) return nullptr;
    return surface;
}

Surface::Surface(int width, int height, RowOrder order)
    : width_(width), height_(height), order_(order),
      pixels_(NewSurfacePixels(static_cast<std::size_t>(width) * height)) {
    if (!pixels_) return;
    cairo_ = cairo_image_surface_create_for_data(Bits(), CAIRO_FORMAT_ARGB32, width, height,
                                                 static_cast<int>(StrideBytes()));
    if (cairo_surface_status(cairo_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cairo_);
        cairo_ = nullptr;
    }
}

Surface::~Surface() {
    if (cairo_ != nullptr) cairo_surface_destroy(cairo_);
}

void Surface::Flush() { cairo_surface_flush(cairo_); }
void Surface::MarkDirty() { cairo_surface_mark_dirty(cairo_); }

cairo_matrix_t Surface::BaseMatrix() const {
    cairo_matrix_t matrix;
    if (order_ == RowOrder::TopDown) cairo_matrix_init_identity(&matrix);
    else cairo_matrix_init(&matrix, 1, 0, 0, -1, 0, height_);
    return matrix;
}

cairo_t* Surface::NewContext() {
    cairo_t* context = cairo_create(cairo_);
    const cairo_matrix_t base = BaseMatrix();
    cairo_set_matrix(context, &base);
    return context;
}

cairo_pattern_t* Surface::NewSourcePattern() {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cairo_);
    // A pattern matrix maps user space to pattern space; the flip is its own inverse.
    const cairo_matrix_t base = BaseMatrix();
    cairo_pattern_set_matrix(pattern, &base);
    return pattern;
}

}  // namespace ui
