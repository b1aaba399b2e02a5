#include "platform/kernel/code_address.h"

#include <dlfcn.h>
#include <unwind.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

// Present in sanitized builds only; weak so that other builds link without it.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* buffer, size_t size)
    __attribute__((weak));

namespace kernel {

namespace {

// The unwinder itself, not the C library's backtrace, which sanitizers
// replace with frames of their own.
struct CallerWalk {
    void** frames;
    size_t count;
    size_t skip;  // frames still to leave out
    size_t taken = 0;
};

_Unwind_Reason_Code TakeCaller(_Unwind_Context* context, void* argument) {
    auto& walk = *static_cast<CallerWalk*>(argument);
    if (walk.skip > 0) {
        --walk.skip;
        return _URC_NO_REASON;
    }
    if (walk.taken == walk.count) return _URC_END_OF_STACK;
    walk.frames[walk.taken++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
    return _URC_NO_REASON;
}

}  // namespace

__attribute__((noinline)) void CaptureCallers(void** frames, size_t count, size_t skip) {
    std::fill(frames, frames + count, nullptr);
    // The walk starts in this function; then comes its caller's frame.
    CallerWalk walk{.frames = frames, .count = count, .skip = skip + 2};
    _Unwind_Backtrace(&TakeCaller, &walk);
}

std::string DescribeReturnAddress(const void* address) {
    // A return address points past its call: name the call itself.
    return address == nullptr ? "?" : DescribeCodeAddress(static_cast<const char*>(address) - 1);
}

std::string DescribeCodeAddress(const void* address) {
    if (address == nullptr) return "?";
    const auto pc = reinterpret_cast<uintptr_t>(address);
    if (&__sanitizer_symbolize_pc != nullptr) {
        char text[512] = {};
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(pc), "%f %s:%l", text, sizeof text);
        // A routine the symbolizer finds by line but not by name.
        constexpr std::string_view kUnnamed = "<null> ";
        std::string_view named(text);
        if (named.starts_with(kUnnamed)) named.remove_prefix(kUnnamed.size());
        if (!named.empty() && named[0] != '?') return std::string(named);
    }
    Dl_info info{};
    char text[512];
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        slash = slash != nullptr ? slash + 1 : info.dli_fname;
        std::snprintf(text, sizeof text, "%s%s%s+0x%zx", info.dli_sname != nullptr ? info.dli_sname : "",
                      info.dli_sname != nullptr ? " in " : "", slash,
                      static_cast<size_t>(pc - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    } else {
        std::snprintf(text, sizeof text, "%p", address);
    }
    return text;
}

}  // namespace kernel
