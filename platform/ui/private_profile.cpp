// GetPrivateProfileStringW and WritePrivateProfileStringW on the machine's
// files through profile_file.h.
#include <algorithm>
#include <cassert>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/base/wide_string.h"
#include "platform/kernel/machine.h"
#include "platform/ui/profile_api.h"
#include "platform/ui/profile_file.h"
#include "platform/ui/sync_errors.h"
#include "platform/ui/user_path.h"

namespace {

// Writers of one machine take turns, so two writes never interleave their
// read-change-rename steps.
struct ProfileWriteLock {
    std::mutex lock;
};

bool ReadAll(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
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
    std::filesystem::path hostPath;
    std::string bytes;
    DWORD error = ui::MapUserPath(fileName, hostPath);
    if (error == ERROR_SUCCESS && ReadAll(hostPath, bytes)) {
        if (auto found = ui::ProfileText::FromBytes(bytes).Find(appName, keyName)) value = std::move(*found);
        else error = ERROR_FILE_NOT_FOUND;
    } else {
        error = ERROR_FILE_NOT_FOUND;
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
    std::filesystem::path hostPath;
    if (DWORD error = ui::MapUserPath(fileName, hostPath); error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    std::lock_guard guard(kernel::CurrentMachine().Get<ProfileWriteLock>().lock);
    std::error_code error;
    std::string bytes;
    const bool exists = std::filesystem::exists(hostPath, error);
    if (exists && !ReadAll(hostPath, bytes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ui::ProfileText text = exists ? ui::ProfileText::FromBytes(bytes) : ui::ProfileText::Empty();
    text.Set(appName, keyName, value);
    const std::filesystem::path temporary = hostPath.string() + ".orv-write";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        const std::string out = text.ToBytes();
        if (!file || !file.write(out.data(), static_cast<std::streamsize>(out.size())) || !file.flush()) {
            file.close();
            std::filesystem::remove(temporary, error);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    std::filesystem::rename(temporary, hostPath, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
