#include "panel/panels/profile_name_check.h"

#include <algorithm>

#include "platform/base/wide_string.h"
#include "platform/ui/file_api.h"

namespace {

constexpr std::u16string_view kProfileNameForbidden = u"/\\:*?\"<>|";

// Device names Windows keeps in every folder: a file whose name before its
// first dot is one of these (in any case, trailing spaces ignored) opens
// the device instead.
constexpr std::u16string_view kReservedProfileNames[] = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"CONIN$", u"CONOUT$", u"COM1", u"COM2", u"COM3", u"COM4",
    u"COM5", u"COM6", u"COM7", u"COM8", u"COM9",   u"COM\u00B9", u"COM\u00B2", u"COM\u00B3", u"LPT1", u"LPT2",
    u"LPT3", u"LPT4", u"LPT5", u"LPT6", u"LPT7",   u"LPT8", u"LPT9", u"LPT\u00B9", u"LPT\u00B2", u"LPT\u00B3",
};

// The longest file the pair adds to its folder, and the temporary files a
// replacing write makes beside it ("orv" and up to four hex digits, ".TMP").
constexpr std::u16string_view kLongestProfileExtension = u".profile";
constexpr size_t kProfileTemporaryNameLength = 3 + 4 + 4;

bool IsReservedProfileName(std::u16string_view name) {
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    return std::any_of(std::begin(kReservedProfileNames), std::end(kReservedProfileNames),
                       [base](std::u16string_view reserved) { return base::EqualsNoCase(base, reserved, base::CaseFold::Latin1); });
}

bool HasUnpairedSurrogate(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return true;
            ++i;
        }
    }
    return false;
}

}  // namespace

std::u16string TrimProfileName(std::u16string_view raw) {
    const size_t first = raw.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    const size_t last = raw.find_last_not_of(u' ');
    return std::u16string(raw.substr(first, last - first + 1));
}

ProfileNameVerdict CheckProfileName(std::u16string_view name, std::u16string_view folder) {
    if (name.empty()) return ProfileNameVerdict::Empty;
    if (name.find_first_of(kProfileNameForbidden) != std::u16string_view::npos) return ProfileNameVerdict::ForbiddenCharacter;
    if (std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; })) return ProfileNameVerdict::ControlCharacter;
    if (HasUnpairedSurrogate(name)) return ProfileNameVerdict::BrokenText;
    if (name.back() == u'.') return ProfileNameVerdict::TrailingDot;
    if (IsReservedProfileName(name)) return ProfileNameVerdict::ReservedName;
    // Every path handed to the file calls stays below MAX_PATH characters.
    const size_t longest = folder.size() + std::max(name.size() + kLongestProfileExtension.size(), kProfileTemporaryNameLength);
    if (longest >= MAX_PATH) return ProfileNameVerdict::TooLong;
    return ProfileNameVerdict::Accepted;
}

std::u16string ProfileFilePath(std::u16string_view folder, std::u16string_view name, std::u16string_view extension) {
    std::u16string path;
    path.reserve(folder.size() + name.size() + extension.size());
    path.append(folder).append(name).append(extension);
    return path;
}

bool SameProfileFileName(std::u16string_view a, std::u16string_view b) {
    return base::EqualsNoCase(a, b, base::CaseFold::Latin1);
}
