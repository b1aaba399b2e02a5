/*
 * Turns UTF-16 into UTF-8 or Windows-1252 bytes. The arguments are checked first, then the whole
 * text is converted into a temporary string, and only a result that fits is copied to the caller's
 * buffer, so a failed call leaves that buffer untouched.
 */
#include "platform/ui/codepage_api.h"

#include <cassert>
#include <cstring>
#include <string>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"

namespace {

bool CountsAnyReplacement(std::u16string_view text) {
    for (size_t index = 0; index < text.size();) {
        const char32_t codePoint = base::NextCodePoint(text, index);
        // A '?' already in the text converts to itself, so only a '?' made from another code point
        // counts as a replacement: u"a?" gives false.
        if (base::WideCharToAnsi(codePoint) == '?' && codePoint != U'?') return true;
    }
    return false;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, LPSTR narrow, int narrowCount,
                        const CHAR* defaultChar, BOOL* usedDefault) {
    // Nothing the panel calls passes conversion flags or its own default character.
    assert(flags == 0 && defaultChar == nullptr);
    const bool ansi = codePage == CP_ACP || codePage == CP_WINDOWS_1252;
    if (wide == nullptr || wideCount == 0 || wideCount < -1 || narrowCount < 0 || (!ansi && codePage != CP_UTF8) ||
        flags != 0 || defaultChar != nullptr || (narrowCount > 0 && narrow == nullptr) ||
        (codePage == CP_UTF8 && usedDefault != nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1 takes the terminator in as text, so u"ab" counts as 3 units; with an explicit count no
    // terminator is added to the output.
    const size_t length = wideCount == -1 ? base::WideLength(wide) + 1 : static_cast<size_t>(wideCount);
    const std::u16string_view text(wide, length);
    const std::string converted = ansi ? base::WideToAnsi(text) : base::Utf16ToUtf8(text);
    // Set before the size checks, so a size query reports it too.
    if (usedDefault != nullptr) *usedDefault = CountsAnyReplacement(text) ? TRUE : FALSE;
    if (converted.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    if (narrowCount == 0) return needed;
    if (needed > narrowCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(narrow, converted.data(), converted.size());
    return needed;
}
