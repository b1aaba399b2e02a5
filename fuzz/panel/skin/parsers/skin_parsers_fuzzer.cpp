// Any text (UTF-16 from the bytes, as markup values arrive) into the five
// markup value parsers: each answers something, never crashes, a number
// read is always finite, and the split pieces hold no separator and are
// never empty.
#include <cmath>
#include <cstdint>
#include <string>

#include "panel/skin/skin_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    ParseColorName(text.c_str());
    ParsePointString(text.c_str());
    ParseRectString(text.c_str());
    if (!std::isfinite(ParseDoubleString(text.c_str()))) __builtin_trap();
    const std::u16string separators = text.size() > 2 ? text.substr(0, 2) : u",";
    for (const std::u16string& piece : SplitString(text.c_str(), separators.c_str())) {
        if (piece.empty() || piece.find_first_of(separators) != std::u16string::npos) __builtin_trap();
    }
    return 0;
}
