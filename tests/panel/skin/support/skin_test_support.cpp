#include "tests/panel/skin/support/skin_test_support.h"

#include <unistd.h>

#include "panel/skin/skin_exception.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/file_system.h"
#include "platform/ui/clipboard_api.h"
#include "tests/panel/skin/support/test_controls.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/raster_surface.h"

namespace skin_test {

std::u16string ThrownMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (CxSkinControlsException* e) {
        std::u16string text = e->Message();
        e->Delete();
        return text;
    }
    return u"(nothing thrown)";
}

int TakePosted(HWND hwnd, UINT message) {
    MSG msg;
    int count = 0;
    while (PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) ++count;
    return count;
}

std::string TipPictureFault(HWND tip) {
    constexpr std::uint32_t kFrame = 0xFF000000, kBackground = 0xFFFFFFE1;  // black, COLOR_INFOBK
    const std::optional<ui::Snapshot> picture = ui::SnapshotWindow(tip);
    if (!picture.has_value() || picture->width < 4 || picture->height < 4) return "no picture";
    int textPixels = 0;
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const bool edge = x == 0 || y == 0 || x == picture->width - 1 || y == picture->height - 1;
            if (edge && picture->At(x, y) != kFrame)
                return "no frame at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            textPixels += !edge && picture->At(x, y) != kBackground ? 1 : 0;
        }
    if (picture->At(1, 1) != kBackground) return "no background";
    return textPixels < 10 ? "no text" : "";
}

std::u16string ClipboardText() {
    std::u16string text;
    if (!OpenClipboard(nullptr)) return u"(closed)";
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const char16_t*>(GlobalLock(memory));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return text;
}

void FillClient(CDC* dc, CLayerWnd* layer, Gdiplus::ARGB color) {
    CRect client;
    layer->GetClientRect(&client);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
    graphics.FillRectangle(&brush, 0, 0, client.Width(), client.Height());
}

BOOL HostWnd::CreateHost(const RECT& rect) {
    return CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr);
}

SkinTest::SkinTest() : scope_(machine_) {
    Gdiplus::GdiplusStartupInput input;
    EXPECT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr), Gdiplus::Ok);
    std::string pattern = (std::filesystem::temp_directory_path() / "skin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    // The machine's drive C lives in the folder; the images in C:\skin.
    std::filesystem::create_directories(folder_ / "C" / "skin");
    machine_.Get<kernel::FileSystem>().SetRoot(folder_);
}

SkinTest::~SkinTest() {
    Gdiplus::GdiplusShutdown(gdiplusToken_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::u16string SkinTest::PathOf(const std::string& name) const { return u"C:\\skin\\" + base::Utf8ToUtf16(name); }

std::filesystem::path SkinTest::HostFileOf(const std::string& name) const { return folder_ / "C" / "skin" / name; }

std::u16string SkinTest::SavePng(Gdiplus::Bitmap& bitmap, const std::string& name) {
    EXPECT_TRUE(ui::WritePngFile(*bitmap.Pixels(), HostFileOf(name).string()));
    return PathOf(name);
}

std::u16string SkinTest::SolidPng(const std::string& name, int width, int height, Gdiplus::ARGB color) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        graphics.Clear(Gdiplus::Color(color));
    }
    return SavePng(bitmap, name);
}

int PumpMessages() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        ++count;
    }
    return count;
}

int SkinTest::Pump() { return PumpMessages(); }

void RootTest::MakeRoot(int width, int height) {
    ASSERT_TRUE(host_.CreateHost({0, 0, width, height}));
    root_.AttachWindow(&host_);
    root_.BuildSurface(width, height, nullptr, 0, 0);
    root_.SetRect(CRect(0, 0, width, height), FALSE);
}

void RootTest::TearDown() {
    root_.DestroyChildren();
    if (host_.m_hWnd != nullptr) host_.DestroyWindow();
}

ui::Snapshot RootTest::Snapshot() {
    std::optional<ui::Snapshot> snapshot = ui::SnapshotWindow(host_.m_hWnd);
    EXPECT_TRUE(snapshot.has_value());
    return snapshot.value_or(ui::Snapshot{});
}

DialogTest::DialogTest() {
    static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
    ui::RegisterDialogResources(kResources);
}

DialogTest::~DialogTest() { CloseDialog(); }

void DialogTest::TearDown() { CloseDialog(); }

void DialogTest::CloseDialog() {
    if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
    delete std::exchange(dialog_, nullptr);
    Pump();
}

void DialogTest::MakeDialog(int width, int height) {
    dialog_ = new CxSkinDialog(kTemplate, nullptr);
    ASSERT_TRUE(dialog_->CDialog::Create(kTemplate, nullptr));
    dialog_->SetSurfaceSize(width, height);
    static_cast<IxSkinObject*>(dialog_)->Create();
    dialog_->ShowWindow(SW_SHOW);
    Pump();
}

CPoint DialogTest::Origin() {
    CRect window;
    dialog_->GetWindowRect(&window);
    return window.TopLeft();
}

ui::Snapshot DialogTest::Snapshot() {
    std::optional<ui::Snapshot> snapshot = ui::SnapshotWindow(dialog_->m_hWnd);
    EXPECT_TRUE(snapshot.has_value());
    return snapshot.value_or(ui::Snapshot{});
}

}  // namespace skin_test
