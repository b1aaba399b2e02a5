#include "platform/ui/find_file_api.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/machine.h"
#include "platform/ui/file_attribute_table.h"

namespace {

struct FoundEntry {
    std::u16string name;
    DWORD attributes;
    ULONGLONG size;
};

class FileSearch : public kernel::KernelObject {
public:
    explicit FileSearch(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
    // False after the last entry.
    bool Next(WIN32_FIND_DATAW& data) {
        if (next_ >= entries_.size()) return false;
        const FoundEntry& entry = entries_[next_++];
        data = WIN32_FIND_DATAW{};
        data.dwFileAttributes = entry.attributes;
        data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(entry.size);
        base::CopyBounded(data.cFileName, MAX_PATH, entry.name);
        return true;
    }

private:
    std::vector<FoundEntry> entries_;
    size_t next_ = 0;
};

WCHAR Fold(WCHAR c) { return base::ToUpper(c, base::CaseFold::Latin1); }

// Windows' matching: '*' any run, '?' one character; a pattern ending in
// ".*" also matches names without a dot.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    if (pattern == u"*.*") return true;
    size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// Host names are UTF-8.
std::u16string WideOf(const std::filesystem::path& path) {
    const std::u8string utf8 = path.filename().u8string();
    return base::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (fileName == nullptr || findData == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const std::u16string_view path(fileName);
    const size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string_view::npos) return FailWithLastError(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    const std::u16string folder(path.substr(0, slash));
    const std::u16string_view pattern = path.substr(slash + 1);
    if (pattern.empty()) return FailWithLastError(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::filesystem::path hostFolder;
    if (DWORD error = ui::HostPathOf(folder.c_str(), hostFolder); error != ERROR_SUCCESS)
        return FailWithLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error, INVALID_HANDLE_VALUE);
    std::error_code failure;
    if (!std::filesystem::is_directory(hostFolder, failure)) return FailWithLastError(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);

    std::vector<FoundEntry> entries;
    for (std::u16string_view dots : {u".", u".."})
        if (Matches(pattern, dots)) entries.push_back({std::u16string(dots), FILE_ATTRIBUTE_DIRECTORY, 0});
    const size_t dotCount = entries.size();
    auto& kept = kernel::CurrentMachine().Get<ui::FileAttributeTable>();
    for (const auto& item : std::filesystem::directory_iterator(hostFolder, failure)) {
        std::u16string name = WideOf(item.path());
        if (name.size() >= MAX_PATH || !Matches(pattern, name)) continue;
        std::error_code ignored;
        const bool isFolder = item.is_directory(ignored);
        const ULONGLONG size = isFolder ? 0 : static_cast<ULONGLONG>(item.file_size(ignored));
        // Hidden files are listed too, with their attributes, as on Windows.
        std::error_code unresolved;
        const DWORD own = kept.Get(std::filesystem::weakly_canonical(item.path(), unresolved));
        const DWORD attributes = isFolder ? FILE_ATTRIBUTE_DIRECTORY | own
                                          : (own != 0 ? own : static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
        entries.push_back({std::move(name), attributes, ignored ? 0 : size});
    }
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(dotCount), entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) {
                  return base::CompareNoCase(a.name, b.name, base::CaseFold::Latin1) < 0;
              });
    if (entries.empty()) return FailWithLastError(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    auto search = std::make_shared<FileSearch>(std::move(entries));
    search->Next(*findData);
    return kernel::CurrentMachine().Handles().Insert(std::move(search));
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
    if (findData == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER, FALSE);
    auto search = kernel::CurrentMachine().Handles().LookupAs<FileSearch>(find);
    if (search == nullptr) return FailWithLastError(ERROR_INVALID_HANDLE, FALSE);
    return search->Next(*findData) ? TRUE : FailWithLastError(ERROR_NO_MORE_FILES, FALSE);
}

BOOL FindClose(HANDLE find) {
    auto& handles = kernel::CurrentMachine().Handles();
    if (handles.LookupAs<FileSearch>(find) == nullptr) return FailWithLastError(ERROR_INVALID_HANDLE, FALSE);
    handles.Remove(find);
    return TRUE;
}
