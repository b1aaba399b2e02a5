#include "platform/ui/x11_window_names.h"

#include <X11/Xutil.h>

#include "platform/base/text_conversion.h"
#include "platform/ui/process.h"

namespace ui {

namespace {

// WM_NAME holds Latin-1: what it cannot hold shows as '?'.
std::string Latin1TitleOf(const std::u16string& text) {
    std::string latin1;
    for (char16_t unit : text) latin1 += unit < 0x100 ? static_cast<char>(unit) : '?';
    return latin1;
}

}  // namespace

std::string X11ProgramClass(kernel::Machine& machine) {
    std::u16string image = DefaultProcess(machine).ImagePath();
    const size_t slash = image.find_last_of(u"\\/");
    if (slash != std::u16string::npos) image.erase(0, slash + 1);
    if (image.size() > 4 && image.compare(image.size() - 4, 4, u".exe") == 0) image.resize(image.size() - 4);
    return base::Utf16ToUtf8(image);
}

void NameX11Window(::Display* display, ::Window xwindow, const std::u16string& title, const std::string& programClass) {
    const std::string utf8 = base::Utf16ToUtf8(title);
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    XStoreName(display, xwindow, Latin1TitleOf(title).c_str());
    std::string program = programClass;
    XClassHint hint{program.data(), program.data()};
    XSetClassHint(display, xwindow, &hint);
}

}  // namespace ui
