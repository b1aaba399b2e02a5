#pragma once
// What the add and delete profile dialogs share: where a user profile's
// pair of files lies ("<app data>Profile\<type name>\<name>.profile" and
// "<name>.kvl", by wide paths throughout), the dialog that hosts them and
// their message boxes. UI thread only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windows_types.h"

class CLayerWnd;
class CUIDialog;

// The markup dialog the window belongs to, or none.
CUIDialog* ProfileHostDialog(CLayerWnd* window);
// The skinned message box over the window's dialog, text and title looked
// up as language keys; IDCANCEL without an application.
INT_PTR AskFromProfileDialog(CLayerWnd* window, LPCWSTR textKey, LPCWSTR titleKey, UINT style);

// The default playback endpoint's type name; empty when there is none.
std::u16string DefaultRenderTypeName();

// "<app data>Profile\<type name>\"; empty without an application or with
// an empty type name (no default playback endpoint).
std::u16string UserProfileFolder(std::u16string_view typeName);

// The entry files ("*.kvl") of the folder whose document ("<stem>.profile")
// is there too, in the order the file search gives them; folders whose
// names match are not entries.
std::vector<std::u16string> ListUserProfileEntries(const std::u16string& folder);

// The text between the last backslash and the last dot; empty when either
// is missing or the dot comes first.
std::u16string ProfileStemOf(std::u16string_view path);

// Makes the folder and every missing folder above it, level by level;
// true when it stands at the end.
bool MakeProfileFolder(const std::u16string& folder);

// Whether a file (not a folder) of that path exists.
bool ProfileFileExists(const std::u16string& path);

// The document beside an entry file: the path up to its last dot, ".profile".
std::u16string ProfileDocumentOf(const std::u16string& entryPath);
