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
// The longest composition taken back from a server at once.
constexpr size_t kLongestComposition = 4096;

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

// A style's rank, lowest best: by how its composition shows, then its status.
struct StyleRank {
    XIMStyle bit;
    int rank;
};
constexpr StyleRank kPreeditRanks[] = {
    {XIMPreeditPosition, 0}, {XIMPreeditNothing, 1}, {XIMPreeditNone, 2}, {XIMPreeditCallbacks, 3}, {XIMPreeditArea, 4},
};
constexpr StyleRank kStatusRanks[] = {
    {XIMStatusNothing, 0}, {XIMStatusNone, 1}, {XIMStatusCallbacks, 2}, {XIMStatusArea, 3},
};
constexpr XIMStyle kPreeditMask =
    XIMPreeditArea | XIMPreeditCallbacks | XIMPreeditPosition | XIMPreeditNothing | XIMPreeditNone;
constexpr XIMStyle kStatusMask = XIMStatusArea | XIMStatusCallbacks | XIMStatusNothing | XIMStatusNone;

// -1 for a style that is not one of a single preedit and a single status.
int RankOf(XIMStyle style) {
    int preedit = -1, status = -1;
    for (const StyleRank& row : kPreeditRanks)
        if ((style & kPreeditMask) == row.bit) preedit = row.rank;
    for (const StyleRank& row : kStatusRanks)
        if ((style & kStatusMask) == row.bit) status = row.rank;
    if (preedit < 0 || status < 0) return -1;
    return preedit * 8 + status;
}

// Callbacks of a method that wants the client to draw its composition or
// status: this client shows neither, and types the commits.
int StartNothing(XIC, XPointer, XPointer) { return -1; }  // no limit on the composition's length
void DrawNothing(XIC, XPointer, XPointer) {}

// The composition's fonts where a server draws it: any the X server has.
XFontSet CompositionFonts(::Display* display) {
    char** missing = nullptr;
    int missingCount = 0;
    char* fallback = nullptr;
    XFontSet fonts = XCreateFontSet(display, "-*-*-medium-r-normal--*-*-*-*-*-*-*-*,-*-*-*-*-*-*-*-*-*-*-*-*-*-*,*",
                                    &missing, &missingCount, &fallback);
    if (missing != nullptr) XFreeStringList(missing);
    return fonts;
}

std::vector<XIMStyle> OfferedStyles(XIM method) {
    XIMStyles* styles = nullptr;
    if (XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return {};
    std::vector<XIMStyle> tried = X11StylesToTry(styles->supported_styles, styles->count_styles);
    XFree(styles);
    return tried;
}

}  // namespace

std::vector<XIMStyle> X11StylesToTry(const XIMStyle* offered, int count) {
    std::vector<XIMStyle> styles;
    for (int each = 0; each < count && offered != nullptr; ++each)
        if (RankOf(offered[each]) >= 0 && std::find(styles.begin(), styles.end(), offered[each]) == styles.end())
            styles.push_back(offered[each]);
    std::stable_sort(styles.begin(), styles.end(), [](XIMStyle a, XIMStyle b) { return RankOf(a) < RankOf(b); });
    return styles;
}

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
    // In the method's locale: the fonts' encodings are the locale's.
    XFontSet fonts = fromServer ? CompositionFonts(display) : nullptr;
    return std::unique_ptr<X11InputMethod>(new X11InputMethod(display, method, fromServer, fonts));
}

X11InputMethod::~X11InputMethod() {
    for (auto& [window, each] : contexts_) {
        if (each.context != nullptr) XDestroyIC(each.context);
    }
    XCloseIM(method_);
    if (fonts_ != nullptr) XFreeFontSet(display_, fonts_);
}

XIC X11InputMethod::Create(::Window window) {
    Context made;
    const auto spot = spots_.find(window);
    made.spot = spot != spots_.end() ? spot->second : XPoint{};
    XRectangle area{0, 0, 1, 1};
    XIMCallback start{nullptr, reinterpret_cast<XIMProc>(&StartNothing)};
    XIMCallback draw{nullptr, reinterpret_cast<XIMProc>(&DrawNothing)};
    for (const XIMStyle style : OfferedStyles(method_)) {
        // What each way of showing wants of the client: where the caret is,
        // an area, or callbacks.
        XVaNestedList preedit = nullptr;
        XVaNestedList status = nullptr;
        const XIMStyle shows = style & kPreeditMask;
        if (shows == XIMPreeditPosition)
            preedit = fonts_ != nullptr ? XVaCreateNestedList(0, XNSpotLocation, &made.spot, XNFontSet, fonts_, nullptr)
                                        : XVaCreateNestedList(0, XNSpotLocation, &made.spot, nullptr);
        else if (shows == XIMPreeditArea && fonts_ != nullptr)
            preedit = XVaCreateNestedList(0, XNArea, &area, XNFontSet, fonts_, nullptr);
        else if (shows == XIMPreeditCallbacks)
            preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &draw,
                                          XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &draw, nullptr);
        if ((style & kStatusMask) == XIMStatusArea && fonts_ != nullptr)
            status = XVaCreateNestedList(0, XNArea, &area, XNFontSet, fonts_, nullptr);
        else if ((style & kStatusMask) == XIMStatusCallbacks)
            status = XVaCreateNestedList(0, XNStatusStartCallback, &draw, XNStatusDoneCallback, &draw,
                                         XNStatusDrawCallback, &draw, nullptr);
        // The lists given, the others left out (a null ends the arguments).
        XIC context = nullptr;
        if (preedit != nullptr && status != nullptr)
            context = XCreateIC(method_, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                                XNPreeditAttributes, preedit, XNStatusAttributes, status, nullptr);
        else if (preedit != nullptr)
            context = XCreateIC(method_, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                                XNPreeditAttributes, preedit, nullptr);
        else if (status != nullptr)
            context = XCreateIC(method_, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                                XNStatusAttributes, status, nullptr);
        else
            context = XCreateIC(method_, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window, nullptr);
        if (preedit != nullptr) XFree(preedit);
        if (status != nullptr) XFree(status);
        if (context != nullptr) {
            made.context = context;
            made.style = style;
            break;
        }
    }
    // Kept null too: a method that made none is not asked again per key.
    contexts_[window] = made;
    return made.context;
}

XIC X11InputMethod::FocusOn(::Window window) {
    auto found = contexts_.find(window);
    XIC context = found != contexts_.end() ? found->second.context : Create(window);
    if (focused_ != window) {
        if (XIC before = ContextOf(focused_)) XUnsetICFocus(before);
        if (context != nullptr) XSetICFocus(context);
        focused_ = window;
    }
    return context;
}

XIC X11InputMethod::ContextOf(::Window window) const {
    const auto found = contexts_.find(window);
    return found != contexts_.end() ? found->second.context : nullptr;
}

XIMStyle X11InputMethod::StyleOf(::Window window) const {
    const auto found = contexts_.find(window);
    return found != contexts_.end() ? found->second.style : 0;
}

void X11InputMethod::KeyboardLeft(::Window window) {
    if (focused_ != window) return;
    if (XIC context = ContextOf(window)) XUnsetICFocus(context);
    focused_ = 0;
}

void X11InputMethod::Forget(::Window window) {
    spots_.erase(window);
    auto found = contexts_.find(window);
    if (found == contexts_.end()) return;
    if (found->second.context != nullptr) XDestroyIC(found->second.context);
    contexts_.erase(found);
    if (focused_ == window) focused_ = 0;
}

std::u32string X11InputMethod::Complete(::Window window) {
    std::u32string composed;
    XIC context = ContextOf(window);
    if (context == nullptr) return composed;
    wchar_t* text = XwcResetIC(context);
    if (text == nullptr) return composed;
    // In the method's UTF-8 locale Xlib's wide characters are Unicode's;
    // a server's text is read to its end, and no further than is sane.
    for (size_t at = 0; text[at] != 0 && at < kLongestComposition; ++at)
        composed += static_cast<char32_t>(text[at]);
    XFree(text);
    return composed;
}

void X11InputMethod::PlaceSpot(::Window window, XPoint spot) {
    spots_[window] = spot;
    auto found = contexts_.find(window);
    if (found == contexts_.end() || found->second.context == nullptr ||
        (found->second.style & kPreeditMask) != XIMPreeditPosition)
        return;
    if (found->second.spot.x == spot.x && found->second.spot.y == spot.y) return;
    found->second.spot = spot;
    XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(found->second.context, XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
}

}  // namespace ui
