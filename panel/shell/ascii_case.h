#pragma once
// Upper-casing of device identifiers, which are ASCII: only 'a' to 'z' change,
// so accented letters and digits keep their code units.
#include <string>

inline void UpperCaseAscii(std::u16string& text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
}
