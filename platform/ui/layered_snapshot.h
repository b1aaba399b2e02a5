#pragma once
// Reading what windows show, for tests, presenters and snapshot tools.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window_types.h"

namespace ui {

// Premultiplied BGRA pixels (0xAARRGGBB words), top row first.
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A copy of the window's picture (its last published image); none when it
// has none.
std::optional<Snapshot> SnapshotWindow(HWND hwnd);
// A copy of the composed screen.
std::optional<Snapshot> SnapshotScreen();
// The composed screen's pixels inside `area` (what shows there, windows over
// it included), cut to the screen; none when nothing of it is on the screen.
std::optional<Snapshot> SnapshotScreenArea(const RECT& area);
// The picture's version: it changes whenever the picture does (0: none yet).
uint64_t WindowImageVersion(HWND hwnd);

bool SaveWindowPng(HWND hwnd, const std::string& path);
bool SaveScreenPng(const std::string& path);
bool SaveScreenAreaPng(const RECT& area, const std::string& path);
// Saves every visible top-level window that has a picture as
// "<folder>/window-<handle in hex>.png"; returns how many were saved.
int SaveVisibleWindowsPng(const std::string& folder);

}  // namespace ui
