/*
 * Formatting and conversion both run in two passes: the first only measures, the second fills a
 * buffer of that size.
 */
#include "panel/framework/wide_format.h"

#include <cstdarg>
#include <vector>

#include "platform/base/format.h"
#include "platform/ui/codepage_api.h"

std::u16string FormatWideString(const WCHAR* format, ...) {
    if (format == nullptr) return {};
    va_list args;
    va_start(args, format);
    va_list measureArgs;
    // Measuring consumes its argument list, so it gets a copy and the formatting pass still starts
    // at the first argument.
    va_copy(measureArgs, args);
    const size_t length = base::MeasureFormatV(format, measureArgs);
    va_end(measureArgs);
    // One more than the measured length, for the terminator.
    std::vector<WCHAR> buffer(length + 1);
    const base::FormatResult result = base::FormatBoundedV(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (result.length == 0) return {};
    return std::u16string(buffer.data(), result.length);
}

std::unique_ptr<char[]> WideToNarrow(const WCHAR* text, UINT codePage) {
    if (text == nullptr || text[0] == 0) return nullptr;
    // Length -1 makes the count include the terminator: "ab" needs 3 bytes in Windows-1252.
    const int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return nullptr;
    auto narrow = std::make_unique<char[]>(static_cast<size_t>(needed));
    if (WideCharToMultiByte(codePage, 0, text, -1, narrow.get(), needed, nullptr, nullptr) != needed) return nullptr;
    return narrow;
}

std::unique_ptr<char[]> WideToAnsi(const WCHAR* text) { return WideToNarrow(text, CP_ACP); }
