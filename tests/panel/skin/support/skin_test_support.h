#pragma once
// A headless machine on virtual time with GDI+ started, skin images made by
// the test in the machine's C:\skin (its drive C is a fresh host folder),
// and a plain layered window to hang a root layer on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "panel/skin/layer_dialog.h"
#include "panel/skin/skin_dialog.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_win.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/layered_snapshot.h"

namespace skin_test {

// The message of the CxSkinControlsException the call throws (the exception
// is deleted), or "(nothing thrown)".
std::u16string ThrownMessage(const std::function<void()>& call);
// Handles everything queued for this thread as the framework's loop does
// (WM_QUIT ends it); returns how many messages.
int PumpMessages();
// Takes every queued message of this id for the window; returns how many.
int TakePosted(HWND hwnd, UINT message);
// The clipboard's Unicode text ("" without one, "(closed)" when it cannot be opened).
std::u16string ClipboardText();
// What a tip window's picture lacks of a black frame around the system
// tooltip colour with text inside ("no picture", "no frame at (x, y)",
// "no background", "no text"); empty when it holds them all.
std::string TipPictureFault(HWND tip);

// A top-level popup window that does nothing of its own.
class HostWnd : public CWnd {
public:
    BOOL CreateHost(const RECT& rect);
};

class SkinTest : public ::testing::Test {
protected:
    SkinTest();
    ~SkinTest() override;

    // A width x height PNG of one straight-ARGB colour; returns its path.
    std::u16string SolidPng(const std::string& name, int width, int height, Gdiplus::ARGB color);
    // A PNG whose pixel (x, y) is pixel(x, y).
    template <typename Pixel>
    std::u16string PatternPng(const std::string& name, int width, int height, Pixel pixel) {
        Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(pixel(x, y)));
        return SavePng(bitmap, name);
    }
    std::u16string SavePng(Gdiplus::Bitmap& bitmap, const std::string& name);
    // The machine's path of an image the test made: C:\skin\<name>.
    std::u16string PathOf(const std::string& name) const;
    // Where that image lies on the host.
    std::filesystem::path HostFileOf(const std::string& name) const;
    // Handles everything queued for this thread; returns how many messages.
    int Pump();
    kernel::Clock& Clock() { return machine_.Get<kernel::Clock>(); }

    kernel::Machine machine_;
    kernel::MachineScope scope_;
    ULONG_PTR gdiplusToken_ = 0;
    std::filesystem::path folder_;
};

// A root layer on a host window, with a grey surface of the given size.
class RootTest : public SkinTest {
protected:
    void MakeRoot(int width, int height);
    void TearDown() override;
    ui::Snapshot Snapshot();
    // Premultiplied pixel (0xAARRGGBB) of the published picture.
    std::uint32_t PixelAt(int x, int y) { return Snapshot().At(x, y); }

    HostWnd host_;
    CLayerDialog root_;
};

// A skinned dialog window of the given size, made modeless from a template
// registered on the machine, with its surface built and shown.
class DialogTest : public SkinTest {
protected:
    static constexpr UINT kTemplate = 301;
    DialogTest();
    ~DialogTest() override;
    // Closes the dialog before the fixture's own members go: its controls
    // may still report to them on the way out.
    void TearDown() override;
    void CloseDialog();
    // Makes dialog_ (once), with surface width x height, movable or not.
    void MakeDialog(int width, int height);
    // The dialog's top-left on screen.
    CPoint Origin();
    CPoint ScreenPoint(CPoint client) { return Origin() + client; }
    ui::Snapshot Snapshot();

    CxSkinDialog* dialog_ = nullptr;
};

}  // namespace skin_test
