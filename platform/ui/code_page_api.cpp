/*
 * Converts between UTF-8 and UTF-16 by the Windows calling rules, for the UTF-8 code page without
 * flags only. Both functions check their arguments, turn the length into a view, convert the whole
 * input into a temporary string and let Deliver copy it or report its size. A size query therefore
 * costs as much as the conversion itself. Failures return 0 with the last error set.
 */
#include "platform/ui/code_page_api.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/text_conversion.h"

namespace {

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Copies what was converted when it fits; the count either way.
template <typename Unit>
int Deliver(const std::basic_string<Unit>& converted, Unit* out, int outLength) {
    // The count is returned as an int, so anything longer cannot be reported.
    if (converted.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
    const int needed = static_cast<int>(converted.size());
    // A size query: `out` is not touched and may be null.
    if (outLength == 0) return needed;
    // Nothing is written in part: 5 units for a buffer of 4 give 0 and leave it unchanged.
    if (needed > outLength) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
    return needed;
}

// ASCII is most of every document the panel reads: it is widened directly,
// and only the runs between ASCII bytes go through the full decoder. An ASCII
// byte never continues a sequence, so splitting there changes no result.
std::u16string WidenUtf8(std::string_view text) {
    std::u16string out;
    // Well-formed UTF-8 never yields more UTF-16 units than it has bytes, so this one reservation
    // is enough.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Each pass takes an ASCII run and then a non-ASCII run, either possibly empty. For "aéb",
        // `a` is copied, the two bytes of `é` are decoded together, and the next pass copies `b`.
        const size_t runStart = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        out.append(text.begin() + runStart, text.begin() + i);
        const size_t otherStart = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        if (i > otherStart) out += base::Utf8ToUtf16(text.substr(otherStart, i - otherStart));
    }
    return out;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    if (codePage != CP_UTF8) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
    if (multiByte == nullptr || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
        (wideLength > 0 && wide == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminator is converted and counted: "ab" returns 3, but 2 with an explicit
    // length of 2.
    const size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
    return Deliver(WidenUtf8(std::string_view(multiByte, length)), wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    if (codePage != CP_UTF8) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (wide == nullptr || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (multiByteLength > 0 && multiByte == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    // Counted in UTF-16 units while the result is in bytes: "é" with -1 is 2 units and returns 3.
    const size_t length =
        wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(wideLength);
    return Deliver(base::Utf16ToUtf8(std::u16string_view(wide, length)), multiByte, multiByteLength);
}
