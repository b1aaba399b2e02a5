#pragma once
// Where the notification-area icon is and where its popup goes: the icon's
// rectangle found through the taskbar's accessible tree, the taskbar's
// edge, the popup's place beside the icon, and the icon's tooltip cut to
// what the shell's record holds.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/window_types.h"

enum class TaskbarEdge : int { Left = 0, Top = 1, Bottom = 2, Other = 3 };

// The taskbar's edge on a screen of that size: left when it lies entirely in
// the left half; top or bottom when both its edges are above or below the
// middle; otherwise other (right, or full height).
TaskbarEdge EdgeOfTaskbar(const RECT& taskbar, SIZE screen);

// The icon button named `title` (the accessible name equals it exactly);
// when no button has that name, a small rectangle around the cursor. False
// when the taskbar, its notification area or the accessible tree is not
// there, or the tree is not shaped as expected.
bool GetTrayIconRect(const std::u16string& title, RECT& icon, TaskbarEdge& edge);

// The icon's rectangle as the shell itself gives it, for when the taskbar's
// tree is not there to find it in (a desktop whose tray shows the icon):
// the edge then follows from where the icon stands on the screen. False
// when the shell does not know where the icon is.
bool GetShellIconRect(HWND window, UINT id, RECT& icon, TaskbarEdge& edge);

// The small rectangle around the cursor that stands for an icon not found.
RECT CursorIconRect();

// The popup's top-left corner: centred on the icon, 2 pixels below it with
// the taskbar at the top, else 2 pixels above it; kept 1 pixel inside the
// screen's left and right edges.
POINT PlaceTrayPopup(const RECT& icon, TaskbarEdge edge, SIZE popup, int screenWidth);

// Where the right-click menu opens and which way: at the cursor, as the
// menu's markup aligns it, when the icon was not found; else from the
// icon's horizontal centre, downwards from its bottom with the taskbar at
// the top and upwards from its top otherwise.
struct TrayMenuPlacement {
    POINT at;
    std::optional<int> align;  // the skin menu's tracking align: 2 below, 1 above
};
TrayMenuPlacement PlaceTrayMenu(bool iconFound, const RECT& icon, TaskbarEdge edge, POINT cursor);

// At most 127 code units, never ending between the two halves of a pair.
std::u16string CutTrayTip(std::u16string_view text);
