#pragma once
// One printf engine with Windows semantics, for narrow and wide formats alike.
//
// In a wide format %s and %c take wide arguments and %S and %C narrow ones; in
// a narrow format the reverse. %hs/%hc are always narrow, %ws/%wc/%ls/%lc
// always wide; %Z prints an ANSI_STRING* and %wZ a UNICODE_STRING*. Integer
// sizes follow LLP64: %ld is 32 bits, %lld, %I64d and %llx 64, %Id/%zd/%Iu
// pointer-sized, %hd 16. %p prints 16 upper-case hex digits. Narrow text put
// into wide output (and back) goes through the ANSI code page (Windows-1252).
// %n is refused (copied as text), as is any unknown conversion.
#include <cstdarg>
#include <string>

#include "platform/base/windows_types.h"

namespace base {

enum class FormatStatus {
    Ok,
    Truncated,        // output cut to capacity - 1 characters, still terminated
    InvalidCapacity,  // capacity 0: nothing written
};

struct FormatResult {
    FormatStatus status;
    size_t length;  // characters written, without the terminator
};

// Characters the full output needs, without the terminator.
size_t MeasureFormatV(const char* format, va_list args);
size_t MeasureFormatV(const WCHAR* format, va_list args);
size_t MeasureFormat(const char* format, ...);
size_t MeasureFormat(const WCHAR* format, ...);

// Writes into `buffer` of `capacity` characters and always terminates it when
// capacity > 0.
FormatResult FormatBoundedV(char* buffer, size_t capacity, const char* format, va_list args);
FormatResult FormatBoundedV(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args);
FormatResult FormatBounded(char* buffer, size_t capacity, const char* format, ...);
FormatResult FormatBounded(WCHAR* buffer, size_t capacity, const WCHAR* format, ...);

std::string FormatStringV(const char* format, va_list args);
std::u16string FormatStringV(const WCHAR* format, va_list args);
std::string FormatString(const char* format, ...);
std::u16string FormatString(const WCHAR* format, ...);

}  // namespace base
