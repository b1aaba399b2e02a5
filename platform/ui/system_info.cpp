#include "platform/ui/system_info.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/display.h"
#include "platform/ui/window_system.h"

namespace {

constexpr LONG kTaskBarHeight = 40;
HMONITOR const kPrimaryMonitor = reinterpret_cast<HMONITOR>(0x10001);

RECT ScreenRect() { return RECT{0, 0, ui::CurrentDisplay().Width(), ui::CurrentDisplay().Height()}; }
RECT WorkArea() {
    RECT work = ScreenRect();
    work.bottom -= kTaskBarHeight;
    return work;
}

struct MetricRow {
    int index;
    int value;  // -1: the screen's width, -2: its height, -3: the work area's height
};

constexpr MetricRow kMetrics[] = {
    {SM_CXSCREEN, -1},     {SM_CYSCREEN, -2},       {SM_CXVSCROLL, 17},      {SM_CYHSCROLL, 17},
    {SM_CYCAPTION, 23},    {SM_CXBORDER, 1},        {SM_CYBORDER, 1},        {SM_CXICON, 32},
    {SM_CYICON, 32},       {SM_CXCURSOR, 32},       {SM_CYCURSOR, 32},       {SM_CXFULLSCREEN, -1},
    {SM_CYFULLSCREEN, -3}, {SM_CXDOUBLECLK, 4},     {SM_CYDOUBLECLK, 4},     {SM_CMOUSEBUTTONS, 3},
    {SM_CXSMICON, 16},     {SM_CYSMICON, 16},       {SM_CXVIRTUALSCREEN, -1}, {SM_CYVIRTUALSCREEN, -2},
    {SM_CMONITORS, 1},
};

struct ColorRow {
    int index;
    COLORREF color;
};

constexpr ColorRow kColors[] = {
    {COLOR_WINDOW, RGB(255, 255, 255)},    {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
    {COLOR_HIGHLIGHT, RGB(0, 120, 215)},   {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
    {COLOR_BTNFACE, RGB(240, 240, 240)},   {COLOR_GRAYTEXT, RGB(109, 109, 109)},
    {COLOR_BTNTEXT, RGB(0, 0, 0)},         {COLOR_INFOTEXT, RGB(0, 0, 0)},
    {COLOR_INFOBK, RGB(255, 255, 225)},
};

LOGFONTW SystemFont(int points, LONG weight) {
    LOGFONTW font{};
    font.lfHeight = -points * ui::CurrentDisplay().Dpi() / 72;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    std::memcpy(font.lfFaceName, u"Segoe UI", sizeof(u"Segoe UI"));
    return font;
}

bool FillNonClientMetrics(NONCLIENTMETRICSW* metrics) {
    if (metrics == nullptr || (metrics->cbSize != sizeof(NONCLIENTMETRICSW) && metrics->cbSize != sizeof(NONCLIENTMETRICSW) - 4)) {
        return false;
    }
    const UINT size = metrics->cbSize;
    NONCLIENTMETRICSW filled{};
    filled.cbSize = size;
    filled.iBorderWidth = 1;
    filled.iScrollWidth = filled.iScrollHeight = 17;
    filled.iCaptionWidth = filled.iCaptionHeight = 23;
    filled.lfCaptionFont = SystemFont(9, FW_NORMAL);
    filled.iSmCaptionWidth = filled.iSmCaptionHeight = 22;
    filled.lfSmCaptionFont = SystemFont(9, FW_NORMAL);
    filled.iMenuWidth = filled.iMenuHeight = 19;
    filled.lfMenuFont = SystemFont(9, FW_NORMAL);
    filled.lfStatusFont = SystemFont(9, FW_NORMAL);
    filled.lfMessageFont = SystemFont(9, FW_NORMAL);
    std::memcpy(metrics, &filled, size);
    return true;
}

}  // namespace

int GetSystemMetrics(int index) {
    for (const MetricRow& row : kMetrics) {
        if (row.index != index) continue;
        switch (row.value) {
            case -1: return ScreenRect().right;
            case -2: return ScreenRect().bottom;
            case -3: return WorkArea().bottom;
            default: return row.value;
        }
    }
    return 0;  // as Windows answers an unknown index
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    ui::WindowSystem& system = ui::Windows();
    switch (action) {
        case SPI_GETWORKAREA:
            if (pvParam == nullptr) break;
            *static_cast<RECT*>(pvParam) = WorkArea();
            return TRUE;
        case SPI_GETNONCLIENTMETRICS:
            if (!FillNonClientMetrics(static_cast<NONCLIENTMETRICSW*>(pvParam))) break;
            return TRUE;
        case SPI_GETKEYBOARDDELAY:
        case SPI_GETKEYBOARDSPEED: {
            if (pvParam == nullptr) break;
            std::lock_guard guard(system.lock());
            *static_cast<int*>(pvParam) = static_cast<int>(action == SPI_GETKEYBOARDDELAY ? system.keyboardDelay : system.keyboardSpeed);
            return TRUE;
        }
        case SPI_SETKEYBOARDDELAY:
        case SPI_SETKEYBOARDSPEED: {
            {
                std::lock_guard guard(system.lock());
                if (action == SPI_SETKEYBOARDDELAY) system.keyboardDelay = std::min(uiParam, 3u);
                else system.keyboardSpeed = std::min(uiParam, 31u);
            }
            if ((winIni & SPIF_SENDCHANGE) != 0) SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, action, 0);
            return TRUE;
        }
        default:
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return FALSE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL SetCaretBlinkTime(UINT milliseconds) {
    ui::WindowSystem& system = ui::Windows();
    std::lock_guard guard(system.lock());
    system.caretBlinkMs = milliseconds;
    return TRUE;
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    const RECT screen = ScreenRect();
    const bool meets = rect != nullptr && rect->left < screen.right && rect->right > screen.left &&
                       rect->top < screen.bottom && rect->bottom > screen.top;
    return meets || flags != MONITOR_DEFAULTTONULL ? kPrimaryMonitor : nullptr;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    const RECT one{point.x, point.y, point.x + 1, point.y + 1};
    return MonitorFromRect(&one, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) return flags == MONITOR_DEFAULTTONULL ? nullptr : kPrimaryMonitor;
    return MonitorFromRect(&rect, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (monitor != kPrimaryMonitor || info == nullptr || info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = ScreenRect();
    info->rcWork = WorkArea();
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

DWORD GetSysColor(int index) {
    for (const ColorRow& row : kColors) {
        if (row.index == index) return row.color;
    }
    return 0;
}
