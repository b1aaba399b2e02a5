// The application's folders: beside the executable, and the machine's
// common application-data folder from the shell's folder list.
#include <algorithm>

#include "panel/shell/lumivane_app.h"
#include "panel/skin/skin_image_cache.h"
#include "platform/kernel/registry_types.h"
#include "platform/ui/file_api.h"
#include "platform/ui/find_file_api.h"
#include "platform/ui/process.h"
#include "platform/ui/registry_api.h"
#include "platform/ui/version_api.h"

namespace {

constexpr const char16_t* kShellFoldersKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::u16string WithBackslash(std::u16string folder) {
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    return folder;
}

// The "Common AppData" value as text, empty when the key or the value is
// missing, is not text, or does not fit a path.
std::u16string ReadCommonAppData() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kShellFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR value[MAX_PATH] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(value);
    const LSTATUS status = RegQueryValueExW(key, u"Common AppData", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The stored text need not end in a terminator.
    std::u16string text(value, bytes / sizeof(WCHAR));
    if (const size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return text;
}

// A value with one "%" is taken for a damaged one; two or more name
// environment variables. Anything that ends empty, names a variable the
// process lacks, or does not fit a path gives no folder.
std::u16string CommonAppDataFolder() {
    const std::u16string value = ReadCommonAppData();
    const auto percents = std::count(value.begin(), value.end(), u'%');
    if (value.empty() || percents == 1) return {};
    if (percents == 0) return value;
    WCHAR expanded[MAX_PATH] = {};
    const DWORD needed = ExpandEnvironmentStringsW(value.c_str(), expanded, MAX_PATH);
    // A name left unexpanded would make a relative path of it.
    if (needed == 0 || needed > MAX_PATH || std::u16string_view(expanded).find(u'%') != std::u16string_view::npos) return {};
    return expanded;
}

// Creates the folder and every missing level above it.
void CreateFolderPath(const std::u16string& folder) {
    for (size_t at = folder.find(u'\\', 3); at != std::u16string::npos; at = folder.find(u'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

}  // namespace

void CLumivaneApp::InitFolders() {
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    programFolder_ = module;
    programFolder_.resize(programFolder_.rfind(u'\\') == std::u16string::npos ? 0 : programFolder_.rfind(u'\\') + 1);

    std::u16string common = CommonAppDataFolder();
    common = common.empty() ? programFolder_ : WithBackslash(common);
    appDataFolder_ = common + kProgramName + u"\\";
    CreateFolderPath(appDataFolder_);
    CreateFolderPath(appDataFolder_ + u"Profile\\");
    CreateFolderPath(appDataFolder_ + u"EffectPlugins\\");

    skinFolder_ = programFolder_ + u"Skin\\" + u"Lumivane\\";
    // The installed skin's images stay as they are while the panel runs:
    // each is decoded once and shared by every page that shows it.
    ShareSkinImagesUnder(skinFolder_);
    factoryProfileFolder_ = programFolder_ + u"profile\\";

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version)) {
        const DWORD major = version.dwMajorVersion, minor = version.dwMinorVersion;
        vistaOrLater_ = major > 5 || (major == 5 && minor > 2);
        win7OrLater_ = vistaOrLater_ && (major > 6 || (major == 6 && minor >= 1));
    }
}

void CLumivaneApp::DeleteAppDataFiles() {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((appDataFolder_ + u"*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::u16string path = appDataFolder_ + entry.cFileName;
        if (path.find(u"\\.") != std::u16string::npos) continue;
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}
