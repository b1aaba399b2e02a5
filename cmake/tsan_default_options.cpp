// Linked into every program of the ThreadSanitizer build (orv_options).
//
// When an X connection breaks, libX11 unlocks the display's mutex in its
// IO error path and, once the connection's exit handler has returned (the
// X presenter's does: the program then ends through its own exit), the Xlib
// call that met the break unlocks it again on its way out. That second
// unlock is libX11's, of a mutex nobody else holds by then; it is no fault of
// this tree's locking. TSAN_OPTIONS' suppressions from the environment still
// add to these.
extern "C" const char* __tsan_default_suppressions() { return "mutex:libX11.so\n"; }
