// Linked into every program of the AddressSanitizer build (orv_options).
//
// The sanitizer zeroes the shadow of a large block (a window's pixel surface
// is about a megabyte) by mapping fresh pages over it rather than writing
// zeros; each such mapping flushes the TLB, which on the virtual machines
// CI runs on cost a fifth of the panel tests' time. Zeros written up to
// 16 MB of shadow (blocks up to 128 MB) check exactly the same. ASAN_OPTIONS
// from the environment still add to and override these.
extern "C" const char* __asan_default_options() { return "clear_shadow_mmap_threshold=16777216"; }

// libX11 leaks the method record it opens to see whether an input-method
// server is there (for XRegisterIMInstantiateCallback, at the registration
// and at each change of the root's XIM_SERVERS): it closes the method but
// never frees it. One record per server's coming, not the program's to
// free: the keys' own methods are all closed (x11_input_method.cpp). And
// a call to a server that stopped answering, whose wait the presenter ends
// (X11MethodWatch), leaks the request Xlib built for it (a context's
// values) on its way out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_XimOpenIM\nleak:_XimEncodeICATTRIBUTE\n";
}
