// orv_layered_demo: opens a layered window showing a picture with a
// clickable area. A click inside the area turns it green and prints
// "clicked X Y"; Escape ends it. Options:
//   --x11                  show it on $DISPLAY (else headless)
//   --exit-after-click     end after the first click
//   --snapshot DIR         save window.png, screen.png and every visible
//                          window (window-<handle>.png) into DIR and end
// It prints "ready LEFT TOP WIDTH HEIGHT AREA_LEFT AREA_TOP AREA_RIGHT AREA_BOTTOM"
// (screen coordinates) once the window is shown.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/layered_window.h"
#include "platform/ui/presenter.h"
#include "platform/ui/window_api.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;
// Picture coordinates with right and bottom excluded, so the area covers x 60 to 179 and y 50 to
// 109. Publish paints with these bounds and DemoProc tests clicks with them, so a change here
// moves both together.
constexpr RECT kArea{60, 50, 180, 110};
constexpr COLORREF kBackground = RGB(30, 40, 120);
constexpr COLORREF kAreaIdle = RGB(200, 30, 30);
constexpr COLORREF kAreaClicked = RGB(30, 200, 60);

bool gExitAfterClick = false;
// Read by Publish each time it draws. Setting it alone changes nothing on the screen: a Publish
// call has to follow.
COLORREF gAreaColor = kAreaIdle;

// Draws the picture in a DIB section and publishes it with per-pixel alpha.
void Publish(HWND hwnd) {
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row y starts at pixels[y * kWidth]; a
    // positive one would turn the picture upside down.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC memory = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inArea = x >= kArea.left && x < kArea.right && y >= kArea.top && y < kArea.bottom;
            const COLORREF color = inArea ? gAreaColor : kBackground;
            // A COLORREF keeps red in its lowest byte, while the 32-bit DIB keeps blue there, so
            // the channels are put together anew: kBackground, RGB(30, 40, 120), becomes
            // 0xFF1E2878. AC_SRC_ALPHA expects colours already multiplied by alpha, and with alpha
            // 255 they need no change.
            pixels[y * kWidth + x] = 0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
        }
    }
    // UpdateLayeredWindow also places the window, so its present corner is handed back to keep it
    // where it is.
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    POINT at{rect.left, rect.top};
    SIZE size{kWidth, kHeight};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, nullptr, &at, &size, memory, &source, 0, &blend, ULW_ALPHA);
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Handles the click, Escape and the end of the window. The window is a borderless popup, so the
// client coordinates of a click are picture coordinates and compare directly with kArea. A press
// outside the area is swallowed without any output.
LRESULT DemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (point.x >= kArea.left && point.x < kArea.right && point.y >= kArea.top && point.y < kArea.bottom) {
            gAreaColor = kAreaClicked;
            Publish(hwnd);
            std::printf("clicked %ld %ld\n", static_cast<long>(point.x), static_cast<long>(point.y));
            std::fflush(stdout);
            // Ends the message loop only; the window still exists, and main destroys it
            // afterwards.
            if (gExitAfterClick) PostQuitMessage(0);
        }
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) DestroyWindow(hwnd);
    // Escape reaches the end of the loop through here: DestroyWindow sends WM_DESTROY, which posts
    // the quit message.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    bool x11 = false;
    std::string snapshotDir;
    // --snapshot counts only with an argument after it; as the last word it falls through to the
    // usage text and exit code 2, like an unknown option.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--x11") == 0) x11 = true;
        else if (std::strcmp(argv[i], "--exit-after-click") == 0) gExitAfterClick = true;
        else if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc) snapshotDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--x11] [--exit-after-click] [--snapshot DIR]\n", argv[0]);
            return 2;
        }
    }
    // The machine, its real-time clock, the scope and the presenter are set up in this order
    // before the first window call.
    kernel::Machine machine;
    machine.Get<kernel::Clock>().UseRealTime();
    kernel::MachineScope scope(machine);
    const ui::PresenterKind presenter =
        ui::StartPresenter(machine, x11 ? ui::PresenterKind::X11 : ui::PresenterKind::Headless);
    if (x11 && presenter != ui::PresenterKind::X11) {
        std::fprintf(stderr, "no X display: running headless\n");
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DemoProc;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = u"OrvLayeredDemo";
    RegisterClassExW(&windowClass);
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, u"OrvLayeredDemo", u"Orvanta layered demo",
                                WS_POPUP | WS_VISIBLE, 100, 80, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    // A layered window shows nothing until its first UpdateLayeredWindow, so the picture is
    // published before the ready line and the snapshot.
    Publish(hwnd);
    // With the constants above this prints "ready 100 80 240 160 160 130 280 190": the area's
    // corners are moved by the window's own 100, 80.
    std::printf("ready 100 80 %d %d %ld %ld %ld %ld\n", kWidth, kHeight, 100 + static_cast<long>(kArea.left),
                80 + static_cast<long>(kArea.top), 100 + static_cast<long>(kArea.right),
                80 + static_cast<long>(kArea.bottom));
    std::fflush(stdout);
    if (!snapshotDir.empty()) {
        // Stops at the first save that fails. The last one must report exactly one visible window,
        // this demo's own, or the exit code is 1.
        const bool saved = ui::SaveWindowPng(hwnd, snapshotDir + "/window.png") &&
                           ui::SaveScreenPng(snapshotDir + "/screen.png") &&
                           ui::SaveVisibleWindowsPng(snapshotDir) == 1;
        DestroyWindow(hwnd);
        return saved ? 0 : 1;
    }
    MSG msg;
    // GetMessageW returns 0 on the quit message, which ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // After Escape the window is already gone; after --exit-after-click it is still there.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return 0;
}
