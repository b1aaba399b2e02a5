// Any bytes as an icon file, which a skin can replace: loading it ends with
// a handle or with ERROR_INVALID_DATA, never a crash or a read past the
// file. A loaded icon is 1 to 256 pixels a side, its picture (when its first
// image is PNG) holds exactly that many pixels and draws, and destroying it
// leaves no icon behind. No clock is involved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/scratch_folder.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/icon_api.h"
#include "platform/ui/sync_errors.h"
#include "platform/ui/wingdi.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr const char16_t* kIconPath = u"C:\\Skin\\Main\\SystemTray.ico";

struct IconMachine {
    IconMachine() {
        root = fuzz::ScratchFolder("orv_fuzz_icon_file");
        std::filesystem::create_directories(root / "C" / "Skin" / "Main");
        machine.Get<kernel::FileSystem>().SetRoot(root);
    }
    kernel::Machine machine;
    std::filesystem::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IconMachine* host = new IconMachine();
    kernel::MachineScope scope(host->machine);
    std::ofstream(host->root / "C" / "Skin" / "Main" / "SystemTray.ico", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    SetLastError(0);
    const HICON icon = static_cast<HICON>(LoadImageW(nullptr, kIconPath, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ui::IconTable& icons = ui::MachineIcons(host->machine);
    if (icon == nullptr) {
        Check(GetLastError() == ERROR_INVALID_DATA && icons.LiveFileIcons() == 0);
        return 0;
    }
    ui::LoadedIcon loaded{};
    Check(icons.Find(icon, loaded));
    Check(loaded.width >= 1 && loaded.width <= 256 && loaded.height >= 1 && loaded.height <= 256);
    Check(loaded.pixels == nullptr ||
          loaded.pixels->size() == static_cast<size_t>(loaded.width) * static_cast<size_t>(loaded.height));
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 256, 256);
    HGDIOBJ old = SelectObject(dc, bitmap);
    Check(DrawIcon(dc, 0, 0, icon) == TRUE);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    Check(DestroyIcon(icon) == TRUE && icons.LiveFileIcons() == 0);
    return 0;
}
