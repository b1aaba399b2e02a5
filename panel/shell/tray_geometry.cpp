#include "panel/shell/tray_geometry.h"

#include <vector>

#include "platform/ui/accessibility_api.h"
#include "platform/ui/notify_icon_api.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window_api.h"

namespace {

constexpr size_t kTipUnits = 127;
constexpr int kPopupGap = 2;

VARIANT Index(LONG value) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

// Holds one accessible object and releases it.
class AccessibleRef {
public:
    AccessibleRef() = default;
    ~AccessibleRef() { Reset(nullptr); }
    AccessibleRef(const AccessibleRef&) = delete;
    AccessibleRef& operator=(const AccessibleRef&) = delete;
    IAccessible* get() const { return object_; }
    void Reset(IAccessible* object) {
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }

private:
    IAccessible* object_ = nullptr;
};

// The child object at `index`, which must lie below the child count.
bool Descend(AccessibleRef& node, LONG index) {
    LONG count = 0;
    if (node.get()->get_accChildCount(&count) != S_OK || index >= count) return false;
    IDispatch* dispatch = nullptr;
    if (node.get()->get_accChild(Index(index), &dispatch) != S_OK || dispatch == nullptr) return false;
    IAccessible* child = nullptr;
    const HRESULT queried = dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child));
    dispatch->Release();
    if (queried != S_OK || child == nullptr) return false;
    node.Reset(child);
    return true;
}

bool NameEquals(IAccessible* buttons, LONG element, const std::u16string& title) {
    BSTR name = nullptr;
    if (buttons->get_accName(Index(element), &name) != S_OK || name == nullptr) return false;
    const bool equal = title == name;
    SysFreeString(name);
    return equal;
}

}  // namespace

TaskbarEdge EdgeOfTaskbar(const RECT& taskbar, SIZE screen) {
    if (taskbar.right <= screen.cx / 2) return TaskbarEdge::Left;
    const LONG middle = screen.cy / 2;
    if (taskbar.top < middle && taskbar.bottom < middle) return TaskbarEdge::Top;
    if (taskbar.top > middle && taskbar.bottom > middle) return TaskbarEdge::Bottom;
    return TaskbarEdge::Other;
}

bool GetTrayIconRect(const std::u16string& title, RECT& icon, TaskbarEdge& edge) {
    HWND tray = FindWindowW(u"Shell_TrayWnd", nullptr);
    RECT taskbar{};
    if (tray == nullptr || !GetWindowRect(tray, &taskbar)) return false;
    HWND area = FindWindowExW(tray, nullptr, u"TrayNotifyWnd", nullptr);
    if (area == nullptr) return false;
    HWND host = FindWindowExW(area, nullptr, u"SysPager", nullptr);
    const bool pager = host != nullptr;
    if (!pager) host = FindWindowExW(area, nullptr, u"ToolbarWindow32", nullptr);
    if (host == nullptr) return false;

    AccessibleRef node;
    IAccessible* root = nullptr;
    if (AccessibleObjectFromWindow(host, OBJID_WINDOW, IID_IAccessible, reinterpret_cast<void**>(&root)) != S_OK ||
        root == nullptr)
        return false;
    node.Reset(root);
    const std::vector<LONG> path = pager ? std::vector<LONG>{3, 0, 3} : std::vector<LONG>{3};
    for (LONG index : path)
        if (!Descend(node, index)) return false;

    LONG count = 0;
    if (node.get()->get_accChildCount(&count) != S_OK) return false;
    bool found = false;
    for (LONG button = 1; button <= count && !found; ++button) {
        if (!NameEquals(node.get(), button, title)) continue;
        LONG left = 0, top = 0, width = 0, height = 0;
        if (node.get()->accLocation(&left, &top, &width, &height, Index(button)) != S_OK) continue;
        icon = {left, top, left + width, top + height};
        found = true;
    }
    if (!found) icon = CursorIconRect();
    edge = EdgeOfTaskbar(taskbar, SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    return true;
}

bool GetShellIconRect(HWND window, UINT id, RECT& icon, TaskbarEdge& edge) {
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof(identifier);
    identifier.hWnd = window;
    identifier.uID = id;
    RECT found{};
    if (Shell_NotifyIconGetRect(&identifier, &found) != S_OK) return false;
    icon = found;
    edge = EdgeOfTaskbar(found, SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    return true;
}

RECT CursorIconRect() {
    POINT cursor{};
    GetCursorPos(&cursor);
    return {cursor.x, cursor.y - 1, cursor.x + 2, cursor.y + 1};
}

POINT PlaceTrayPopup(const RECT& icon, TaskbarEdge edge, SIZE popup, int screenWidth) {
    const LONG centre = (icon.left + icon.right) / 2;
    POINT corner{centre - popup.cx / 2, 0};
    corner.y = edge == TaskbarEdge::Top ? icon.bottom + kPopupGap : icon.top - kPopupGap - popup.cy;
    if (corner.x < 0) corner.x = 1;
    else if (corner.x + popup.cx > screenWidth) corner.x = screenWidth - popup.cx - 1;
    return corner;
}

std::u16string CutTrayTip(std::u16string_view text) {
    if (text.size() <= kTipUnits) return std::u16string(text);
    size_t length = kTipUnits;
    // A high surrogate at the cut would lose its low half.
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    return std::u16string(text.substr(0, length));
}

TrayMenuPlacement PlaceTrayMenu(bool iconFound, const RECT& icon, TaskbarEdge edge, POINT cursor) {
    constexpr int kAlignAbove = 1;
    constexpr int kAlignBelow = 2;
    if (!iconFound) return {cursor, std::nullopt};
    const LONG centre = (icon.left + icon.right) / 2;
    if (edge == TaskbarEdge::Top) return {{centre, icon.bottom}, kAlignBelow};
    return {{centre, icon.top}, kAlignAbove};
}
