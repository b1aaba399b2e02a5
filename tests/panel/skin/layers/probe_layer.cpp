/*
 * Counts the draw, fills the layer, then runs the test's hook.
 */
#include "tests/panel/skin/layers/probe_layer.h"

namespace skin_test {

void ProbeLayer::Draw(CDC* dc, const RECT* /*clip*/) {
    ++draws;
    FillClient(dc, this, color_);
    if (onDraw) onDraw();
}

}  // namespace skin_test
