// Linked into every program of the AddressSanitizer build (orv_options).
//
// The sanitizer zeroes the shadow of a large block (a window's pixel surface
// is about a megabyte) by mapping fresh pages over it rather than writing
// zeros; each such mapping flushes the TLB, which on the virtual machines
// CI runs on cost a fifth of the panel tests' time. Zeros written up to
// 16 MB of shadow (blocks up to 128 MB) check exactly the same. ASAN_OPTIONS
// from the environment still add to and override these.
extern "C" const char* __asan_default_options() { return "clear_shadow_mmap_threshold=16777216"; }
