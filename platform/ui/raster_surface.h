#pragma once
// A pixel surface in the one format (pixel_format.h) with a cairo surface
// over the same memory. Internal to platform/ui: cairo never shows in the
// Windows-named headers.
//
// A bottom-up surface keeps its rows in memory bottom row first, as a
// bottom-up DIB section's bits pointer shows them; cairo cannot walk rows
// backwards, so drawing into it goes through a vertical flip (BaseMatrix) and
// reading from it through a flipped source pattern.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ui {

enum class RowOrder { TopDown, BottomUp };

// Larger surfaces are refused (cairo's own limit is 32767 on either side).
inline constexpr int kMaxSurfaceSide = 16384;
inline constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 26;

class Surface {
public:
    // Zero-filled (transparent black); null when a side is < 1 or too large.
    static std::shared_ptr<Surface> Create(int width, int height, RowOrder order = RowOrder::TopDown);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    RowOrder Order() const { return order_; }
    // The memory as Windows shows it (first row in memory first).
    std::uint8_t* Bits() { return reinterpret_cast<std::uint8_t*>(pixels_.get()); }
    std::size_t StrideBytes() const { return static_cast<std::size_t>(width_) * 4; }

    // Row y counted from the top, whatever the memory order. Callers that
    // touch pixels directly bracket the access with Flush and MarkDirty.
    std::uint32_t* Row(int y) {
        const int memoryRow = order_ == RowOrder::TopDown ? y : height_ - 1 - y;
        return pixels_.get() + static_cast<std::ptrdiff_t>(memoryRow) * width_;
    }
    const std::uint32_t* Row(int y) const { return const_cast<Surface*>(this)->Row(y); }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    void Flush();
    void MarkDirty();

    cairo_surface_t* Cairo() { return cairo_; }
    // A new context whose user space has y = 0 at the top row.
    cairo_t* NewContext();
    // The user-space-from-device matrix every context on this surface starts with.
    cairo_matrix_t BaseMatrix() const;
    // A source pattern for this surface placed with its top-left at user (0, 0).
    cairo_pattern_t* NewSourcePattern();

private:
    Surface(int width, int height, RowOrder order);

    int width_;
    int height_;
    RowOrder order_;
    // calloc'd: a large surface's memory comes zeroed from the system, where
    // a zero-initialised new[] wrote every pixel before any was drawn (a third
    // of the skin audit's time in the sanitizer build).
    struct FreePixels {
        void operator()(std::uint32_t* pixels) const { std::free(pixels); }
    };
    std::unique_ptr<std::uint32_t[], FreePixels> pixels_;
    cairo_surface_t* cairo_ = nullptr;
};

// Owns one cairo reference of each kind.
struct CairoContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct CairoPatternDeleter {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoContextDeleter>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoPatternDeleter>;

}  // namespace ui
