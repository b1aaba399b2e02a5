#pragma once
// The slider's arithmetic, apart from its drawing and input: layout of bar,
// track and thumb, value <-> pixel mapping, snapping, steps, tick lookup and
// the value tip's text. Values are in internal units (user value x precision
// factor). A range whose maximum is not above its minimum, or a track of no
// length, never divides: the thumb stays at the track's start, there is no
// fill and a pointer gives the minimum.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/windef.h"

namespace slider {

enum class Axis { Vertical = 0, Horizontal = 1 };  // the slider's orientation values

struct Range {
    int minimum = 0;
    int maximum = 100;
    bool Usable() const { return maximum > minimum; }
    // Wider than an int: the bounds may lie at its two ends.
    int64_t Span() const { return int64_t{maximum} - minimum; }
};

struct Layout {
    RECT bar{};    // where the bar image is drawn
    RECT track{};  // what the thumb centre travels along
    RECT thumb{};  // at the track's start; moved along the axis by ThumbLeadingEdge
};

// Thumb size = the thumb image's (5 x 5 without one), cut to the client size;
// the bar centred across the axis on the thumb (never above or left of 0).
Layout ComputeLayout(Axis axis, SIZE client, SIZE barImage, const SIZE* thumbImage);

float Clamp(float value, Range range);

// Top (vertical) or left (horizontal) of the thumb for a value: the track
// position of the value (maximum at the top of a vertical slider) less half
// the thumb.
int ThumbLeadingEdge(Axis axis, const RECT& track, SIZE thumb, float value, Range range);

// Pointer coordinate along the axis, less the drag offset, to a value:
// integer arithmetic on the position clamped to the track.
int PointerToValue(Axis axis, const RECT& track, int pointer, Range range);

// Half a value unit in pixels along the axis, negated (the drag offset).
int DragOffset(Axis axis, const RECT& track, Range range);

// Where a drag to value v leaves the position, or none when it stays. With a
// small change, v is taken only once it is more than half a step away and
// then in whole steps from the position; with ticks, only onto a tick (within
// 0.01). The result is always within the range.
std::optional<int> Snap(int v, float position, int smallChange, const std::vector<int>& ticks, Range range);

// Index of the tick nearest to the position (the first on equal distance);
// none without ticks.
std::optional<size_t> NearestTick(float position, const std::vector<int>& ticks);

enum class StepDirection { Backward, Forward };

// One page or key step from the position, clamped to the range: the distance
// to the neighbouring tick, else the small change, else a hundredth of the
// range (at least 1).
float StepTarget(StepDirection direction, float position, int smallChange, const std::vector<int>& ticks,
                 Range range);

// Fraction of the range the position fills, 0..1; 0 for an unusable range.
double FillFraction(float position, Range range);

struct FillPlacement {
    RECT destination{};                          // left, top, right, bottom
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
};
// Where the fill image goes for a fraction: from the bottom up (vertical) or
// from the left (horizontal), one pixel inside the bar; none when it would be
// one pixel or less (vertical) or nothing (horizontal).
std::optional<FillPlacement> PlaceFill(Axis axis, const RECT& bar, SIZE fillImage, double fraction);

// The tip's text: the position rounded half away from zero, printed with %d,
// or divided by the factor and printed with the tip format when the factor is
// 2 or more.
std::u16string TipText(float position, unsigned precisionFactor, const std::u16string& tipFormat);
// The tip format of a precision factor: "%.Nf" with N the number of times the
// factor divides by ten while above 1; empty below 10 (the factor is then 1).
std::u16string TipFormatFor(unsigned precisionFactor);
// The factor a precision setting keeps: 1 below 10.
unsigned EffectivePrecision(unsigned precisionFactor);

// Paging towards the pointer while the button is held.
enum class PageDirection { Backward = 0, Undecided = 1, Forward = 2 };
struct PageDecision {
    PageDirection direction;
    std::optional<StepDirection> step;  // none: the thumb has reached the pointer
};
PageDecision DecidePage(Axis axis, const RECT& thumb, const RECT& track, Range range, PageDirection direction,
                        POINT pointer);

}  // namespace slider
