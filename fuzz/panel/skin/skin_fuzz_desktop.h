#pragma once
// What the skin toolkit's input fuzzers share: one machine for the process
// (as a panel has one desktop) with GDI+, the toolkit's dialog template, an
// input driver and the machine's C:\skin for generated images; controls
// placed on a skinned dialog (skin_fuzz_dialog.h); the input read as a
// script of bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/panel/skin/skin_fuzz_dialog.h"
#include "fuzz/scratch_folder.h"
#include "panel/skin/skin_dialog.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/file_system.h"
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

// The fuzzer's bytes in order; past the end every byte is 0.
class ByteScript {
public:
    ByteScript(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Desktop {
    Desktop() : scope(machine) {
        Gdiplus::GdiplusStartupInput startup;
        Gdiplus::GdiplusStartup(&token, &startup, nullptr);
        static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
        ui::RegisterDialogResources(kResources);
        // Skin images are the machine's files: its drive C is a folder here.
        root = fuzz::ScratchFolder("skin-fuzz");
        std::filesystem::create_directories(root / "C" / "skin");
        machine.Get<kernel::FileSystem>().SetRoot(root);
    }
    ~Desktop() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A one-colour PNG in C:\skin, made at its first use; its Windows path.
    std::u16string Image(const char* name, int width, int height, Gdiplus::ARGB color) {
        const std::filesystem::path file = root / "C" / "skin" / name;
        if (!std::filesystem::exists(file)) {
            Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
            {
                Gdiplus::Graphics graphics(&bitmap);
                graphics.Clear(Gdiplus::Color(color));
            }
            ui::WritePngFile(*bitmap.Pixels(), file.string());
        }
        return u"C:\\skin\\" + base::Utf8ToUtf16(name);
    }

    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    ui::InputDriver input{machine};
    std::filesystem::path root;
};

// Configured before: placed on the owner and created.
using skindemo::PlaceControl;

}  // namespace skin_fuzz
