#pragma once
// The calling thread's queued mouse input.

// Removes every queued mouse message (WM_MOUSEFIRST to WM_MOUSEHWHEEL) of the
// calling thread, so clicks made while the surface was busy (an animation
// running) are not acted on afterwards. Returns 0.
int DiscardMouseMessages();
