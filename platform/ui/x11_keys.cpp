#include "platform/ui/x11_keys.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/ui/input_keys.h"
#include "platform/ui/x11_connections.h"
#include "platform/ui/x11_input_method.h"

namespace ui {

namespace {

struct KeyRow {
    KeySym keysym;
    int virtualKey;
};

// Keys the machine's keyboard has, by what the layout puts on them. The
// signs are a US keyboard's keys; the exclamation mark alone on a key (a
// French keyboard's) is the eighth sign key.
constexpr KeyRow kKeys[] = {
    {XK_space, VK_SPACE},        {XK_exclam, VK_OEM_8},        {XK_apostrophe, VK_OEM_7},
    {XK_plus, VK_OEM_PLUS},      {XK_comma, VK_OEM_COMMA},     {XK_minus, VK_OEM_MINUS},
    {XK_period, VK_OEM_PERIOD},  {XK_slash, VK_OEM_2},         {XK_semicolon, VK_OEM_1},
    {XK_less, VK_OEM_102},       {XK_equal, VK_OEM_PLUS},      {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},    {XK_bracketright, VK_OEM_6},  {XK_grave, VK_OEM_3},
    {XK_ISO_Left_Tab, VK_TAB},   {XK_BackSpace, VK_BACK},      {XK_Tab, VK_TAB},
    {XK_Return, VK_RETURN},      {XK_Escape, VK_ESCAPE},       {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},          {XK_Up, VK_UP},               {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},          {XK_Prior, VK_PRIOR},         {XK_Next, VK_NEXT},
    {XK_End, VK_END},            {XK_Insert, VK_INSERT},       {XK_Menu, VK_APPS},
    {XK_Num_Lock, VK_NUMLOCK},   {XK_KP_Enter, VK_RETURN},     {XK_KP_Home, VK_HOME},
    {XK_KP_Left, VK_LEFT},       {XK_KP_Up, VK_UP},            {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},       {XK_KP_Prior, VK_PRIOR},      {XK_KP_Next, VK_NEXT},
    {XK_KP_End, VK_END},         {XK_KP_Begin, VK_CLEAR},      {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},   {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Add, VK_ADD},
    {XK_KP_Separator, VK_SEPARATOR}, {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},   {XK_Shift_L, VK_SHIFT},       {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},  {XK_Control_R, VK_CONTROL},   {XK_Delete, VK_DELETE},
    // Alt (Meta where Shift turns it so): with it a letter is a system
    // key and character, which type nothing. AltGr stays no key of its own.
    {XK_Alt_L, VK_MENU},         {XK_Alt_R, VK_MENU},          {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
};

int KeyOfKeysym(KeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
    if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(keysym - XK_KP_0);
    for (const KeyRow& row : kKeys) {
        if (row.keysym == keysym) return row.virtualKey;
    }
    return 0;
}

int LatinLetter(KeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
    return 0;
}

struct LetterRow {
    char row[3];       // the XKB name's row, as in "AD01"
    const char* keys;  // a QWERTY keyboard's letters along it, from 01 on
};

// Where a QWERTY keyboard has its letters.
constexpr LetterRow kQwerty[] = {{"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};

int LetterAtPlace(const char (&name)[XkbKeyNameLength]) {
    for (const LetterRow& row : kQwerty) {
        if (name[0] != row.row[0] || name[1] != row.row[1]) continue;
        const int place = (name[2] - '0') * 10 + (name[3] - '0');
        const int letters = static_cast<int>(std::strlen(row.keys));
        if (name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9' || place < 1 || place > letters) return 0;
        return row.keys[place - 1];
    }
    return 0;
}

// Characters a key types; the control characters come from the virtual key.
bool Printable(char32_t character) {
    return character >= 0x20 && character != 0x7F && !(character >= 0x80 && character < 0xA0) &&
           !(character >= 0xD800 && character <= 0xDFFF) && character <= 0x10FFFF;
}

void AppendUtf16(std::u16string& text, char32_t character) {
    if (character < 0x10000) {
        text += static_cast<char16_t>(character);
    } else {
        text += static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
    }
}

// The longest text taken from one event (an input-method server may commit
// a sentence); a longer one is left out, and said so.
constexpr int kLongestText = 4096;

struct Looked {
    KeySym keysym = NoSymbol;
    std::u32string text;  // the printable characters
};

// What the key event types through the context, or without one, the
// keysym's Latin-1 text (a C locale's).
Looked LookUp(XIC context, XKeyEvent& event) {
    Looked looked;
    if (context == nullptr) {
        char bytes[16];
        const int count = XLookupString(&event, bytes, sizeof(bytes), &looked.keysym, nullptr);
        for (int at = 0; at < count && at < static_cast<int>(sizeof(bytes)); ++at)
            looked.text += static_cast<char32_t>(static_cast<unsigned char>(bytes[at]));
    } else {
        std::vector<wchar_t> buffer(64);
        Status status = 0;
        int count = XwcLookupString(context, &event, buffer.data(), static_cast<int>(buffer.size()), &looked.keysym,
                                    &status);
        if (status == XBufferOverflow && count > 0 && count <= kLongestText) {
            buffer.resize(static_cast<size_t>(count));
            count = XwcLookupString(context, &event, buffer.data(), count, &looked.keysym, &status);
        }
        if (status == XBufferOverflow) std::fprintf(stderr, "X keyboard: a text of %d characters left out\n", count);
        if (status != XLookupKeySym && status != XLookupBoth) looked.keysym = NoSymbol;
        if (status == XLookupChars || status == XLookupBoth) {
            // In the method's UTF-8 locale Xlib's wide characters are Unicode's.
            for (int at = 0; at < count && at < static_cast<int>(buffer.size()); ++at)
                looked.text += static_cast<char32_t>(buffer[static_cast<size_t>(at)]);
        }
    }
    std::erase_if(looked.text, [](char32_t character) { return !Printable(character); });
    return looked;
}

// What a keysym types by itself, without the method (a key bound again
// since it was sent: no composition has it).
Looked LookedOf(KeySym keysym) {
    Looked looked{.keysym = keysym};
    const char32_t character = X11KeysymCharacter(keysym);
    if (character != 0 && Printable(character)) looked.text += character;
    return looked;
}

// A character typed without a key of its own: as a key the machine's
// keyboard does not have, pressed and let go.
void TypeAsPacket(std::vector<X11KeyInput>& inputs, char32_t character) {
    X11KeyInput down{.kind = X11KeyInput::Kind::KeyDown, .virtualKey = VK_PACKET};
    AppendUtf16(down.typed, character);
    inputs.push_back(std::move(down));
    inputs.push_back({.kind = X11KeyInput::Kind::KeyUp, .virtualKey = VK_PACKET});
}

// How many times a completion's mark goes round the server while it
// commits nothing, and for how long at least after the reset: a server
// need not order what a reset commits with the keys it hands back (ibus
// commits it from its daemon and hands a mark back once its engine saw it,
// each on its own road), so the marks alone do not prove nothing is
// coming. The whole wait stays bounded by the presenter's patience.
constexpr int kMarkRounds = 3;
constexpr auto kResetSettles = std::chrono::milliseconds(150);
// Key-ups a server took that are waited for, at most.
constexpr size_t kMostUnanswered = 64;

struct ModifierRow {
    unsigned int mask;
    int virtualKey;
};
constexpr ModifierRow kModifiers[] = {{ShiftMask, VK_SHIFT}, {ControlMask, VK_CONTROL}};

}  // namespace

int X11LetterKey(const KeySym* groups, int groupCount, int activeGroup, const char (&name)[XkbKeyNameLength]) {
    // The layout in use first: on a French layout beside a US one, the
    // key labelled A is Ctrl+A, not the US layout's Q.
    if (activeGroup >= 0 && activeGroup < groupCount) {
        if (const int letter = LatinLetter(groups[activeGroup])) return letter;
    }
    bool latinSign = false;
    for (int group = 0; group < groupCount; ++group) {
        if (const int letter = LatinLetter(groups[group])) return letter;
        latinSign = latinSign || (groups[group] != NoSymbol && groups[group] < 0x100);
    }
    // A key of another alphabet's only: the letter of its place. A key with
    // a sign of its own (a Dvorak keyboard's quote) keeps the sign's key.
    const bool anyKeysym = std::any_of(groups, groups + groupCount, [](KeySym each) { return each != NoSymbol; });
    return anyKeysym && !latinSign ? LetterAtPlace(name) : 0;
}

int X11VirtualKey(int letter, KeySym plain, KeySym shifted, KeySym chosen, bool types) {
    // The keypad's keys are what NumLock makes of them (a digit, or a move).
    if (IsKeypadKey(chosen)) {
        if (const int key = KeyOfKeysym(chosen)) return key;
    }
    if (letter != 0) return letter;
    // Else the key's own: its first level, or its second where the first
    // is a sign a US keyboard has not (a French keyboard's digits).
    if (const int key = KeyOfKeysym(plain)) return key;
    if (const int key = KeyOfKeysym(shifted)) return key;
    return types ? VK_PACKET : 0;
}

X11Keys::X11Keys(::Display* display, std::shared_ptr<X11MethodWatch> watch)
    : display_(display), method_(X11InputMethod::Open(display, std::move(watch))), keymap_(display) {
    // Xlib reads the keyboard's layout at its first key lookup, and hears
    // of its changes only from then on: read at the start, a layout
    // changed before the first key (a key rebound) is not missed.
    XKeysymToKeycode(display, XK_space);
}

X11Keys::~X11Keys() {
    method_.reset();
}

bool X11Keys::Filter(XEvent& event) {
    // A change of the keyboard's map, in the order the server sent it.
    if (keymap_.Follow(event)) return true;
    if (method_ == nullptr) return false;
    if (event.type == DestroyNotify) {
        method_->Forget(event.xdestroywindow.window);
        typedThrough_.erase(event.xdestroywindow.window);
    }
    // Keys are filtered as they are read.
    if (event.type == KeyPress || event.type == KeyRelease) return false;
    return method_->FilterEvent(event);
}

std::vector<X11KeyInput> X11Keys::Read(XEvent& event) {
    std::vector<X11KeyInput> inputs;
    XKeyEvent& key = event.xkey;
    const KeyCode code = static_cast<KeyCode>(key.keycode);
    // A completion's mark, handed back after all the server committed: not
    // the method's again.
    if (code != 0 && code == marker_.key && key.time == marker_.time && event.type == KeyRelease) {
        // Given to the filter all the same: Xlib expects the key a method
        // handed back there next, and would take the next one sent for it.
        if (method_ != nullptr && method_->FilterKey(event).taken) return inputs;  // sent round again
        markWanted_ = !committedSinceMark_ && (marks_ < kMarkRounds || std::chrono::steady_clock::now() < settledBy_);
        markTime_ = marker_.time;
        marker_ = {};
        return inputs;
    }
    // A key bound again since the server sent it types what it was bound
    // to then; Xlib, and a method through it, would read the later binding:
    // it is read without the method. Else the context after the filter: the
    // method may have changed meanwhile (its server gone, or given up), and
    // the one before is not touched.
    KeySym sent = NoSymbol;
    const bool reboundSince = event.type == KeyPress && ReboundSince(key, sent);
    const X11InputMethod::FilteredKey filtered =
        method_ != nullptr && !reboundSince ? method_->FilterKey(event) : X11InputMethod::FilteredKey{};
    // The connection broke inside the filter: the key is read no further
    // (Xlib's key tables would be read through the dead connection).
    if (ConnectionBroke(display_)) return inputs;
    XIC context = filtered.context;
    const bool taken = filtered.taken;
    if (key.time != 0 && code != 0 && code != marker_.key) lastTime_ = key.time;
    if (taken) {
        typedThrough_.insert(key.window);
        lastTakenIn_ = key.window;
        // A dead key, or a key of a composition: the method types the
        // result later. A key already down stays so until let go. A key-up
        // waits for the method to hand it back, after the keys it took
        // before it.
        if (event.type == KeyRelease) {
            // A server that keeps key-ups to itself: the oldest are let be.
            if (unanswered_.size() >= kMostUnanswered) unanswered_.erase(unanswered_.begin());
            unanswered_.push_back({code, key.time});
        }
        if (event.type == KeyPress) pressed_.try_emplace(code, 0);
        else if (const auto found = pressed_.find(code); found != pressed_.end() && found->second != 0)
            heldUps_.push_back({code, key.time});
        return inputs;
    }
    // A key of the keyboard's: the X server stamped it. Unstamped, the
    // method made it up; a modifier it makes up was never held by a person.
    if (code != 0 && key.time == 0 && IsModifierKey(XLookupKeysym(&key, 0))) return inputs;
    if (code != 0 && key.time != 0) {
        LetGoConsumedUps(code, key.time, inputs);
        // Answered: this key-up, and any the server took before it.
        std::erase_if(unanswered_, [&](const HeldUp& up) {
            return static_cast<long>(key.time - up.time) > 0 || (up.key == code && up.time == key.time);
        });
    }
    // A completion's mark, handed back after all the server committed.
    if (event.type == KeyRelease) {
        // The key its press pressed; nothing for one whose press the
        // machine never heard.
        const auto found = pressed_.find(code);
        int virtualKey = found != pressed_.end() ? found->second : 0;
        // Let go before the method handed its press back (a server may hand
        // back a key's press after its release): the press, when it comes,
        // is let go at once.
        if (found != pressed_.end() && found->second == 0 && key.time != 0) releasedFirst_[code] = key.time;
        if (found != pressed_.end()) pressed_.erase(found);
        // A modifier its holding was heard by (see FollowModifiers).
        const KeySym plain = XLookupKeysym(&key, 0);
        if (found == pressed_.end() && IsModifierKey(plain) && heldByState_.erase(KeyOfKeysym(plain)) != 0)
            virtualKey = KeyOfKeysym(plain);
        if (virtualKey != 0) inputs.push_back({.kind = X11KeyInput::Kind::KeyUp, .virtualKey = virtualKey});
        return inputs;
    }
    Looked looked = reboundSince ? LookedOf(sent) : LookUp(context, key);
    if (code == 0) {
        // What the method composed: a server's (unstamped; it may be one
        // given up since) is an input method's result, Xlib's own compose
        // table's (its last key's stamp) is typed as characters.
        if (looked.text.empty() || method_ == nullptr) return inputs;
        if (method_->FromServer() || key.time == 0) {
            committedSinceMark_ = true;
            X11KeyInput committed{.kind = X11KeyInput::Kind::Committed};
            for (const char32_t character : looked.text) AppendUtf16(committed.typed, character);
            inputs.push_back(std::move(committed));
        } else {
            for (const char32_t character : looked.text) TypeAsPacket(inputs, character);
        }
        return inputs;
    }
    // With Control held a key types its control character, from the virtual key.
    if ((key.state & ControlMask) != 0) looked.text.clear();
    if (looked.keysym == NoSymbol) XLookupString(&key, nullptr, 0, &looked.keysym, nullptr);
    const int virtualKey = VirtualKeyOf(key, looked.keysym, !looked.text.empty());
    if (IsModifierKey(XLookupKeysym(&key, 0))) {
        // Already held by a key's state: now by its own key.
        if (heldByState_.erase(virtualKey) != 0) {
            pressed_[code] = virtualKey;
            return inputs;
        }
    } else {
        FollowModifiers(key.state, inputs);
    }
    const auto released = releasedFirst_.find(code);
    const bool letGo = released != releasedFirst_.end() && static_cast<long>(released->second - key.time) >= 0;
    if (released != releasedFirst_.end()) releasedFirst_.erase(released);
    if (!letGo) pressed_[code] = virtualKey;
    if (virtualKey == 0) return inputs;
    X11KeyInput down{.kind = X11KeyInput::Kind::KeyDown, .virtualKey = virtualKey};
    if (!looked.text.empty()) AppendUtf16(down.typed, looked.text.front());
    inputs.push_back(std::move(down));
    for (size_t at = 1; at < looked.text.size(); ++at) TypeAsPacket(inputs, looked.text[at]);
    if (letGo) inputs.push_back({.kind = X11KeyInput::Kind::KeyUp, .virtualKey = virtualKey});
    return inputs;
}

std::vector<X11KeyInput> X11Keys::KeyboardCameBack(const XKeymapEvent& event) {
    std::vector<X11KeyInput> inputs;
    const auto held = [&](int key) {
        return key >= 8 && key < 256 && (static_cast<unsigned char>(event.key_vector[key / 8]) & (1u << (key % 8))) != 0;
    };
    for (auto pressed = pressed_.begin(); pressed != pressed_.end();) {
        if (held(pressed->first)) {
            ++pressed;
            continue;
        }
        if (pressed->second != 0) inputs.push_back({.kind = X11KeyInput::Kind::KeyUp, .virtualKey = pressed->second});
        pressed = pressed_.erase(pressed);
    }
    constexpr int kHeldModifiers[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    for (int key = 8; key < 256; ++key) {
        const auto code = static_cast<KeyCode>(key);
        if (!held(key) || pressed_.count(code) != 0) continue;
        const int virtualKey = KeyOfKeysym(SymAt(code, 0, 0));
        if (std::find(std::begin(kHeldModifiers), std::end(kHeldModifiers), virtualKey) == std::end(kHeldModifiers)) continue;
        pressed_[code] = virtualKey;
        inputs.push_back({.kind = X11KeyInput::Kind::KeyDown, .virtualKey = virtualKey});
    }
    return inputs;
}

void X11Keys::LetGoConsumedUps(KeyCode code, Time time, std::vector<X11KeyInput>& inputs) {
    std::erase_if(heldUps_, [&](const HeldUp& held) {
        if (held.key == code && held.time == time) return true;  // this very key-up, handed back
        // A method hands keys back in the order it took them: one the
        // server stamped later came back, so this key-up was the method's
        // own and the machine lets go of the key now.
        if (static_cast<long>(time - held.time) <= 0) return false;
        const auto found = pressed_.find(held.key);
        if (found != pressed_.end()) {
            if (found->second != 0) inputs.push_back({.kind = X11KeyInput::Kind::KeyUp, .virtualKey = found->second});
            pressed_.erase(found);
        }
        return true;
    });
}

void X11Keys::FollowModifiers(unsigned int state, std::vector<X11KeyInput>& inputs) {
    for (const ModifierRow& row : kModifiers) {
        const bool wanted = (state & row.mask) != 0;
        const bool heldByKey = std::any_of(pressed_.begin(), pressed_.end(),
                                           [&](const auto& each) { return each.second == row.virtualKey; });
        const bool held = heldByKey || heldByState_.count(row.virtualKey) != 0;
        if (wanted && !held) {
            heldByState_.insert(row.virtualKey);
            inputs.push_back({.kind = X11KeyInput::Kind::KeyDown, .virtualKey = row.virtualKey});
        } else if (!wanted && held) {
            heldByState_.erase(row.virtualKey);
            std::erase_if(pressed_, [&](const auto& each) { return each.second == row.virtualKey; });
            inputs.push_back({.kind = X11KeyInput::Kind::KeyUp, .virtualKey = row.virtualKey});
        }
    }
}

std::vector<X11KeyInput> X11Keys::Complete(::Window window, Time time) {
    if (method_ == nullptr || typedThrough_.erase(window) == 0) return {};
    // Xlib's own method has every key it took already: it ends at once.
    if (!method_->FromServer()) return Reset(window);
    if (Completing()) return {};
    // A server may still work on keys it took: the context is reset once
    // it answered them all (MarkWhenIdle), then marks go round until what
    // it commits of the reset has come.
    resetDue_ = true;
    markWindow_ = window;
    markTime_ = std::max(time, lastTime_);
    return {};
}

std::vector<X11KeyInput> X11Keys::Reset(::Window window) {
    std::vector<X11KeyInput> inputs;
    const std::u32string composed = method_->Complete(window);
    if (composed.empty()) return inputs;
    if (method_->FromServer()) {
        X11KeyInput committed{.kind = X11KeyInput::Kind::Committed};
        for (const char32_t character : composed) AppendUtf16(committed.typed, character);
        inputs.push_back(std::move(committed));
    } else {
        for (const char32_t character : composed) TypeAsPacket(inputs, character);
    }
    return inputs;
}

std::vector<X11KeyInput> X11Keys::StopCompleting() {
    marker_ = {};
    markWanted_ = false;
    if (!std::exchange(resetDue_, false)) return {};
    return Reset(markWindow_);
}

std::vector<X11KeyInput> X11Keys::MarkWhenIdle() {
    std::vector<X11KeyInput> inputs;
    if (resetDue_) {
        // Reset once the server answered every key it took (each key-up it
        // took came back): it has worked on them all.
        if (!unanswered_.empty()) return inputs;
        resetDue_ = false;
        committedSinceMark_ = false;
        marks_ = 0;
        settledBy_ = std::chrono::steady_clock::now() + kResetSettles;
        inputs = Reset(markWindow_);
        markWanted_ = inputs.empty();
    }
    if (!markWanted_) return inputs;
    markWanted_ = false;
    SendMark(markWindow_, markTime_);
    return inputs;
}

bool X11Keys::SendMark(::Window window, Time time) {
    // A server hands keys back in the order it took them, after what it
    // committed before: a key-up of a key with no symbol, stamped no
    // earlier than the keys before it, comes back after the completion's
    // commit. A server may commit what its engine sends at its next turn
    // only: the mark goes round again, a few times, while nothing came.
    marker_ = {};
    const KeyCode spare = SpareKey();
    if (spare == 0 || time == 0 || method_->ContextOf(window) == nullptr) return false;
    XEvent mark{};
    mark.xkey.type = KeyRelease;
    mark.xkey.display = display_;
    mark.xkey.window = window;
    mark.xkey.root = DefaultRootWindow(display_);
    mark.xkey.time = time;
    mark.xkey.keycode = spare;
    mark.xkey.same_screen = True;
    if (!method_->FilterKey(mark).taken) return false;
    marker_ = {spare, time};
    ++marks_;
    return true;
}

::Window X11Keys::TypingIn() const { return method_ != nullptr ? method_->Focused() : 0; }

::Window X11Keys::ComposingIn() const { return typedThrough_.count(lastTakenIn_) != 0 ? lastTakenIn_ : TypingIn(); }

void X11Keys::KeyboardCame(::Window window) {
    if (method_ != nullptr) method_->FocusOn(window);
}

void X11Keys::KeyboardLeft(::Window window) {
    if (method_ != nullptr) method_->KeyboardLeft(window);
}

void X11Keys::PlaceSpot(::Window window, XPoint spot, bool again) {
    if (method_ != nullptr) method_->PlaceSpot(window, spot, again);
}

KeyCode X11Keys::SpareKey() {
    int low = 0, high = 0;
    XDisplayKeycodes(display_, &low, &high);
    for (int key = high; key >= low && key > 0; --key)
        if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key), 0, 0) == NoSymbol &&
            pressed_.count(static_cast<KeyCode>(key)) == 0)
            return static_cast<KeyCode>(key);
    return 0;
}

void X11Keys::LayoutChanged(XMappingEvent& event) { XRefreshKeyboardMapping(&event); }

bool X11Keys::ReboundSince(XKeyEvent& key, KeySym& sent) {
    const XkbDescRec* map = keymap_.Current();
    if (map == nullptr || key.keycode == 0) return false;
    KeySym now = NoSymbol;
    unsigned consumed = 0;
    // No modifiers asked back: the map's display may be the watch's, gone by now.
    XkbTranslateKeyCode(const_cast<XkbDescPtr>(map), static_cast<KeyCode>(key.keycode), key.state, nullptr, &sent);
    XkbLookupKeySym(display_, static_cast<KeyCode>(key.keycode), key.state, &consumed, &now);
    return sent != now;
}

int X11Keys::VirtualKeyOf(XKeyEvent& event, KeySym chosen, bool types) {
    const auto key = static_cast<KeyCode>(event.keycode);
    const int group = GroupOf(key, XkbGroupForCoreState(event.state));
    return X11VirtualKey(LetterOf(key, group), SymAt(key, group, 0), SymAt(key, group, 1), chosen, types);
}

int X11Keys::GroupOf(KeyCode key, int group) {
    const XkbDescRec* map = keymap_.Current();
    if (map == nullptr || !XkbKeycodeInRange(map, key)) return 0;
    const int groups = XkbKeyNumGroups(map, key);
    return groups > 0 ? group % groups : 0;
}

KeySym X11Keys::SymAt(KeyCode key, int group, int level) {
    const XkbDescRec* map = keymap_.Current();
    if (map == nullptr || !XkbKeycodeInRange(map, key) || group >= XkbKeyNumGroups(map, key)) return NoSymbol;
    // A key of one level gives its symbol at the second too, as the core
    // keyboard map has it.
    if (level >= XkbKeyGroupWidth(map, key, group)) level = 0;
    return XkbKeySymEntry(map, key, level, group);
}

int X11Keys::LetterOf(KeyCode key, int activeGroup) {
    KeySym groups[XkbNumKbdGroups];
    for (int group = 0; group < XkbNumKbdGroups; ++group) groups[group] = SymAt(key, group, 0);
    char name[XkbKeyNameLength] = {};
    const XkbDescRec* names = keymap_.Names();
    if (names != nullptr && names->names != nullptr && names->names->keys != nullptr && XkbKeycodeInRange(names, key))
        std::memcpy(name, names->names->keys[key].name, XkbKeyNameLength);
    return X11LetterKey(groups, XkbNumKbdGroups, activeGroup, name);
}

}  // namespace ui
