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

namespace {

// The sanitizers' symbolizer takes every address it is given for a return
// address and names the instruction before it, as far back as the
// architecture's shortest call (its own step). An entry address handed over
// as it is would name whatever lies before the routine: the function laid
// out ahead of it. Handed over one step past, the symbolizer comes back to
// the entry.
constexpr uintptr_t kSymbolizerStepBack =
#if defined(__x86_64__) || defined(__i386__) || defined(__s390__)
    1;
#elif defined(__riscv)
    2;
#elif defined(__mips__) || defined(__sparc__)
    8;
#else
    4;
#endif

// `instruction` lies in the code to name; `asReturnAddress` is what the
// symbolizer, stepping back from it, brings to an instruction of that code.
std::string Describe(uintptr_t instruction, uintptr_t asReturnAddress) {
    if (&__sanitizer_symbolize_pc != nullptr) {
        char text[512] = {};
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(asReturnAddress), "%f %s:%l", text, sizeof text);
        // A routine the symbolizer finds by line but not by name; one it
        // finds by neither is left to the module's offset.
        constexpr std::string_view kUnnamed = "<null> ";
        std::string_view named(text);
        if (named.starts_with(kUnnamed)) named.remove_prefix(kUnnamed.size());
        if (!named.empty() && named[0] != '?' && !named.starts_with("<null>")) return std::string(named);
    }
    Dl_info info{};
    char text[512];
    if (dladdr(reinterpret_cast<const void*>(instruction), &info) != 0 && info.dli_fname != nullptr) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        slash = slash != nullptr ? slash + 1 : info.dli_fname;
        std::snprintf(text, sizeof text, "%s%s%s+0x%zx", info.dli_sname != nullptr ? info.dli_sname : "",
                      info.dli_sname != nullptr ? " in " : "", slash,
                      static_cast<size_t>(instruction - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    } else {
        std::snprintf(text, sizeof text, "%p", reinterpret_cast<const void*>(instruction));
    }
    return text;
}

}  // namespace

std::string DescribeReturnAddress(const void* address) {
    if (address == nullptr) return "?";
    // A return address points past its call: name the call itself.
    const auto returnAddress = reinterpret_cast<uintptr_t>(address);
    return Describe(returnAddress - 1, returnAddress);
}

std::string DescribeCodeAddress(const void* address) {
    if (address == nullptr) return "?";
    const auto instruction = reinterpret_cast<uintptr_t>(address);
    return Describe(instruction, instruction + kSymbolizerStepBack);
}

}  // namespace kernel
