#pragma once
// What the add and delete profile dialogs share: where a user profile's
// pair of files lies ("<app data>Profile\<type name>\<name>.profile" and
// "<name>.kvl", by wide paths throughout), the dialog that hosts them and
// their message boxes. UI thread only.
#include <string>
#include <string_view>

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

