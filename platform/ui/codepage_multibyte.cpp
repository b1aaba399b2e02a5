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

// ASCII is most of every document the panel reads: it is widened directly,
// and only the runs between ASCII bytes go through the full decoder. An ASCII
// byte never continues a sequence, so splitting there changes no result.
std::u16string WidenUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t asciiStart = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        out.append(text.begin() + asciiStart, text.begin() + i);
        const size_t otherStart = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        if (i > otherStart) out += base::Utf8ToUtf16(text.substr(otherStart, i - otherStart));
    }
    return out;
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
    const std::u16string converted = ansi ? base::AnsiToWide(text) : WidenUtf8(text);
    if (converted.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
    const int needed = static_cast<int>(converted.size());
    if (wideCount == 0) return needed;
    if (needed > wideCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(wide, converted.data(), converted.size() * sizeof(WCHAR));
    return needed;
}
