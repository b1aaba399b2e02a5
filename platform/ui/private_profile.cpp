// GetPrivateProfileStringW and WritePrivateProfileStringW over the panel's
// Win32 file calls, with the text rules of profile_file.h.
#include <algorithm>
#include <cassert>
#include <mutex>
#include <string>

#include "platform/kernel/machine.h"
#include "platform/ui/file_api.h"
#include "platform/ui/profile_api.h"
#include "platform/ui/profile_file.h"
#include "platform/ui/sync_errors.h"

namespace {

// A profile file larger than this is not read (its keys read as missing).
constexpr DWORD kMaxProfileBytes = 16u << 20;

// Writers of one machine take turns, so two writes never interleave their
// read-change-rename steps.
struct ProfileWriteLock {
    std::mutex lock;
};

// ERROR_SUCCESS and the bytes, or the error (ERROR_FILE_NOT_FOUND for a
// file that is not there).
DWORD ReadAll(LPCWSTR fileName, std::string& bytes) {
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    if (high != 0 || size > kMaxProfileBytes) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        bytes.assign(size, '\0');
        DWORD read = 0;
        if (size > 0 && (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size))
            error = ERROR_ACCESS_DENIED;
    }
    CloseHandle(file);
    return error;
}

// The new text goes to a temporary file of the same folder, which then
// replaces the old file in one rename.
DWORD ReplaceFile(const std::u16string& fileName, const std::string& bytes) {
    const size_t slash = fileName.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return ERROR_PATH_NOT_FOUND;
    const std::u16string folder = fileName.substr(0, slash);
    WCHAR temporary[MAX_PATH] = {};
    if (GetTempFileNameW(folder.c_str(), u"ini", 0, temporary) == 0) return GetLastError();
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ERROR_SUCCESS;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) error = GetLastError();
        CloseHandle(file);
    }
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary, fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != ERROR_SUCCESS) DeleteFileW(temporary);
    return error;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returned,
                               DWORD size, LPCWSTR fileName) {
    assert(appName != nullptr && keyName != nullptr && "listing sections or keys is not served");
    if (appName == nullptr || keyName == nullptr || returned == nullptr || fileName == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (size == 0) return 0;
    std::u16string value = defaultValue != nullptr ? std::u16string(defaultValue) : std::u16string();
    while (!value.empty() && value.back() == u' ') value.pop_back();  // as Windows trims the default
    std::string bytes;
    DWORD error = ReadAll(fileName, bytes);
    if (error == ERROR_SUCCESS) {
        if (auto found = ui::ProfileText::FromBytes(bytes).Find(appName, keyName)) value = std::move(*found);
        else error = ERROR_FILE_NOT_FOUND;
    }
    const size_t copied = std::min<size_t>(value.size(), size - 1);
    std::copy_n(value.begin(), copied, returned);
    returned[copied] = u'\0';
    SetLastError(error);
    return static_cast<DWORD>(copied);
}

BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName) {
    assert(appName != nullptr && keyName != nullptr && value != nullptr && "deleting is not served");
    if (appName == nullptr || keyName == nullptr || value == nullptr || fileName == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    std::lock_guard guard(kernel::CurrentMachine().Get<ProfileWriteLock>().lock);
    std::string bytes;
    const DWORD readError = ReadAll(fileName, bytes);
    if (readError != ERROR_SUCCESS && readError != ERROR_FILE_NOT_FOUND) {
        SetLastError(readError);
        return FALSE;
    }
    ui::ProfileText text = readError == ERROR_SUCCESS ? ui::ProfileText::FromBytes(bytes) : ui::ProfileText::Empty();
    text.Set(appName, keyName, value);
    const DWORD error = ReplaceFile(fileName, text.ToBytes());
    SetLastError(error);
    return error == ERROR_SUCCESS;
}
