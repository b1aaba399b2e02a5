#include "panel/markup/file_replace.h"

#include <algorithm>
#include <string_view>

#include "platform/ui/file_api.h"

namespace {

std::u16string FolderOfReplaced(std::u16string_view path) {
    const size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, separator + 1));
}

}  // namespace

// Writes a new file beside `path` and renames it over `path`: a reader sees
// the old document or the new one, never a part; any failure removes the new
// file and leaves the old one.
bool WriteFileReplacing(LPCWSTR path, const std::string& bytes) {
    const std::u16string folder = FolderOfReplaced(path);
    WCHAR temporary[MAX_PATH] = {};
    if (folder.empty() || GetTempFileNameW(folder.c_str(), u"orv", 0, temporary) == 0) return false;
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = file != INVALID_HANDLE_VALUE;
    for (size_t done = 0; written && done < bytes.size();) {
        DWORD moved = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        written = WriteFile(file, bytes.data() + done, chunk, &moved, nullptr) && moved == chunk;
        done += moved;
    }
    if (file != INVALID_HANDLE_VALUE) written = CloseHandle(file) && written;
    if (written && MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temporary);
    return false;
}
