#pragma once
// A fault for tests: the machine's multimedia timers run out, as they can on
// Windows, so code that needs one takes its way without.

namespace ui {

// While set, timeSetEvent makes no timer and returns 0; timers already
// running go on. Acts on the current machine.
void FailMultimediaTimers(bool fail);

}  // namespace ui
