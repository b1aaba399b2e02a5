#pragma once
// What the skin toolkit's input fuzzers share: one machine for the process
// (as a panel has one desktop) with GDI+, the toolkit's dialog template, an
// input driver and a folder for generated images; a skinned dialog made and
// shown; controls placed on it; the message pump of the panel's loop.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "panel/skin/skin_dialog.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/window_api.h"
#include "tools/skindemo/place_control.h"

// fontconfig loses a few hundred bytes of its own on its first font match
// (fixed, not per input): the leak checker is told, for that library only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace skin_fuzz {

constexpr UINT kTemplate = 301;

struct Desktop {
    Desktop() : scope(machine) {
        Gdiplus::GdiplusStartupInput startup;
        Gdiplus::GdiplusStartup(&token, &startup, nullptr);
        static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
        ui::RegisterDialogResources(kResources);
        folder = std::filesystem::temp_directory_path() / ("skin-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    // A one-colour PNG in the folder, made at its first use.
    std::u16string Image(const char* name, int width, int height, Gdiplus::ARGB color) {
        const std::string path = (folder / name).string();
        if (!std::filesystem::exists(path)) {
            Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
            {
                Gdiplus::Graphics graphics(&bitmap);
                graphics.Clear(Gdiplus::Color(color));
            }
            ui::WritePngFile(*bitmap.Pixels(), path);
        }
        return base::Utf8ToUtf16(path);
    }

    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    ui::InputDriver input{machine};
    std::filesystem::path folder;
};

inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Shown; the caller deletes it after DestroyWindow.
inline CxSkinDialog* MakeDialog(int width, int height) {
    auto* dialog = new CxSkinDialog(kTemplate, nullptr);
    dialog->CDialog::Create(kTemplate, nullptr);
    dialog->SetSurfaceSize(width, height);
    static_cast<IxSkinObject*>(dialog)->Create();
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

inline void CloseDialog(CxSkinDialog* dialog) {
    dialog->DestroyWindow();
    delete dialog;
    Pump();
}

// Configured before: placed on the owner and created.
using skindemo::PlaceControl;

}  // namespace skin_fuzz
