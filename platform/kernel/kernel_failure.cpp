/*
 * Writes a formatted message to stderr behind a "kernel: " prefix, flushes it and aborts the
 * process.
 */
#include "platform/kernel/kernel_failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kernel {

void Fail(const char* format, ...) {
    std::fputs("kernel: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace kernel
