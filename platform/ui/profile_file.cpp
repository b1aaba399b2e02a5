#include "platform/ui/profile_file.h"

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"

namespace ui {

namespace {

constexpr size_t npos = std::u16string::npos;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    return base::EqualsNoCase(Trim(a), Trim(b), base::CaseFold::Latin1);
}

// The name of a "[name]" line, or nothing for other lines.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != u'[') return std::nullopt;
    const size_t close = line.find(u']');
    if (close == npos) return std::nullopt;
    return line.substr(1, close - 1);
}

// Splits "key=value"; lines without '=' are no keys.
bool SplitKey(std::u16string_view line, std::u16string_view& key, std::u16string_view& value) {
    const size_t equals = line.find(u'=');
    if (equals == npos) return false;
    key = line.substr(0, equals);
    value = line.substr(equals + 1);
    return true;
}

std::u16string Unquote(std::u16string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
    return std::u16string(value);
}

}  // namespace

ProfileText ProfileText::FromBytes(std::string_view bytes) {
    std::u16string text;
    ProfileEncoding encoding = ProfileEncoding::Ansi;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        encoding = ProfileEncoding::Utf16;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
        text = base::AnsiToWide(bytes);
    }
    ProfileText profile(encoding);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        profile.lines_.push_back(std::move(line));
        start = end + 1;
    }
    return profile;
}

size_t ProfileText::FindSection(std::u16string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (auto name = SectionName(lines_[i]); name && SameName(*name, section)) return i;
    return npos;
}

std::optional<std::u16string> ProfileText::Find(std::u16string_view section, std::u16string_view key) const {
    const size_t header = FindSection(section);
    if (header == npos) return std::nullopt;
    for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
        std::u16string_view name, value;
        if (SplitKey(lines_[i], name, value) && SameName(name, key)) return Unquote(value);
    }
    return std::nullopt;
}

void ProfileText::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    std::u16string line = std::u16string(Trim(key)) + u"=" + std::u16string(value);
    size_t header = FindSection(section);
    if (header == npos) {
        std::u16string headerLine(1, u'[');
        headerLine.append(Trim(section)).push_back(u']');
        lines_.push_back(std::move(headerLine));
        lines_.push_back(std::move(line));
        return;
    }
    size_t end = header + 1;
    for (; end < lines_.size() && !SectionName(lines_[end]); ++end) {
        std::u16string_view name, old;
        if (SplitKey(lines_[end], name, old) && SameName(name, key)) {
            lines_[end] = std::move(line);
            return;
        }
    }
    // After the section's last non-empty line, so a blank line before the
    // next section stays where it was.
    while (end > header + 1 && Trim(lines_[end - 1]).empty()) --end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
}

std::string ProfileText::ToBytes() const {
    std::u16string text;
    for (const std::u16string& line : lines_) text += line + u"\r\n";
    if (encoding_ == ProfileEncoding::Ansi) return base::WideToAnsi(text);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace ui
