/*
 * Reads the module list file in two stages: ReadInformationInfo loads its bytes with a size cap,
 * then ParseInformationInfo cuts them into lines and turns each line that carries a module name
 * into three UTF-16 texts. Within a line a single search position moves from attribute to
 * attribute, so their order matters. Failures are quiet: a file that cannot be read gives an empty
 * list, and a line without a name is skipped.
 */
#include "panel/panels/information_info.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/ui/codepage_api.h"
#include "platform/ui/file_api.h"

namespace {

constexpr std::string_view kModuleMarker = "<Module Name=\"";
constexpr std::string_view kVersionMarker = "Version=\"";
constexpr std::string_view kDateMarker = "ModifiedDate=\"";
// A line this short cannot hold the module marker.
constexpr size_t kShortestInformationLine = 13;

// One UTF-16 unit per byte is always enough room, so the text is converted in a single call and
// then cut to the count written; a failed conversion gives an empty text.
std::u16string InformationTextFromAnsi(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    std::u16string wide(text.size(), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), length);
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return wide;
}

// The quoted value after `marker`, searched from `from`; `from` moves past
// its closing quote. Empty (and `from` unchanged) when the marker or the
// closing quote is missing.
bool TakeInformationQuoted(std::string_view line, std::string_view marker, size_t& from, std::string_view& value) {
    const size_t start = line.find(marker, from);
    if (start == std::string_view::npos) return false;
    // For a line starting <Module Name="A", the marker is 14 characters long, so the value begins
    // at 14, its closing quote is at 15 and the next search starts at 16.
    const size_t begin = start + marker.size();
    const size_t end = line.find('"', begin);
    if (end == std::string_view::npos) return false;
    value = line.substr(begin, end - begin);
    from = end + 1;
    return true;
}

bool ParseInformationLine(std::string_view line, InformationModule& module) {
    if (line.size() <= kShortestInformationLine) return false;
    size_t from = 0;
    std::string_view name, version, date;
    if (!TakeInformationQuoted(line, kModuleMarker, from, name)) return false;
    // The date is searched only after a version was found; without one, both texts stay empty and
    // the module is still kept.
    if (TakeInformationQuoted(line, kVersionMarker, from, version)) TakeInformationQuoted(line, kDateMarker, from, date);
    module = {InformationTextFromAnsi(name), InformationTextFromAnsi(version), InformationTextFromAnsi(date)};
    return true;
}

}  // namespace

std::vector<InformationModule> ParseInformationInfo(std::string_view bytes) {
    std::vector<InformationModule> modules;
    bytes = bytes.substr(0, std::min(bytes.size(), kMaxInformationBytes));
    size_t start = 0;
    while (start < bytes.size() && modules.size() < kMaxInformationModules) {
        const size_t feed = bytes.find('\n', start);
        const size_t end = feed == std::string_view::npos ? bytes.size() : feed;
        // The cut shortens only what is parsed. Since start moves on from the real line end, a
        // 300-character line is parsed to 255 and the next line begins at 301.
        const std::string_view line = bytes.substr(start, std::min(end - start, kMaxInformationLine));
        if (InformationModule module; ParseInformationLine(line, module)) modules.push_back(std::move(module));
        start = end + 1;
    }
    return modules;
}

std::vector<InformationModule> ReadInformationInfo(const std::u16string& programFolder) {
    const std::u16string path = base::FormatString(u"%s\\Information.info", programFolder.c_str());
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    bool failed = false;
    while (bytes.size() < kMaxInformationBytes) {
        if (!ReadFile(file, chunk, sizeof(chunk), &read, nullptr)) {
            failed = true;
            break;
        }
        if (read == 0) break;
        // The last chunk may carry the text past the cap; ParseInformationInfo trims it.
        bytes.append(chunk, read);
    }
    CloseHandle(file);
    // A read error drops the bytes already collected, so a partial list is never returned.
    if (failed) return {};
    return ParseInformationInfo(bytes);
}
