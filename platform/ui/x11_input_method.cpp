#include "platform/ui/x11_input_method.h"


#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ui/x11_connections.h"
#include "platform/ui/x11_queue.h"

namespace ui {

namespace {

// A server's name is an atom's tail: longer ones are not taken.
constexpr size_t kLongestServerName = 200;
// XMODIFIERS is read this far at most.
constexpr size_t kLongestModifiers = 1024;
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

// The server's name XMODIFIERS gives ("@im=NAME"); empty for none, or
// for Xlib's own method.
std::string_view ServerName(const char* modifiers) {
    if (modifiers == nullptr) return {};
    const std::string_view all(modifiers, strnlen(modifiers, kLongestServerName + 8));
    const size_t at = all.find("@im=");
    if (at == std::string_view::npos) return {};
    std::string_view name = all.substr(at + 4);
    name = name.substr(0, name.find('@'));
    if (name.size() > kLongestServerName || name == "none" || name == "local") return {};
    return name;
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
    const std::string_view name = ServerName(modifiers);
    if (name.empty()) return false;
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

// The watch's thread looks this often while a call waits (while the
// program runs; at its end, at once and then this often).
constexpr std::chrono::milliseconds kWatchStep{100};
constexpr std::chrono::milliseconds kHurriedStep{20};
// At the end a server that answers at all answers within this.
constexpr std::chrono::milliseconds kHurriedPatience{200};
// More than the waits of any one call of the method's (a close waits for
// two answers, an opening for a few).
constexpr int kEndsOfABrokenCall = 16;

namespace {

// A message that ends a wait for the method's server, of format 32.
struct EndMessage {
    Atom type;
    long data[2];
};

// A protocol message whose data lies in a property that is not there:
// Xlib's wait takes it, finds nothing to read and fails the call. Then, for
// a wait for the server's first answer (as the method opens), a reply that
// names the waiting connection's own window as the server's: what the
// method says next goes there, and its wait for the answer ends as above.
std::array<EndMessage, 2> EndMessages(const X11MethodWatch::Wake& wake) {
    return {{{wake.protocol, {1, static_cast<long>(wake.nothing)}},
             {wake.connect, {static_cast<long>(wake.window), 0}}}};
}

// The connection broke, perhaps inside a call that waits, or will, for the
// server's answer, where Xlib's wait for an event would loop for ever: it takes any
// message of the method's protocol, whatever its window, so ends are put
// in the connection's queue, enough for every wait of the call.
void EndWaitsOnTheBrokenConnection(::Display* display, void* data) {
    const auto& wake = *static_cast<const X11MethodWatch::Wake*>(data);
    std::array<XClientMessageEvent, 2 * kEndsOfABrokenCall> ends{};
    for (size_t each = 0; each < ends.size(); ++each) {
        const EndMessage message = EndMessages(wake)[each % 2];
        ends[each].type = ClientMessage;
        ends[each].format = 32;
        ends[each].window = wake.window;
        ends[each].message_type = message.type;
        ends[each].data.l[0] = message.data[0];
        ends[each].data.l[1] = message.data[1];
    }
    QueueBehind(display, ends.data(), static_cast<int>(ends.size()));
}

}  // namespace

X11MethodWatch::X11MethodWatch() = default;

X11MethodWatch::~X11MethodWatch() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (own_ != nullptr) xcb_disconnect(own_);
}

void X11MethodWatch::Hurry() {
    {
        std::lock_guard guard(lock_);
        hurried_ = true;
    }
    changed_.notify_all();
}

X11MethodWatch::Call::Call(X11MethodWatch* watch, const X11MethodWatch::Wake& wake) : watch_(watch) {
    if (watch_ == nullptr || wake.window == 0) {
        watch_ = nullptr;
        return;
    }
    // Started with the first call: a program whose method has no server
    // has no thread for it.
    if (!watch_->thread_.joinable()) watch_->thread_ = std::thread([watch = watch_] { watch->Run(); });
    {
        std::lock_guard guard(watch_->lock_);
        watch_->wake_ = wake;
        watch_->waiting_ = true;
        watch_->since_ = std::chrono::steady_clock::now();
    }
    watch_->changed_.notify_all();
}

X11MethodWatch::Call::~Call() {
    if (watch_ == nullptr) return;
    // Under the lock: no message is sent for a call that is over.
    std::lock_guard guard(watch_->lock_);
    watch_->waiting_ = false;
}

void X11MethodWatch::Run() {
    std::unique_lock held(lock_);
    while (!stopping_) {
        if (!waiting_) {
            changed_.wait(held);
            continue;
        }
        const auto patience = hurried_ ? kHurriedPatience : kPatience;
        if (std::chrono::steady_clock::now() - since_ >= patience) {
            SendEnd();
            // A call that goes on waiting (its next read) is ended again.
            since_ = std::chrono::steady_clock::now();
        }
        changed_.wait_for(held, hurried_ ? kHurriedStep : kWatchStep);
    }
}

void X11MethodWatch::SendEnd() {
    // Through a connection of the watch's own: Xlib holds the waiting
    // connection's lock while it waits. A plain XCB one, whose loss only
    // ends what it sends (Xlib's would end the process by default).
    if (own_ == nullptr) own_ = xcb_connect(wake_.server.c_str(), nullptr);
    if (xcb_connection_has_error(own_) != 0) return;
    for (const EndMessage& message : EndMessages(wake_)) {
        xcb_client_message_event_t end{};
        end.response_type = XCB_CLIENT_MESSAGE;
        end.format = 32;
        end.window = static_cast<xcb_window_t>(wake_.window);
        end.type = static_cast<xcb_atom_t>(message.type);
        end.data.data32[0] = static_cast<uint32_t>(message.data[0]);
        end.data.data32[1] = static_cast<uint32_t>(message.data[1]);
        xcb_send_event(own_, 0, end.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&end));
    }
    xcb_flush(own_);
    ended_ = true;
}

X11InputMethod::X11InputMethod(::Display* display, std::shared_ptr<X11MethodWatch> watch)
    : display_(display), watch_(std::move(watch)) {}

std::unique_ptr<X11InputMethod> X11InputMethod::Open(::Display* display, std::shared_ptr<X11MethodWatch> watch) {
    CharacterLocale locale;
    if (!locale.SwitchToUtf8()) {
        fprintf(stderr, "X keyboard: no UTF-8 locale for X's input method; keys type no composed characters\n");
        return nullptr;
    }
    std::unique_ptr<X11InputMethod> method(new X11InputMethod(display, std::move(watch)));
    // The session's choice as the program started: the method it names is
    // the one looked for for the program's life.
    const char* modifiers = getenv("XMODIFIERS");
    method->modifiers_ = modifiers != nullptr ? std::string(modifiers, strnlen(modifiers, kLongestModifiers)) : "";
    if (method->watch_ != nullptr) {
        XSetWindowAttributes attributes{};
        method->wake_ = {display, DisplayString(display),
                         XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                       CopyFromParent, 0, &attributes),
                         XInternAtom(display, "_XIM_PROTOCOL", False), XInternAtom(display, "_XIM_CALL_ENDED", False),
                         XInternAtom(display, "_XIM_XCONNECT", False)};
        // The watch's messages cannot reach a wait on a connection that
        // broke: the break itself puts them in the connection's queue.
        // Outside the method's calls nothing reads that queue any more.
        SetBreakHook(display, &EndWaitsOnTheBrokenConnection, &method->wake_);
    }
    if (!method->OpenEither()) {
        fprintf(stderr, "X keyboard: X opened no input method; keys type no composed characters\n");
        return nullptr;
    }
    // A server named but not there yet (the program started first) is
    // taken up as it comes.
    method->serverNamed_ = !ServerName(method->modifiers_.c_str()).empty();
    method->Settle();
    return method;
}

bool X11InputMethod::OpenEither() { return OpenServer() || OpenLocal(); }

bool X11InputMethod::OpenServer() {
    // The modifiers belong to the locale Xlib opens the method in; the
    // program's come before the user's (XMODIFIERS as it is now).
    XSetLocaleModifiers(modifiers_.c_str());
    {
        X11MethodWatch::Call call(watch_.get(), wake_);
        method_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    }
    if (watch_ != nullptr && watch_->TakeEnded()) {
        // It did not answer as it opened: not used.
        if (method_ != nullptr) givenUp_.push_back(method_);
        method_ = nullptr;
    }
    if (method_ == nullptr) return false;
    fromServer_ = X11InputMethodServerRuns(display_, modifiers_.c_str());
    // In the method's locale: the fonts' encodings are the locale's.
    if (fromServer_ && fonts_ == nullptr) fonts_ = CompositionFonts(display_);
    if (fromServer_) {
        // Its going frees the method and its contexts inside Xlib.
        XIMCallback gone{reinterpret_cast<XPointer>(this), &X11InputMethod::ServerGone};
        XSetIMValues(method_, XNDestroyCallback, &gone, nullptr);
    }
    return true;
}

bool X11InputMethod::OpenLocal() {
    // The server named is not there: the locale's own compose table.
    // Xlib keeps the callback of a server's coming with the locale's
    // modifiers of the time, so they change only while none is kept.
    StopAwaitingServer();
    XSetLocaleModifiers("@im=none");
    method_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    XSetLocaleModifiers(modifiers_.c_str());
    fromServer_ = false;
    return method_ != nullptr;
}

void X11InputMethod::AwaitServer() {
    if (awaiting_ || !serverNamed_) return;
    // A server given up still holds its name: asking it whether it is
    // there would wait on it. Awaited once it has gone.
    if (!givenUp_.empty()) return;
    awaiting_ = XRegisterIMInstantiateCallback(display_, nullptr, nullptr, nullptr, &X11InputMethod::ServerCame,
                                               reinterpret_cast<XPointer>(this)) != False;
    awaitRefused_ = !awaiting_;
}

void X11InputMethod::StopAwaitingServer() {
    if (!awaiting_) return;
    XUnregisterIMInstantiateCallback(display_, nullptr, nullptr, nullptr, &X11InputMethod::ServerCame,
                                     reinterpret_cast<XPointer>(this));
    awaiting_ = false;
}

void X11InputMethod::ServerGone(XIM method, XPointer self, XPointer) {
    // Inside Xlib, which frees the method and its contexts on return:
    // nothing of them is touched here, or after.
    auto* me = reinterpret_cast<X11InputMethod*>(self);
    if (method == me->method_) {
        me->serverWent_ = true;
        return;
    }
    std::erase(me->givenUp_, method);
    me->givenUpContexts_.erase(method);
}

void X11InputMethod::ServerCame(::Display*, XPointer self, XPointer) {
    reinterpret_cast<X11InputMethod*>(self)->serverCame_ = true;
}

bool X11InputMethod::Unsettled() const {
    const bool awaitable = !fromServer_ && !awaiting_ && !awaitRefused_ && serverNamed_ && givenUp_.empty();
    return serverWent_ || (serverCame_ && !fromServer_) || (method_ == nullptr && !noLocal_) || awaitable;
}

void X11InputMethod::Settle() {
    if (Abandoned()) return;
    // A wait ended while no server was in use (Xlib's asking a coming one
    // whether it answers) gives up nothing: the next change asks again.
    const bool stuck = watch_ != nullptr && watch_->TakeEnded() && fromServer_ && method_ != nullptr;
    if (!stuck && !Unsettled()) return;
    CharacterLocale locale;
    if (!locale.SwitchToUtf8()) return;
    if (stuck) {
        GiveUp();
        fprintf(stderr, "X keyboard: the input method's server does not answer; keys go on without it\n");
    }
    // Rounds: a step may bring the next (a server that came as the wait
    // for one began, one that went as it was opened).
    for (int round = 0; round < 4 && Unsettled(); ++round) {
        if (serverWent_) {
            serverWent_ = false;
            Drop(true);
            fprintf(stderr, "X keyboard: the input method's server went away; keys go on without it\n");
        }
        if (serverCame_ && !fromServer_) {
            serverCame_ = false;
            StopAwaitingServer();
            Drop(false);
            if (OpenServer()) fprintf(stderr, "X keyboard: the input method's server is there; keys go through it\n");
        }
        if (method_ == nullptr && !noLocal_) noLocal_ = !OpenLocal();
        if (!fromServer_) AwaitServer();
    }
}

void X11InputMethod::Drop(bool freed) {
    if (Abandoned()) return;
    if (!freed && method_ != nullptr) {
        // A server that does not answer as the contexts go is given up, not
        // closed: Xlib's close that a server leaves half done keeps its
        // filter on the freed method and frees not its link to the server.
        bool answered = true;
        for (auto& [window, context] : contexts_) {
            if (context == nullptr || !answered) continue;
            {
                X11MethodWatch::Call call(fromServer_ ? watch_.get() : nullptr, wake_);
                XDestroyIC(context);
            }
            answered = watch_ == nullptr || !watch_->TakeEnded();
            // The connection broke meanwhile.
            if (Abandoned()) return;
        }
        if (answered) {
            X11MethodWatch::Call call(fromServer_ ? watch_.get() : nullptr, wake_);
            XCloseIM(method_);
        } else {
            givenUp_.push_back(method_);
        }
    }
    ForgetAll();
}

void X11InputMethod::ForgetAll() {
    contexts_.clear();
    focused_ = 0;
    styles_.clear();
    spotsSent_.clear();
    method_ = nullptr;
    fromServer_ = false;
}

bool X11InputMethod::Abandoned() {
    // Xlib refuses every request on a broken connection, but a call that
    // waits for the server's answer loops for ever on an event queue that
    // nothing fills any more. The handles stay Xlib's (it lists them).
    if (!ConnectionBroke(display_)) return false;
    ForgetAll();
    givenUp_.clear();
    givenUpContexts_.clear();
    awaiting_ = false;
    serverNamed_ = false;
    serverCame_ = false;
    serverWent_ = false;
    noLocal_ = true;
    return true;
}

void X11InputMethod::GiveUp() {
    givenUp_.push_back(method_);
    givenUpContexts_[method_] = contexts_;
    ForgetAll();
    // The watch's messages that came after the wait they were meant for
    // ended are taken out of the queue, not left for the next wait.
    XSync(display_, False);
    XEvent stale;
    while (XCheckTypedWindowEvent(display_, wake_.window, ClientMessage, &stale)) {
    }
}

X11InputMethod::~X11InputMethod() {
    CharacterLocale locale;
    locale.SwitchToUtf8();
    StopAwaitingServer();
    Drop(false);
    // The servers given up are left to Xlib as they are (it lists their
    // methods for its life): closing one waits on it, and a close it gives
    // up half way leaves a filter on the freed method.
    givenUp_.clear();
    givenUpContexts_.clear();
    if (wake_.window != 0) XDestroyWindow(display_, wake_.window);
    if (fonts_ != nullptr) XFreeFontSet(display_, fonts_);
    if (watch_ != nullptr) SetBreakHook(display_, nullptr, nullptr);
}

XIC X11InputMethod::Create(::Window window) {
    const auto known = spots_.find(window);
    XPoint spot = known != spots_.end() ? known->second : XPoint{};
    XRectangle area{0, 0, 1, 1};
    // Xlib keeps every callback as one type and calls each as its own.
    XIMCallback start{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&StartNothing))};
    XIMCallback draw{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&DrawNothing))};
    for (const XIMStyle style : OfferedStyles(method_)) {
        // Each try would wait on a connection that broke meanwhile.
        if (ConnectionBroke(display_)) return nullptr;
        // What each way of showing wants of the client: where the caret is,
        // an area, or callbacks.
        XVaNestedList preedit = nullptr;
        XVaNestedList status = nullptr;
        const XIMStyle shows = style & kPreeditMask;
        if (shows == XIMPreeditPosition)
            preedit = fonts_ != nullptr ? XVaCreateNestedList(0, XNSpotLocation, &spot, XNFontSet, fonts_, nullptr)
                                        : XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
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
            styles_[window] = style;
            spotsSent_[window] = spot;
            return context;
        }
    }
    return nullptr;
}

XIC X11InputMethod::FocusOn(::Window window) {
    if (Abandoned() || method_ == nullptr) return nullptr;
    auto found = contexts_.find(window);
    if (found == contexts_.end()) {
        XIC context = nullptr;
        {
            X11MethodWatch::Call call(watch_.get(), wake_);
            context = Create(window);
        }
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
    spots_.erase(window);
    if (Abandoned()) return;
    styles_.erase(window);
    spotsSent_.erase(window);
    auto found = contexts_.find(window);
    if (found == contexts_.end()) return;
    if (found->second != nullptr) {
        X11MethodWatch::Call call(watch_.get(), wake_);
        XDestroyIC(found->second);
    }
    contexts_.erase(found);
    if (focused_ == window) focused_ = 0;
    Settle();
}

bool X11InputMethod::FilterEvent(XEvent& event) {
    if (Abandoned()) return false;
    bool taken = false;
    {
        // Xlib asks a server that comes whether it answers inside the filter.
        X11MethodWatch::Call call(fromServer_ || awaiting_ ? watch_.get() : nullptr, wake_);
        taken = XFilterEvent(&event, 0) != False;
    }
    Settle();
    return taken;
}

XIC X11InputMethod::ContextOf(::Window window) const {
    const auto found = contexts_.find(window);
    return found != contexts_.end() ? found->second : nullptr;
}

XIC X11InputMethod::GivenUpContextOf(::Window window) const {
    for (const auto& [method, contexts] : givenUpContexts_) {
        const auto found = contexts.find(window);
        if (found != contexts.end() && found->second != nullptr) return found->second;
    }
    return nullptr;
}

XIMStyle X11InputMethod::StyleOf(::Window window) const {
    const auto found = styles_.find(window);
    return found != styles_.end() ? found->second : 0;
}

void X11InputMethod::KeyboardLeft(::Window window) {
    if (Abandoned() || focused_ != window) return;
    if (XIC context = ContextOf(window)) {
        X11MethodWatch::Call call(fromServer_ ? watch_.get() : nullptr, wake_);
        XUnsetICFocus(context);
    }
    focused_ = 0;
    Settle();
}

std::u32string X11InputMethod::Complete(::Window window) {
    std::u32string composed;
    XIC context = Abandoned() ? nullptr : ContextOf(window);
    if (context == nullptr) return composed;
    wchar_t* text = nullptr;
    {
        X11MethodWatch::Call call(fromServer_ ? watch_.get() : nullptr, wake_);
        text = XwcResetIC(context);
    }
    if (text != nullptr) {
        // In the method's UTF-8 locale Xlib's wide characters are Unicode's;
        // a server's text is read to its end, and no further than is sane.
        for (size_t at = 0; text[at] != 0 && at < kLongestComposition; ++at)
            composed += static_cast<char32_t>(text[at]);
        XFree(text);
    }
    Settle();
    return composed;
}

void X11InputMethod::PlaceSpot(::Window window, XPoint spot, bool again) {
    spots_[window] = spot;
    XIC context = Abandoned() ? nullptr : ContextOf(window);
    if (context == nullptr || (StyleOf(window) & kPreeditMask) != XIMPreeditPosition) return;
    XPoint& sent = spotsSent_[window];
    if (sent.x == spot.x && sent.y == spot.y && !again) return;
    sent = spot;
    XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    {
        X11MethodWatch::Call call(fromServer_ ? watch_.get() : nullptr, wake_);
        XSetICValues(context, XNPreeditAttributes, preedit, nullptr);
    }
    XFree(preedit);
    Settle();
}

X11InputMethod::FilteredKey X11InputMethod::FilterKey(XEvent& event) {
    if (Abandoned()) return {};
    const ::Window window = event.xkey.window;
    // A server's commit comes as a key of no key, unstamped. One that comes
    // after its server was given up (it answered again) is read through the
    // context it committed to, never through Xlib's own method's, which
    // would read its compose state instead and past its table; nobody's
    // once its server went.
    if (event.xkey.keycode == 0 && event.xkey.time == 0 && !fromServer_) return {false, GivenUpContextOf(window)};
    // What a method made up (a commit) is read through the context that
    // made it, the method's focus left where the keyboard put it.
    const bool madeUp = event.xkey.keycode == 0;
    XIC context = madeUp ? ContextOf(window) : FocusOn(window);
    Settle();
    const XIM before = method_;
    context = madeUp ? ContextOf(window) : FocusOn(window);
    if (context == nullptr) return {};
    bool taken = false;
    {
        X11MethodWatch::Call call(fromServer_ ? watch_.get() : nullptr, wake_);
        taken = XFilterEvent(&event, 0) != False;
    }
    Settle();
    // The method changed under the key (its server went, or was given up):
    // the key was nobody's, and is read through the method there is now.
    if (method_ != before) return {false, madeUp ? nullptr : FocusOn(window)};
    return {taken, context};
}

}  // namespace ui
