// Any bytes as a skin image file: LoadSkinBitmap gives a bitmap or null,
// and the colour-key hit shape of whatever loads stays within the image.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "panel/skin/skin_image.h"
#include "platform/base/text_conversion.h"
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
    const std::string path = "/tmp/skin-image-fuzz-" + std::to_string(getpid()) + ".png";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::unique_ptr<Gdiplus::Bitmap> bitmap(LoadSkinBitmap(base::Utf8ToUtf16(path).c_str()));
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
