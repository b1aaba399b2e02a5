#pragma once
// Where profiles live and how the strip names them. A profile is a pair of
// files with one stem: an entry markup file (".kvl", the strip's button)
// and a profile document (".profile"). Built-in pairs lie in the factory
// profile folder's "default\", user pairs in "<app data>Profile\<Type>\".
// Every profile is listed under an entry key made from its path: a
// built-in's stem followed by "*", a user profile's folder name, "_" and
// stem, and "UserDefine$" for the entry of the user-defined state.
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::u16string_view kUserDefinedEntryKey = u"UserDefine$";
// The state that equals no loaded profile.
inline constexpr std::u16string_view kNoProfileKey = u"P_UD";
inline constexpr std::u16string_view kEntryTemplateName = u"UserDefineFormwork.kvl";

// "a_b".
std::u16string FormatKeyName(std::u16string_view folderName, std::u16string_view stem);
// The text between the last backslash and the last dot; empty when either
// is missing or the dot comes first.
std::u16string FileStemOf(std::u16string_view path);
// Up to and including the last backslash; empty without one.
std::u16string FolderOf(std::u16string_view path);
// The path up to its last dot followed by ".profile"; empty for an empty
// path or one without a dot.
std::u16string ProfilePathOf(std::u16string_view path);
// The stem followed by ".profile".
std::u16string ProfileNameOf(std::u16string_view path);
// The entry key of an entry or document path; empty when the path has no
// stem, or (for a user path) when its folder has no backslash.
std::u16string EntryKeyOf(std::u16string_view path, bool builtIn);
// True for a built-in profile's key (it holds a "*").
bool IsBuiltInProfileKey(std::u16string_view key);

enum class RequireDocument { No, Yes };
// Appends to `out` the files (never folders) the pattern finds, in the
// order the file search gives them, as the pattern's folder + name; skips
// paths listed in `excluded` (exact comparison) and, when a document is
// required, entries whose ".profile" sibling is missing. Answers how many
// paths `out` held before.
size_t FindFiles(std::vector<std::u16string>& out, const std::vector<std::u16string>& excluded,
                 const std::u16string& pattern, RequireDocument requireDocument);

// Makes every missing folder of `folder` (which ends with a backslash), by
// wide names; true when the whole path exists afterwards.
bool MakeProfileFolder(const std::u16string& folder);

// A file (not a folder) stands at `path`.
bool ProfileFileExists(const std::u16string& path);
// Deletes a user profile's pair by its entry file. The entry decides: while
// it stays the profile is listed again at the next start, so its document
// is kept with it and the answer is false. A document left behind a deleted
// entry is listed by nothing.
bool DeleteProfilePair(const std::u16string& entryPath);
// The program's profile folder (built-in profiles, the user-defined entry
// and the entry template), and the app-data folder of one playback type's
// user profiles; both end with a backslash, empty without the application.
std::u16string FactoryProfileFolder();
std::u16string UserProfileFolder(std::u16string_view typeName);
