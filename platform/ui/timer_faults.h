#pragma once
// A fault for tests: the machine's multimedia timers run out, as they can on
// Windows, so code that needs one takes its way without. And a count of the
// timers that run, for tests that check that nothing is left.

namespace ui {

// While set, timeSetEvent makes no timer and returns 0; timers already
// running go on. Acts on the current machine.
void FailMultimediaTimers(bool fail);

// How many multimedia timers the current machine runs: periodic ones until
// they are killed, one-shot ones until their call starts. For a test's check
// that nothing is left running.
int LiveMultimediaTimers();

}  // namespace ui
