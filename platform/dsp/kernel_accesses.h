#pragma once
// What a vector kernel reads and writes, told to ThreadSanitizer as whole
// ranges. Under it, the kernels that go over their data many times in one
// call (a FIR's taps, an IIR section's numerator, an FFT's stages) are built
// without its instrumentation (cmake/OrvSanitizedKernels.cmake), which
// checked each vector load and store one by one: the same bytes once per
// tap or stage. Each such kernel instead reports, on entry, the exact bytes
// the call reads and those it writes (a byte both read and written counts
// as written, which clashes with every other thread's access as the read
// did with their writes), so a race on its buffers is still found, at the
// kernel's caller. Elsewhere these do nothing. Internal linkage on
// purpose: a copy of a unit built without the reports must never stand in
// for a reporting kernel's.
#include <cstddef>

#if defined(ORV_KERNEL_REPORTS_ACCESSES)
extern "C" void __tsan_read_range(void* address, unsigned long size);
extern "C" void __tsan_write_range(void* address, unsigned long size);
#endif

namespace dsp {
namespace {

inline void KernelReads([[maybe_unused]] const void* first, [[maybe_unused]] std::size_t bytes) {
#if defined(ORV_KERNEL_REPORTS_ACCESSES)
    if (bytes != 0) __tsan_read_range(const_cast<void*>(first), bytes);
#endif
}

inline void KernelWrites([[maybe_unused]] void* first, [[maybe_unused]] std::size_t bytes) {
#if defined(ORV_KERNEL_REPORTS_ACCESSES)
    if (bytes != 0) __tsan_write_range(first, bytes);
#endif
}

}  // namespace
}  // namespace dsp
