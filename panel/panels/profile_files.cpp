/*
 * Turns profile paths into stems, sibling paths and entry keys, and does the file system work
 * behind the profile list: searching, making folders and deleting pairs. The path functions work
 * on the text alone and touch no disk. FindFiles and DeleteProfilePair both derive the document's
 * path from the entry's through ProfilePathOf, which ties the two files together by their stem.
 * Nothing is remembered between calls; the two folder functions ask the application for its
 * folders each time.
 */
#include "panel/panels/profile_files.h"

#include <algorithm>

#include "panel/framework/app_services.h"
#include "platform/ui/file_api.h"
#include "platform/ui/find_file_api.h"

namespace {

constexpr std::u16string_view kProfileDocumentExtension = u".profile";

bool ProfileFolderExists(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing path reads as INVALID_FILE_ATTRIBUTES, which has every bit set, so the directory
    // bit alone would report it as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::u16string FormatKeyName(std::u16string_view folderName, std::u16string_view stem) {
    std::u16string key(folderName);
    key += u'_';
    key += stem;
    return key;
}

std::u16string FileStemOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    const size_t dot = path.rfind(u'.');
    // A dot before the last backslash belongs to a folder name, as in "C:\a.b\c"; without this
    // test the length dot - slash - 1 would wrap around.
    if (slash == std::u16string_view::npos || dot == std::u16string_view::npos || slash >= dot) return {};
    return std::u16string(path.substr(slash + 1, dot - slash - 1));
}

std::u16string FolderOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(path.substr(0, slash + 1));
}

std::u16string ProfilePathOf(std::u16string_view path) {
    const size_t dot = path.rfind(u'.');
    if (path.empty() || dot == std::u16string_view::npos) return {};
    return std::u16string(path.substr(0, dot)) + std::u16string(kProfileDocumentExtension);
}

std::u16string ProfileNameOf(std::u16string_view path) {
    return FileStemOf(path) + std::u16string(kProfileDocumentExtension);
}

// For "D:\Profile\Speaker\Rock.kvl" the built-in key is "Rock*" and the user key "Speaker_Rock".
// Windows file names cannot hold "*", so the two kinds cannot collide.
std::u16string EntryKeyOf(std::u16string_view path, bool builtIn) {
    const std::u16string stem = FileStemOf(path);
    if (stem.empty()) return {};
    if (builtIn) return stem + u"*";
    const std::u16string_view folder = path.substr(0, path.rfind(u'\\'));
    const size_t slash = folder.rfind(u'\\');
    if (slash == std::u16string_view::npos) return {};
    return FormatKeyName(folder.substr(slash + 1), stem);
}

bool IsBuiltInProfileKey(std::u16string_view key) { return key.find(u'*') != std::u16string_view::npos; }

size_t FindFiles(std::vector<std::u16string>& out, const std::vector<std::u16string>& excluded,
                 const std::u16string& pattern, RequireDocument requireDocument) {
    // The old size is also the index of the first path appended here, so a caller can pick out the
    // new ones.
    const size_t before = out.size();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return before;
    const std::u16string folder = FolderOf(pattern);
    do {
        // A folder whose name fits the pattern ("x.kvl\") is no entry.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::u16string path = folder + found.cFileName;
        if (std::find(excluded.begin(), excluded.end(), path) != excluded.end()) continue;
        if (requireDocument == RequireDocument::Yes && !ProfileFileExists(ProfilePathOf(path))) continue;
        out.push_back(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return before;
}

bool MakeProfileFolder(const std::u16string& folder) {
    // Each level by its wide name: a detour through the ANSI code page
    // would turn names outside it into other folders.
    for (size_t slash = folder.find(u'\\'); slash != std::u16string::npos; slash = folder.find(u'\\', slash + 1)) {
        const std::u16string level = folder.substr(0, slash);
        if (level.empty() || level.back() == u':' || ProfileFolderExists(level)) continue;
        // CreateDirectoryW makes one level at a time, hence parents first; its result is ignored
        // because the final check decides.
        CreateDirectoryW(level.c_str(), nullptr);
    }
    // Only levels that end in a backslash are created above; a last part without one is merely
    // checked.
    const std::u16string whole = !folder.empty() && folder.back() == u'\\' ? folder.substr(0, folder.size() - 1) : folder;
    return !whole.empty() && ProfileFolderExists(whole);
}

bool ProfileFileExists(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DeleteProfilePair(const std::u16string& entryPath) {
    // An entry that is already gone counts as deleted, so its document is still removed.
    if (!DeleteFileW(entryPath.c_str()) && ProfileFileExists(entryPath)) return false;
    DeleteFileW(ProfilePathOf(entryPath).c_str());
    return true;
}

std::u16string FactoryProfileFolder() {
    IAppServices* app = GetAppServices();
    return app != nullptr ? app->ProgramFolder() + u"profile\\" : std::u16string();
}

std::u16string UserProfileFolder(std::u16string_view typeName) {
    IAppServices* app = GetAppServices();
    if (app == nullptr || typeName.empty()) return {};
    return app->AppDataFolder() + u"Profile\\" + std::u16string(typeName) + u"\\";
}
