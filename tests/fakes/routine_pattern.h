#pragma once
// How the machine's messages name one routine in this build, as a death
// test's pattern: the sanitizer builds carry a symbolizer and name it
// ("kernel::Routine(int) file.cpp:12" or "Routine file.cpp:12"), the others give its module and
// offset for addr2line ("tests+0x1234"). Either names that routine and no
// other, so a pattern built here tells a routine from the one laid out
// before it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_ROUTINES_NAMED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_ROUTINES_NAMED 1
#endif
#endif

namespace fakes {

// `text` matched literally by a POSIX extended expression.
inline std::string LiteralPattern(std::string_view text) {
    std::string pattern;
    for (char each : text) {
        if (std::strchr(".[]()*+?{}|^$\\", each) != nullptr) pattern += '\\';
        pattern += each;
    }
    return pattern;
}

// `qualifiedName` without its parameter list: "kernel::(anonymous
// namespace)::Routine". clang's symbolizer writes it whole, with the
// parameters; g++'s, reading its thinner debug information, writes the
// routine's own name alone.
inline std::string RoutinePattern(const void* entry, std::string_view qualifiedName) {
#if defined(ORV_ROUTINES_NAMED)
    (void)entry;
    const size_t named = qualifiedName.rfind("::");
    const std::string_view scope = named == std::string_view::npos ? "" : qualifiedName.substr(0, named + 2);
    const std::string_view name = qualifiedName.substr(scope.size());
    return "(" + LiteralPattern(scope) + ")?" + LiteralPattern(name) + "(\\([^)]*\\))? [^ ]+:[0-9]+";
#else
    (void)qualifiedName;
    Dl_info info{};
    if (dladdr(entry, &info) == 0 || info.dli_fname == nullptr) return "no module holds the routine";
    const char* module = std::strrchr(info.dli_fname, '/');
    module = module != nullptr ? module + 1 : info.dli_fname;
    char offset[32];
    const uintptr_t fromBase = reinterpret_cast<uintptr_t>(entry) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::snprintf(offset, sizeof offset, "+0x%zx", static_cast<size_t>(fromBase));
    return LiteralPattern(module) + LiteralPattern(offset);
#endif
}

}  // namespace fakes
