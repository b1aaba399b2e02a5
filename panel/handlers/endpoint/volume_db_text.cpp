/*
 * Turns a typed dB text into a level and a level into the text a box shows. PassesdBCharacterCheck
 * judges where signs and points stand, and ReaddBText then takes the leading number; "5-" fails
 * the first yet reads 5 in the second, so an entry needs both. An empty result is a refusal, while
 * 0 is an ordinary level that a text without digits also gives.
 */
#include "panel/handlers/endpoint/volume_db_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/base/format.h"

namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether the text, after an optional sign, begins with one of the words
// an ordinary number reading takes as infinity or not-a-number.
bool BeginsWithNonFiniteWord(std::u16string_view text) {
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) text.remove_prefix(1);
    // Three matching letters are enough, so "-Infinity" is caught once its sign is dropped.
    // Without this test such a text has no digits and would read as 0, a valid level.
    for (std::u16string_view word : {std::u16string_view(u"nan"), std::u16string_view(u"inf")}) {
        if (text.size() < word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) same = LowerAscii(text[i]) == word[i];
        if (same) return true;
    }
    return false;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

float ClampUnit(float value) {
    if (value >= 1.0f) return 1.0f;
    if (value < 0.0f || std::isnan(value)) return 0.0f;
    return value;
}

std::u16string FormatdBText(float dB) {
    std::u16string text = base::FormatString(u"%.2f", static_cast<double>(dB));
    // -0.004 prints as "-0.00" and loses its sign here; -0.006 prints as "-0.01" and keeps it.
    if (text == u"-0.00") text = u"0.00";
    return text;
}

bool PassesdBCharacterCheck(std::u16string_view text) {
    bool sawPoint = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'-' && (i != 0 || text.size() == 1)) return false;
        if (text[i] == u'.') {
            if (sawPoint || text.size() == 1) return false;
            sawPoint = true;
        }
    }
    return true;
}

std::optional<float> ReaddBText(std::u16string_view text) {
    if (BeginsWithNonFiniteWord(text)) return std::nullopt;
    // The leading number, copied as ASCII for a locale-free conversion.
    std::string number;
    size_t at = 0;
    if (at < text.size() && text[at] == u'-') number.push_back('-'), ++at;
    bool digits = false, point = false;
    // Stops at the first character that cannot extend the number: "-12.5.3" leaves "-12.5" and
    // "1e5" leaves "1".
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (IsDigit(c)) {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
        number.push_back(static_cast<char>(c));
    }
    if (!digits) return 0.0f;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    const auto level = static_cast<float>(value);
    // A 1 followed by 39 zeros fits a double but not a float, so the narrowed value needs its own
    // test.
    if (!std::isfinite(level)) return std::nullopt;
    // "-0" is 0: the device is never handed a negative zero.
    return level + 0.0f;
}
