#include "panel/panels/profile_dialog_support.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/panels/profile_name_check.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/layer_wnd.h"
#include "platform/ui/find_file_api.h"

CUIDialog* ProfileHostDialog(CLayerWnd* window) {
    return window != nullptr ? dynamic_cast<CUIDialog*>(window->GetOwnerWnd()) : nullptr;
}

INT_PTR AskFromProfileDialog(CLayerWnd* window, LPCWSTR textKey, LPCWSTR titleKey, UINT style) {
    IShellHost* host = GetShellHost();
    if (host == nullptr) return IDCANCEL;
    CWnd* owner = window != nullptr ? window->GetOwnerWnd() : nullptr;
    return host->MessageBox(owner != nullptr ? owner->m_hWnd : nullptr, host->GetLanguageString(textKey),
                            host->GetLanguageString(titleKey), style);
}

std::u16string DefaultRenderTypeName() {
    std::u16string type;
    if (IDriverInstance* driver = GetAppDriverInstance()) driver->GetDefaultRenderTypeName(type);
    return type;
}

std::u16string UserProfileFolder(std::u16string_view typeName) {
    IAppServices* app = GetAppServices();
    if (app == nullptr || typeName.empty()) return {};
    std::u16string folder = app->AppDataFolder();
    folder.append(u"Profile\\").append(typeName).append(u"\\");
    return folder;
}

std::vector<std::u16string> ListUserProfileEntries(const std::u16string& folder) {
    std::vector<std::u16string> entries;
    if (folder.empty()) return entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(ProfileFilePath(folder, u"*", u".kvl").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        std::u16string path = folder + found.cFileName;
        const std::u16string stem = ProfileStemOf(path);
        if (stem.empty() || !ProfileFileExists(ProfileFilePath(folder, stem, u".profile"))) continue;
        entries.push_back(std::move(path));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

std::u16string ProfileStemOf(std::u16string_view path) {
    const size_t separator = path.rfind(u'\\');
    const size_t dot = path.rfind(u'.');
    if (separator == std::u16string_view::npos || dot == std::u16string_view::npos || dot < separator) return {};
    return std::u16string(path.substr(separator + 1, dot - separator - 1));
}

bool MakeProfileFolder(const std::u16string& folder) {
    // "C:\" stands; each level below it is made when missing.
    for (size_t end = folder.find(u'\\', 3); end != std::u16string::npos; end = folder.find(u'\\', end + 1)) {
        const std::u16string level = folder.substr(0, end);
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    const std::u16string made = folder.ends_with(u'\\') ? folder.substr(0, folder.size() - 1) : folder;
    const DWORD attributes = GetFileAttributesW(made.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ProfileFileExists(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::u16string ProfileDocumentOf(const std::u16string& entryPath) {
    const size_t dot = entryPath.rfind(u'.');
    return entryPath.substr(0, dot == std::u16string::npos ? entryPath.size() : dot) + u".profile";
}
