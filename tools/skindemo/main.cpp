// orv_skindemo: the skin toolkit's whole road in one window. It builds a
// rounded, image-skinned dialog in code from the demo skin's images (made
// at build time by orv_skin_images) and prints every report its controls
// make ("ValueChanged volume 35 0", "Click ok", ...). Options:
//   --x11                  show it on $DISPLAY (else headless)
//   --skin DIR             the images (default: the build's demo skin); they
//                          are copied into the machine's C:\skin, which
//                          lives in a temporary folder for the run
//   --snapshot FILE        save the window's picture as PNG and end
//   --exit-after-release   end after the slider's first final report
// It prints "ready LEFT TOP WIDTH HEIGHT" and "thumb X Y" (screen
// coordinates) once the window is shown.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "panel/shell/base_handler.h"
#include "panel/skin/skin_exception.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/presenter.h"
#include "tools/skindemo/demo_dialog.h"
#include "tools/skindemo/demo_skin_folder.h"

namespace {

bool gExitAfterRelease = false;

std::string Narrow(LPCWSTR text) { return text != nullptr ? base::Utf16ToUtf8(text) : std::string(); }

// Prints what the controls report, one line each.
class PrintingHandler : public CBaseHandler {
public:
    PrintingHandler() { name_ = u"SkinDemoHandler"; }
    BOOL Click(LPCWSTR name) override { return Print("Click", name); }
    BOOL RightClick(LPCWSTR name) override { return Print("RightClick", name); }
    BOOL DoubleClick(LPCWSTR name) override { return Print("DoubleClick", name); }
    BOOL MouseEnter(LPCWSTR name) override { return Print("MouseEnter", name); }
    void PanelScrolled(BOOL vertical, int position) override {
        std::printf("PanelScrolled %d %d\n", vertical, position);
        std::fflush(stdout);
    }
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override {
        std::printf("ValueChanged %s %g %d\n", Narrow(name).c_str(), static_cast<double>(value), isFinal);
        std::fflush(stdout);
        if (isFinal && gExitAfterRelease) PostQuitMessage(0);
        return TRUE;
    }

private:
    BOOL Print(const char* what, LPCWSTR name) {
        std::printf("%s %s\n", what, Narrow(name).c_str());
        std::fflush(stdout);
        return TRUE;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool x11 = false;
    std::string skin = ORV_DEMO_SKIN_DIR;
    std::string snapshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--x11") == 0) x11 = true;
        else if (std::strcmp(argv[i], "--exit-after-release") == 0) gExitAfterRelease = true;
        else if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) skin = argv[++i];
        else if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc) snapshot = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--x11] [--skin DIR] [--snapshot FILE] [--exit-after-release]\n", argv[0]);
            return 2;
        }
    }
    kernel::Machine machine;
    machine.Get<kernel::Clock>().UseRealTime();
    kernel::MachineScope scope(machine);
    const ui::PresenterKind presenter =
        ui::StartPresenter(machine, x11 ? ui::PresenterKind::X11 : ui::PresenterKind::Headless);
    if (x11 && presenter != ui::PresenterKind::X11) std::fprintf(stderr, "no X display: running headless\n");
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);

    std::string rootPattern = (std::filesystem::temp_directory_path() / "orv-skindemo-XXXXXX").string();
    if (mkdtemp(rootPattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make the machine's folder\n");
        return 1;
    }
    const std::filesystem::path root = rootPattern;
    machine.Get<kernel::FileSystem>().SetRoot(root);
    const std::u16string skinFolder = skindemo::InstallDemoSkin(root, skin);
    const auto removeRoot = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    };

    skindemo::DemoDialog demo;
    try {
        demo = skindemo::BuildDemoDialog(skinFolder, new PrintingHandler);
    } catch (CxSkinControlsException* e) {
        std::fprintf(stderr, "cannot build the demo: %s\n", Narrow(e->Message().c_str()).c_str());
        e->Delete();
        removeRoot();
        return 1;
    }
    RECT window{};
    demo.dialog->GetWindowRect(&window);
    const POINT thumb = skindemo::VolumeThumbOnScreen(demo);
    std::printf("ready %ld %ld %ld %ld\n", static_cast<long>(window.left), static_cast<long>(window.top),
                static_cast<long>(window.right - window.left), static_cast<long>(window.bottom - window.top));
    std::printf("thumb %ld %ld\n", static_cast<long>(thumb.x), static_cast<long>(thumb.y));
    std::fflush(stdout);

    int result = 0;
    if (!snapshot.empty()) {
        result = ui::SaveWindowPng(demo.dialog->m_hWnd, snapshot) ? 0 : 1;
    } else {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            if (AfxPreTranslateMessage(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (demo.dialog->m_hWnd != nullptr) demo.dialog->DestroyWindow();
    delete demo.dialog;
    Gdiplus::GdiplusShutdown(token);
    removeRoot();
    return result;
}
