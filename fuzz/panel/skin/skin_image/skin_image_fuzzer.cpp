// Any bytes as a skin image file: LoadSkinBitmap gives a bitmap or null,
// and the colour-key hit shape of whatever loads stays within the image.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/scratch_folder.h"
#include "panel/skin/skin_image.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kernel::Machine machine;
    static kernel::MachineScope scope(machine);
    static ULONG_PTR token = [] {
        ULONG_PTR started = 0;
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&started, &input, nullptr);
        return started;
    }();
    (void)token;
    // The image is a file of the machine, C:\fuzz.png, as the panel reads its skins.
    static const std::filesystem::path root = [] {
        const std::filesystem::path folder = fuzz::ScratchFolder("skin-image-fuzz");
        std::filesystem::create_directories(folder / "C");
        machine.Get<kernel::FileSystem>().SetRoot(folder);
        return folder;
    }();
    const std::string path = (root / "C" / "fuzz.png").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::unique_ptr<Gdiplus::Bitmap> bitmap(LoadSkinBitmap(u"C:\\fuzz.png"));
    std::remove(path.c_str());
    if (!bitmap) return 0;
    std::unique_ptr<Gdiplus::GraphicsPath> shape(CreatePathFromColorKey(bitmap.get()));
    if (!shape) __builtin_trap();
    Gdiplus::RectF bounds;
    if (shape->GetPointCount() > 0 && shape->GetBounds(&bounds) == Gdiplus::Ok &&
        (bounds.X < 0 || bounds.Y < 0 || bounds.GetRight() > static_cast<float>(bitmap->GetWidth()) ||
         bounds.GetBottom() > static_cast<float>(bitmap->GetHeight())))
        __builtin_trap();
    return 0;
}
