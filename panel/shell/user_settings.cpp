#include "panel/shell/user_settings.h"

#include <string>
#include <utility>

#include "panel/framework/wide_format.h"
#include "panel/shell/main_window.h"
#include "platform/ui/file_api.h"
#include "platform/ui/profile_api.h"

namespace {

constexpr const char16_t* kSection = u"Setting";
// A text value is read into 100 characters: 99 and the terminator.
constexpr DWORD kTextCapacity = 100;
// A settings file larger than this is not copied into a save (no real one is).
constexpr DWORD kMaxCopiedBytes = 1u << 20;

struct TextKey {
    const char16_t* key;
    std::u16string CUserSettings::*field;
};
constexpr TextKey kTextKeys[] = {
    {u"AudioDevice", &CUserSettings::audioDevice}, {u"AsioDriver", &CUserSettings::asioDriver},
    {u"MultiLanguage", &CUserSettings::multiLanguage}, {u"Skin", &CUserSettings::skin},
    {u"LastAPOName", &CUserSettings::lastAPOName},
};

struct NumberKey {
    const char16_t* key;
    int CUserSettings::*field;
    int defaultValue;
};
constexpr NumberKey kNumberKeys[] = {
    {u"UITransparent", &CUserSettings::uiTransparent, 1},
    {u"SystemTray", &CUserSettings::systemTray, 1},
    {u"WelcomeMsg", &CUserSettings::welcomeMsg, 1},
    {u"MicInListenToDevice", &CUserSettings::micInListenToDevice, 0},
    {u"LineInListenToDevice", &CUserSettings::lineInListenToDevice, 0},
    {u"AuxInListenToDevice", &CUserSettings::auxInListenToDevice, 0},
    {u"EQIndex", &CUserSettings::eqIndex, 0},
    {u"QuarterEQIndex", &CUserSettings::quarterEqIndex, 0},
};

// Windows' GetPrivateProfileInt: leading blanks, an optional sign, decimal
// digits, wrapping as its 32-bit arithmetic does; no digits give the default.
int ParseInt(const std::u16string& text, int defaultValue) {
    size_t at = text.find_first_not_of(u" \t");
    if (at == std::u16string::npos) return defaultValue;
    const bool negative = text[at] == u'-';
    if (text[at] == u'-' || text[at] == u'+') ++at;
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return defaultValue;
    unsigned value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) value = value * 10u + (text[at] - u'0');
    return static_cast<int>(negative ? 0u - value : value);
}

std::u16string ReadText(const std::u16string& path, const char16_t* key) {
    WCHAR buffer[kTextCapacity] = {};
    const DWORD length = GetPrivateProfileStringW(kSection, key, u"", buffer, kTextCapacity, path.c_str());
    return std::u16string(buffer, length);
}

bool CopyFileBytes(const std::u16string& from, const std::u16string& to) {
    HANDLE source = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(source, &high);
    std::string bytes;
    DWORD read = 0;
    bool ok = high == 0 && size <= kMaxCopiedBytes;
    if (ok) {
        bytes.resize(size);
        ok = size == 0 || (ReadFile(source, bytes.data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(source);
    if (!ok) return false;
    HANDLE target = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    ok = WriteFile(target, bytes.data(), size, &written, nullptr) && written == size;
    CloseHandle(target);
    return ok;
}

// A new empty file beside `path` that holds a copy of it when it exists;
// empty when none could be made.
std::u16string MakeWorkingCopy(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return {};
    WCHAR temporary[MAX_PATH] = {};
    if (GetTempFileNameW(path.substr(0, slash).c_str(), u"set", 0, temporary) == 0) return {};
    const std::u16string copy(temporary);
    HANDLE existing = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const bool missing = GetLastError() == ERROR_FILE_NOT_FOUND;
        // With no file yet the first write makes one from nothing.
        DeleteFileW(copy.c_str());
        return missing ? copy : std::u16string();
    }
    CloseHandle(existing);
    if (CopyFileBytes(path, copy)) return copy;
    DeleteFileW(copy.c_str());
    return {};
}

}  // namespace

CUserSettings::CUserSettings(std::u16string iniPath, std::u16string defaultLanguage)
    : multiLanguage(std::move(defaultLanguage)), iniPath_(std::move(iniPath)) {
    Load();
}

void CUserSettings::Load() {
    for (const TextKey& text : kTextKeys)
        if (std::u16string value = ReadText(iniPath_, text.key); !value.empty()) this->*text.field = std::move(value);
    for (const NumberKey& number : kNumberKeys) {
        WCHAR buffer[kTextCapacity] = {};
        const DWORD length = GetPrivateProfileStringW(kSection, number.key, u"", buffer, kTextCapacity, iniPath_.c_str());
        this->*number.field = ParseInt(std::u16string(buffer, length), number.defaultValue);
    }
}

bool CUserSettings::WriteSection(const std::u16string& path) const {
    for (const TextKey& text : kTextKeys) {
        const std::u16string& value = this->*text.field;
        if (!value.empty() && !WritePrivateProfileStringW(kSection, text.key, value.c_str(), path.c_str())) return false;
    }
    for (const NumberKey& number : kNumberKeys) {
        const std::u16string value = FormatWideString(u"%d", this->*number.field);
        if (!WritePrivateProfileStringW(kSection, number.key, value.c_str(), path.c_str())) return false;
    }
    return true;
}

bool CUserSettings::Save() {
    const std::u16string copy = MakeWorkingCopy(iniPath_);
    if (copy.empty()) return false;
    if (WriteSection(copy) &&
        MoveFileExW(copy.c_str(), iniPath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(copy.c_str());
    return false;
}

void CUserSettings::SetSystemTray(int value) {
    if (value != systemTray) {
        if (IMainWindow* main = GetMainWindow()) {
            main->ShowTrayIcon(value != 0);
            if (value == 0) main->RestoreIfHidden();
        }
    }
    systemTray = value;
}
