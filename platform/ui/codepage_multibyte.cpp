#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/text_conversion.h"
#include "platform/ui/codepage_api.h"

namespace {

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Converts UTF-8 straight into `out` (when given) and counts the units.
// ASCII is most of every document the panel reads: it is widened in place,
// and only the runs between ASCII bytes go through the full decoder. An
// ASCII byte never continues a sequence, so splitting there changes no
// result. False when `out` is given and too small.
bool WidenUtf8(std::string_view text, WCHAR* out, size_t capacity, size_t& units) {
    units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t asciiStart = i;
        // Eight bytes at a time while none has its high bit set.
        while (text.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof(word));
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        if (out != nullptr) {
            if (i - asciiStart > capacity - units) return false;
            for (size_t k = asciiStart; k < i; ++k) out[units++] = static_cast<WCHAR>(text[k]);
        } else {
            units += i - asciiStart;
        }
        const size_t otherStart = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        if (i == otherStart) continue;
        const std::u16string decoded = base::Utf8ToUtf16(text.substr(otherStart, i - otherStart));
        if (out != nullptr) {
            if (decoded.size() > capacity - units) return false;
            std::memcpy(out + units, decoded.data(), decoded.size() * sizeof(WCHAR));
        }
        units += decoded.size();
    }
    return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount) {
    const bool ansi = codePage == CP_ACP || codePage == CP_WINDOWS_1252;
    if ((!ansi && codePage != CP_UTF8) || multiByte == nullptr || multiByteCount == 0 || multiByteCount < -1 ||
        wideCount < 0 || (wideCount > 0 && wide == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
    const size_t length = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    const std::string_view text(multiByte, length);
    size_t units = 0;
    if (ansi) {
        const std::u16string converted = base::AnsiToWide(text);
        units = converted.size();
        if (wideCount > 0 && units <= static_cast<size_t>(wideCount))
            std::memcpy(wide, converted.data(), units * sizeof(WCHAR));
    } else if (!WidenUtf8(text, wideCount > 0 ? wide : nullptr, static_cast<size_t>(wideCount), units)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (units > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
    if (wideCount > 0 && units > static_cast<size_t>(wideCount)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(units);
}
