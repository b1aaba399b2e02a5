#include "panel/skin/slider_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "panel/framework/wide_format.h"

namespace slider {
namespace {

int TrackLength(Axis axis, const RECT& track) {
    return axis == Axis::Horizontal ? track.right - track.left : track.bottom - track.top;
}

bool Divides(Axis axis, const RECT& track, Range range) { return range.Usable() && TrackLength(axis, track) > 0; }

constexpr float kTickTolerance = 0.01f;

}  // namespace

Layout ComputeLayout(Axis axis, SIZE client, SIZE barImage, const SIZE* thumbImage) {
    const SIZE thumbSize = thumbImage != nullptr ? *thumbImage : SIZE{5, 5};
    const LONG tw = std::min(client.cx, thumbSize.cx);
    const LONG th = std::min(client.cy, thumbSize.cy);
    Layout layout;
    if (axis == Axis::Horizontal) {
        const LONG top = std::max<LONG>(0, (th - barImage.cy) / 2);
        layout.bar = RECT{0, top, client.cx, top + barImage.cy};
        layout.track = RECT{tw / 2, 0, tw / 2 + client.cx - tw, th};
    } else {
        const LONG left = std::max<LONG>(0, (tw - barImage.cx) / 2);
        layout.bar = RECT{left, 0, left + barImage.cx, client.cy};
        layout.track = RECT{0, th / 2, tw, th / 2 + client.cy - th};
    }
    layout.thumb = RECT{0, 0, tw, th};
    return layout;
}

float Clamp(float value, Range range) {
    return std::clamp(value, static_cast<float>(range.minimum), static_cast<float>(std::max(range.minimum, range.maximum)));
}

int ThumbLeadingEdge(Axis axis, const RECT& track, SIZE thumb, float value, Range range) {
    const int length = TrackLength(axis, track);
    if (axis == Axis::Horizontal) {
        const double offset = Divides(axis, track, range) ? length * (value - range.minimum) / range.Span() : 0.0;
        return track.left + static_cast<int>(offset) - thumb.cx / 2;
    }
    // The minimum sits at the bottom, so an unusable range leaves the thumb there.
    const double offset = Divides(axis, track, range) ? length * (range.maximum - value) / range.Span() : length;
    return track.top + static_cast<int>(offset) - thumb.cy / 2;
}

int PointerToValue(Axis axis, const RECT& track, int pointer, Range range) {
    if (!Divides(axis, track, range)) return range.minimum;
    const int64_t span = range.Span();
    if (axis == Axis::Horizontal) {
        const int64_t p = std::clamp<int64_t>(pointer, track.left, track.right);
        return static_cast<int>(range.minimum + span * (p - track.left) / (track.right - track.left));
    }
    const int64_t p = std::clamp<int64_t>(pointer, track.top, track.bottom);
    return static_cast<int>(range.maximum - (p - track.top) * span / (track.bottom - track.top));
}

int DragOffset(Axis axis, const RECT& track, Range range) {
    if (!Divides(axis, track, range)) return 0;
    return -static_cast<int>((TrackLength(axis, track) / range.Span()) / 2);
}

std::optional<size_t> NearestTick(float position, const std::vector<int>& ticks) {
    if (ticks.empty()) return std::nullopt;
    size_t nearest = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (std::fabs(ticks[i] - position) < std::fabs(ticks[nearest] - position)) nearest = i;
    }
    return nearest;
}

std::optional<int> Snap(int v, float position, int smallChange, const std::vector<int>& ticks, Range range) {
    if (smallChange <= 0) return static_cast<int>(Clamp(static_cast<float>(v), range));
    const float half = smallChange * 0.5f;
    float d = v - position;
    if (std::fabs(d) <= half) return std::nullopt;
    d += d > 0 ? half : -half;
    // Whole steps from the position may overshoot the range (92 + 10 past 100): clamp.
    const float candidate = Clamp(position + smallChange * std::trunc(d / smallChange), range);
    if (!ticks.empty()) {
        const bool onTick = std::any_of(ticks.begin(), ticks.end(),
                                        [candidate](int tick) { return std::fabs(candidate - tick) <= kTickTolerance; });
        if (!onTick) return std::nullopt;
    }
    return static_cast<int>(candidate);
}

float StepTarget(StepDirection direction, float position, int smallChange, const std::vector<int>& ticks,
                 Range range) {
    int step = 0;
    if (const std::optional<size_t> u = NearestTick(position, ticks)) {
        if (direction == StepDirection::Forward && *u + 1 < ticks.size()) step = std::abs(ticks[*u + 1] - ticks[*u]);
        if (direction == StepDirection::Backward && *u > 0) step = std::abs(ticks[*u] - ticks[*u - 1]);
    }
    if (step == 0) step = smallChange >= 1 ? smallChange : static_cast<int>(std::max<int64_t>(1, range.Span() / 100));
    const float target = direction == StepDirection::Forward ? position + step : position - step;
    return Clamp(target, range);
}

double FillFraction(float position, Range range) {
    if (!range.Usable()) return 0.0;
    return std::clamp((position - range.minimum) / static_cast<double>(range.Span()), 0.0, 1.0);
}

std::optional<FillPlacement> PlaceFill(Axis axis, const RECT& bar, SIZE fillImage, double fraction) {
    const int barWidth = bar.right - bar.left;
    const int barHeight = bar.bottom - bar.top;
    FillPlacement fill;
    if (axis == Axis::Vertical) {
        const int length = static_cast<int>((barHeight - 2) * fraction);
        if (length <= 1) return std::nullopt;
        const int left = bar.left + (barWidth - fillImage.cx) / 2 + 1;
        const int top = bar.bottom - length - 1;
        fill.destination = RECT{left, top, left + fillImage.cx, top + length};
        fill.sourceHeight = static_cast<int>(fillImage.cy * fraction);
        // The source ends one row above the image's bottom; never start above its top.
        fill.sourceY = std::max(0, static_cast<int>(fillImage.cy) - fill.sourceHeight - 1);
        fill.sourceWidth = fillImage.cx;
        return fill;
    }
    const int length = static_cast<int>((barWidth - 2) * fraction);
    if (length <= 0) return std::nullopt;
    const int top = bar.top + (barHeight - fillImage.cy) / 2 + 1;
    fill.destination = RECT{bar.left + 1, top, bar.left + 1 + length, top + fillImage.cy};
    fill.sourceWidth = static_cast<int>(fillImage.cx * fraction);
    fill.sourceHeight = fillImage.cy;
    return fill;
}

std::u16string TipText(float position, unsigned precisionFactor, const std::u16string& tipFormat) {
    const long rounded = std::lround(position);
    if (precisionFactor < 2) return FormatWideString(u"%d", static_cast<int>(rounded));
    return FormatWideString(tipFormat.c_str(), static_cast<double>(rounded) / precisionFactor);
}

unsigned EffectivePrecision(unsigned precisionFactor) { return precisionFactor < 10 ? 1 : precisionFactor; }

std::u16string TipFormatFor(unsigned precisionFactor) {
    if (precisionFactor < 10) return {};
    int decimals = 0;
    for (unsigned f = precisionFactor; f > 1; f /= 10) ++decimals;
    return FormatWideString(u"%%.%df", decimals);
}

PageDecision DecidePage(Axis axis, const RECT& thumb, const RECT& track, Range range, PageDirection direction,
                        POINT pointer) {
    PageDecision decision{direction, std::nullopt};
    if (axis == Axis::Horizontal) {
        LONG left = thumb.left;
        LONG right = thumb.right;
        const int unit = Divides(axis, track, range) ? static_cast<int>((track.right - track.left) / range.Span()) : 0;
        if (right - left < unit) {
            const LONG centre = (left + right) / 2;
            left = centre - unit / 2;
            right = left + unit;
        }
        if (decision.direction == PageDirection::Undecided) {
            if (pointer.x >= right) decision.direction = PageDirection::Forward;
            else if (pointer.x < left) decision.direction = PageDirection::Backward;
        }
        const LONG centre = (left + right) / 2;
        if (decision.direction == PageDirection::Forward && centre < pointer.x) decision.step = StepDirection::Forward;
        if (decision.direction == PageDirection::Backward && pointer.x < centre) decision.step = StepDirection::Backward;
        return decision;
    }
    const LONG centre = (thumb.top + thumb.bottom) / 2;
    if (decision.direction == PageDirection::Undecided) {
        decision.direction = pointer.y < centre ? PageDirection::Forward : PageDirection::Backward;
    }
    if (decision.direction == PageDirection::Forward && thumb.top >= pointer.y) decision.step = StepDirection::Forward;
    if (decision.direction == PageDirection::Backward && pointer.y >= thumb.bottom) {
        decision.step = StepDirection::Backward;
    }
    return decision;
}

}  // namespace slider
