// Linked into every program of the ThreadSanitizer build (orv_options).
//
// When an X connection breaks, libX11's IO error path unlocks the display's
// mutex and, once the connection's exit handler has returned (the X
// presenter's does: the program then ends through its own exit), the Xlib
// call that met the break unlocks it again on its way out. That second
// unlock is libX11's, of a mutex nobody else holds by then; it is no fault of
// this tree's locking.
//
// A suppression can name only a function, file or module, matched against
// every frame of the report's stacks, whatever kind of mutex report it is.
// libX11 is not instrumented, so the unlock's stack holds of it only the
// frame that called the unlock: the Xlib call that met the break (its
// internal unlock ends in a jump, not a call), never the IO error path. The
// narrowest suppression therefore names, each alone, the Xlib calls of the X
// code (platform/ui) that take the display's lock and can read from or write
// to the server, and so meet a break: a mutex report made directly inside one
// of them is left out, any other still stops the run (a misuse of the
// display's lock met in any other Xlib call, or in this tree's code even when
// Xlib called it). An Xlib call that the X code starts to make and that talks
// to the server belongs here, or the connection's loss will fail a run now
// and then. The keyboard's map is read through XKB's calls: XkbGetMap's
// reply is read in XkbGetUpdatedMap, and every key looked up after a change
// of the map reads the change through XkbGetMapChanges. TSAN_OPTIONS'
// suppressions from the environment still add to these.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:^XChangeProperty$\n"
           "mutex:^XCreateColormap$\n"
           "mutex:^XCreateGC$\n"
           "mutex:^XCreateWindow$\n"
           "mutex:^XDestroyWindow$\n"
           "mutex:^XFlush$\n"
           "mutex:^XFreeColormap$\n"
           "mutex:^XFreeGC$\n"
           "mutex:^XGetInputFocus$\n"
           "mutex:^XGetSelectionOwner$\n"
           "mutex:^XGetWindowAttributes$\n"
           "mutex:^XGetWindowProperty$\n"
           "mutex:^XInternAtom$\n"
           "mutex:^XMapRaised$\n"
           "mutex:^XMoveResizeWindow$\n"
           "mutex:^XNextEvent$\n"
           "mutex:^XPending$\n"
           "mutex:^XPutImage$\n"
           "mutex:^XQueryTree$\n"
           "mutex:^XResizeWindow$\n"
           "mutex:^XSelectInput$\n"
           "mutex:^XSendEvent$\n"
           "mutex:^XSetInputFocus$\n"
           "mutex:^XSync$\n"
           "mutex:^XTranslateCoordinates$\n"
           "mutex:^XUnmapWindow$\n"
           "mutex:^XkbGetMapChanges$\n"
           "mutex:^XkbGetNames$\n"
           "mutex:^XkbGetUpdatedMap$\n";
}
