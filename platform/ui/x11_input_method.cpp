#include "platform/ui/x11_input_method.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace ui {

namespace {

// A server's name is an atom's tail: longer ones are not taken.
constexpr size_t kLongestServerName = 200;
// Servers listed on the root window, read at most.
constexpr long kMostServers = 256;

// The locales Xlib's method is opened under, first the user's own: a
// UTF-8 one, whose compose table holds the dead keys and whose text is
// all of Unicode.
constexpr const char* kLocales[] = {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"};

bool InUtf8Locale() {
    const std::string_view codeset = nl_langinfo(CODESET);
    return codeset == "UTF-8" || codeset == "utf8";
}

// Puts the program's character locale back as it was, however the
// opening went.
class CharacterLocale {
public:
    CharacterLocale() {
        const char* current = setlocale(LC_CTYPE, nullptr);
        saved_ = current != nullptr ? current : "C";
    }
    ~CharacterLocale() { setlocale(LC_CTYPE, saved_.c_str()); }
    CharacterLocale(const CharacterLocale&) = delete;
    CharacterLocale& operator=(const CharacterLocale&) = delete;

    // Switches to the first locale Xlib serves in UTF-8; false for none.
    bool SwitchToUtf8() {
        for (const char* locale : kLocales) {
            if (setlocale(LC_CTYPE, locale) != nullptr && InUtf8Locale() && XSupportsLocale()) return true;
        }
        return false;
    }

private:
    std::string saved_;
};

// Our styles, best first: the method shows nothing of its own in our
// windows (a server may show its composition in a window of its own).
constexpr XIMStyle kStyles[] = {
    XIMPreeditNothing | XIMStatusNothing, XIMPreeditNothing | XIMStatusNone,
    XIMPreeditNone | XIMStatusNothing,    XIMPreeditNone | XIMStatusNone,
};

XIMStyle StyleOf(XIM method) {
    XIMStyles* styles = nullptr;
    if (XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return 0;
    XIMStyle chosen = 0;
    for (const XIMStyle wanted : kStyles) {
        for (unsigned short each = 0; each < styles->count_styles && chosen == 0; ++each)
            if (styles->supported_styles[each] == wanted) chosen = wanted;
    }
    XFree(styles);
    return chosen;
}

}  // namespace

bool X11InputMethodServerRuns(::Display* display, const char* modifiers) {
    if (modifiers == nullptr) return false;
    const std::string_view all(modifiers, strnlen(modifiers, kLongestServerName + 8));
    const size_t at = all.find("@im=");
    if (at == std::string_view::npos) return false;
    std::string_view name = all.substr(at + 4);
    name = name.substr(0, name.find('@'));
    if (name.empty() || name.size() > kLongestServerName || name == "none" || name == "local") return false;
    const Atom server = XInternAtom(display, ("@server=" + std::string(name)).c_str(), True);
    const Atom servers = XInternAtom(display, "XIM_SERVERS", True);
    if (server == 0 || servers == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), servers, 0, kMostServers, False, XA_ATOM, &type,
                           &format, &count, &left, &data) != Success)
        return false;
    bool listed = false;
    // Another client's property: only a list of atoms is read.
    if (data != nullptr && type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        listed = std::find(atoms, atoms + count, server) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return listed && XGetSelectionOwner(display, server) != 0;
}

std::unique_ptr<X11InputMethod> X11InputMethod::Open(::Display* display) {
    CharacterLocale locale;
    if (!locale.SwitchToUtf8()) {
        fprintf(stderr, "X keyboard: no UTF-8 locale for X's input method; keys type no composed characters\n");
        return nullptr;
    }
    // The modifiers (XMODIFIERS) belong to the locale Xlib opens the method in.
    XSetLocaleModifiers("");
    XIM method = XOpenIM(display, nullptr, nullptr, nullptr);
    if (method == nullptr) {
        // The server named is not there: the locale's own compose table.
        XSetLocaleModifiers("@im=none");
        method = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    if (method == nullptr) {
        fprintf(stderr, "X keyboard: X opened no input method; keys type no composed characters\n");
        return nullptr;
    }
    const bool fromServer = X11InputMethodServerRuns(display, getenv("XMODIFIERS"));
    return std::unique_ptr<X11InputMethod>(new X11InputMethod(method, fromServer));
}

X11InputMethod::~X11InputMethod() {
    for (auto& [window, context] : contexts_) {
        if (context != nullptr) XDestroyIC(context);
    }
    XCloseIM(method_);
}

XIC X11InputMethod::FocusOn(::Window window) {
    auto found = contexts_.find(window);
    if (found == contexts_.end()) {
        if (style_ == 0) style_ = StyleOf(method_);
        XIC context = style_ == 0 ? nullptr
                                  : XCreateIC(method_, XNInputStyle, style_, XNClientWindow, window, XNFocusWindow,
                                              window, nullptr);
        // Kept null too: a method that made none is not asked again per key.
        found = contexts_.emplace(window, context).first;
    }
    XIC context = found->second;
    if (focused_ != window) {
        auto before = contexts_.find(focused_);
        if (before != contexts_.end() && before->second != nullptr) XUnsetICFocus(before->second);
        if (context != nullptr) XSetICFocus(context);
        focused_ = window;
    }
    return context;
}

void X11InputMethod::Forget(::Window window) {
    auto found = contexts_.find(window);
    if (found == contexts_.end()) return;
    if (found->second != nullptr) XDestroyIC(found->second);
    contexts_.erase(found);
    if (focused_ == window) focused_ = 0;
}

}  // namespace ui
