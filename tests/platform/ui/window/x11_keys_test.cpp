// Keys as the X keyboard layout gives them. The machine and its X presenter
// run in this process on a virtual X server; text is typed with the X test
// extension, key by key as the server's layout holds it (a character the
// layout has on no key is bound to a spare key first, as typing tools do),
// and the focused window must hear every character as TranslateMessage
// gives it (WM_CHAR, UTF-16) and every key as its virtual key. Each row
// waits for the presenter to have read all the server sent (a round trip),
// never for a fixed time. The X rows skip where Xvfb or the X test
// extension is missing.
// The machine's headers before Xlib's, whose macros (Status, None) would
// trip them.
#include "platform/ui/input_keys.h"
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/x11_keyboard.h"
#include "tests/platform/ui/window/x11_text_window.h"

#include <X11/keysym.h>
// The publishing signs (dashes, quotes) a layout's AltGr types.
#define XK_PUBLISHING
#include <X11/keysymdef.h>
#include <stdlib.h>

#include <locale.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/ui/x11_keymap.h"
#include "platform/ui/x11_keymap_record.h"
#include "platform/ui/x11_keys.h"

namespace {

using namespace x11_test;

// Another client's request to bind keys, as the record extension hands it
// over: only a whole, well-formed one is taken, in either byte order.
std::vector<unsigned char> RebindingBytes(int opcode, int count, int first, int width, int words,
                                          const std::vector<uint32_t>& keysyms, bool swapped) {
    const auto order16 = [&](uint16_t value) { return swapped ? __builtin_bswap16(value) : value; };
    const auto order32 = [&](uint32_t value) { return swapped ? __builtin_bswap32(value) : value; };
    std::vector<unsigned char> bytes(8);
    bytes[0] = static_cast<unsigned char>(opcode);
    bytes[1] = static_cast<unsigned char>(count);
    const uint16_t length = order16(static_cast<uint16_t>(words));
    memcpy(bytes.data() + 2, &length, sizeof(length));
    bytes[4] = static_cast<unsigned char>(first);
    bytes[5] = static_cast<unsigned char>(width);
    for (const uint32_t keysym : keysyms) {
        const uint32_t ordered = order32(keysym);
        const auto* raw = reinterpret_cast<const unsigned char*>(&ordered);
        bytes.insert(bytes.end(), raw, raw + sizeof(ordered));
    }
    return bytes;
}

TEST(X11Keys, ARecordedRebindingIsTakenOnlyWhole) {
    const std::vector<uint32_t> euro{0x20ac, 0x20ac};
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool swapped;
        bool taken;
    } kRows[] = {
        {"one key, two levels", RebindingBytes(100, 1, 200, 2, 4, euro, false), false, true},
        {"the other byte order", RebindingBytes(100, 1, 200, 2, 4, euro, true), true, true},
        {"another request", RebindingBytes(101, 1, 200, 2, 4, euro, false), false, false},
        {"no keys", RebindingBytes(100, 0, 200, 2, 2, {}, false), false, false},
        {"no keysyms per key", RebindingBytes(100, 1, 200, 0, 2, {}, false), false, false},
        {"past the last key code", RebindingBytes(100, 2, 255, 1, 4, euro, false), false, false},
        {"a length that is not its keysyms'", RebindingBytes(100, 1, 200, 2, 5, {0x20ac, 0x20ac, 0}, false), false,
         false},
        {"a length past the bytes recorded", RebindingBytes(100, 1, 200, 3, 5, euro, false), false, false},
        {"cut inside its header", {100, 1, 4}, false, false},
    };
    for (const auto& row : kRows) {
        const std::optional<ui::X11Rebinding> rebinding =
            ui::X11RebindingOf(row.bytes.data(), row.bytes.size(), row.swapped, 7);
        ASSERT_EQ(rebinding.has_value(), row.taken) << row.name;
        if (!rebinding) continue;
        EXPECT_EQ(rebinding->first, 200) << row.name;
        EXPECT_EQ(rebinding->count, 1) << row.name;
        EXPECT_EQ(rebinding->width, 2) << row.name;
        EXPECT_EQ(rebinding->keysyms, (std::vector<KeySym>{0x20ac, 0x20ac})) << row.name;
        EXPECT_EQ(rebinding->time, 7u) << row.name;
    }
    EXPECT_FALSE(ui::X11RebindingOf(nullptr, 8, false, 0).has_value());
}

// The virtual key of a key, by its letter, the keysyms of its first two
// levels and the one the modifiers chose.
TEST(X11Keys, AKeyIsItsVirtualKey) {
    const struct {
        const char* key;
        int letter;
        KeySym plain, shifted, chosen;
        bool types;
        int virtualKey;
    } rows[] = {
        {"minus, shifted", 0, XK_minus, XK_underscore, XK_underscore, true, VK_OEM_MINUS},
        {"less (the 102nd key)", 0, XK_less, XK_greater, XK_less, true, VK_OEM_102},
        {"the digit row, shifted", 0, XK_1, XK_exclam, XK_exclam, true, '1'},
        {"a French digit", 0, XK_ampersand, XK_1, XK_ampersand, true, '1'},
        {"a letter, shifted", 0, XK_q, XK_Q, XK_Q, true, 'Q'},
        {"keypad 1 with NumLock", 0, XK_KP_End, XK_KP_1, XK_KP_1, true, VK_NUMPAD0 + 1},
        {"keypad 1 without", 0, XK_KP_End, XK_KP_1, XK_KP_End, false, VK_END},
        {"keypad decimal", 0, XK_KP_Delete, XK_KP_Decimal, XK_KP_Decimal, true, VK_DECIMAL},
        {"keypad Enter", 0, XK_KP_Enter, NoSymbol, XK_KP_Enter, false, VK_RETURN},
        {"keypad divide", 0, XK_KP_Divide, XK_KP_Divide, XK_KP_Divide, true, VK_DIVIDE},
        {"a letter on no key of its own", 0, XK_eacute, XK_Eacute, XK_eacute, true, VK_PACKET},
        {"a dead key", 0, XK_dead_acute, XK_dead_grave, XK_dead_acute, false, 0},
        {"AltGr", 0, XK_ISO_Level3_Shift, NoSymbol, XK_ISO_Level3_Shift, false, 0},
        {"Alt", 0, XK_Alt_L, XK_Meta_L, XK_Alt_L, false, VK_MENU},
        {"Alt with Shift", 0, XK_Alt_L, XK_Meta_L, XK_Meta_L, false, VK_MENU},
        {"the right Alt", 0, XK_Alt_R, XK_Meta_R, XK_Alt_R, false, VK_MENU},
        {"a letter with AltGr", 'V', XK_v, XK_V, XK_doublelowquotemark, true, 'V'},
        {"a letter of another alphabet", 'A', XK_Cyrillic_ef, XK_Cyrillic_EF, XK_Cyrillic_ef, true, 'A'},
        {"one with Control", 'C', XK_Cyrillic_es, XK_Cyrillic_ES, XK_Cyrillic_es, false, 'C'},
        {"keypad 1 on a letter's place", 'M', XK_KP_End, XK_KP_1, XK_KP_1, true, VK_NUMPAD0 + 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11VirtualKey(row.letter, row.plain, row.shifted, row.chosen, row.types), row.virtualKey)
            << row.key;
}

// A letter key's virtual key, by the level-0 keysyms of its groups, the
// group the event has active and the key's place on the keyboard.
TEST(X11Keys, ALetterKeyFollowsTheActiveLayout) {
    const struct {
        const char* key;
        std::vector<KeySym> groups;
        int active;
        char name[XkbKeyNameLength];
        int letter;
    } rows[] = {
        {"a US letter", {XK_a}, 0, {'A', 'C', '0', '1'}, 'A'},
        {"a German z, on a US y's place", {XK_z}, 0, {'A', 'D', '0', '6'}, 'Z'},
        {"Cyrillic alone: its place", {XK_Cyrillic_ef}, 0, {'A', 'C', '0', '1'}, 'A'},
        {"Cyrillic's m, on a US v's place", {XK_Cyrillic_em}, 0, {'A', 'B', '0', '4'}, 'V'},
        {"Greek beside a US group: the Latin letter", {XK_Greek_alpha, XK_a}, 0, {'A', 'C', '0', '1'}, 'A'},
        {"US beside Russian, Russian active", {XK_a, XK_Cyrillic_ef}, 1, {'A', 'C', '0', '1'}, 'A'},
        // Two Latin layouts: the active one's letter.
        {"us,fr with US active: Q", {XK_q, XK_a}, 0, {'A', 'D', '0', '1'}, 'Q'},
        {"us,fr with French active: A", {XK_q, XK_a}, 1, {'A', 'D', '0', '1'}, 'A'},
        {"us,fr with French active, on a US a's place: Q", {XK_a, XK_q}, 1, {'A', 'C', '0', '1'}, 'Q'},
        {"us,de with German active: Z", {XK_y, XK_z}, 1, {'A', 'B', '0', '1'}, 'Z'},
        {"us,de with US active: Y", {XK_y, XK_z}, 0, {'A', 'B', '0', '1'}, 'Y'},
        {"fr,us with US active: Q", {XK_a, XK_q}, 1, {'A', 'D', '0', '1'}, 'Q'},
        {"the active group a sign, another a letter", {XK_a, XK_semicolon}, 1, {'A', 'C', '0', '1'}, 'A'},
        {"an active group past the key's", {XK_a}, 2, {'A', 'C', '0', '1'}, 'A'},
        {"Hebrew alone", {XK_hebrew_shin}, 0, {'A', 'C', '0', '1'}, 'A'},
        {"Thai alone, at the row's last letter", {XK_Thai_sarai}, 0, {'A', 'D', '1', '0'}, 'P'},
        // Not letter keys.
        {"past the row's letters", {XK_Cyrillic_ha}, 0, {'A', 'D', '1', '1'}, 0},
        {"a sign of its own (Dvorak's quote)", {XK_apostrophe}, 0, {'A', 'D', '0', '1'}, 0},
        {"a German umlaut", {XK_udiaeresis}, 0, {'A', 'D', '1', '1'}, 0},
        {"the digit row", {XK_Cyrillic_io}, 0, {'A', 'E', '0', '1'}, 0},
        {"nothing on it", {}, 0, {'A', 'C', '0', '1'}, 0},
        {"a name not a place", {XK_Cyrillic_ef}, 0, {'A', 'C', 'x', '1'}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11LetterKey(row.groups.data(), static_cast<int>(row.groups.size()), row.active, row.name),
                  row.letter)
            << row.key;
}

// One row: the keys pressed (each by the keysym it gives: a key of the
// layout's that has it, Shift held for a second level), and what the
// window must hear: the characters, and the virtual keys other than Shift.
struct TypedRow {
    const char* name;
    std::vector<KeySym> keys;
    std::u16string characters;
    std::vector<int> virtualKeys;
};

void PrintTo(const TypedRow& row, std::ostream* out) { *out << row.name; }

constexpr int kNumpad(int digit) { return VK_NUMPAD0 + digit; }

const TypedRow kTypedRows[] = {
    {"SignsBetweenLetters", KeysOf(U"a,b.c;d-e_f!g(h)i"), u"a,b.c;d-e_f!g(h)i",
     {'A', VK_OEM_COMMA, 'B', VK_OEM_PERIOD, 'C', VK_OEM_1, 'D', VK_OEM_MINUS, 'E', VK_OEM_MINUS, 'F', '1', 'G', '9',
      'H', '0', 'I'}},
    {"EverySign", KeysOf(U"-_.,;:/?=+[]{}\\|'\"`~<>"), u"-_.,;:/?=+[]{}\\|'\"`~<>",
     {VK_OEM_MINUS, VK_OEM_MINUS, VK_OEM_PERIOD, VK_OEM_COMMA, VK_OEM_1, VK_OEM_1, VK_OEM_2, VK_OEM_2, VK_OEM_PLUS,
      VK_OEM_PLUS, VK_OEM_4, VK_OEM_6, VK_OEM_4, VK_OEM_6, VK_OEM_5, VK_OEM_5, VK_OEM_7, VK_OEM_7, VK_OEM_3, VK_OEM_3,
      VK_OEM_COMMA, VK_OEM_PERIOD}},
    {"ANegativeLevel", KeysOf(U"-5.5"), u"-5.5", {VK_OEM_MINUS, '5', VK_OEM_PERIOD, '5'}},
    // NumLock is on: the keypad types its digits.
    {"TheKeypad",
     {XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5, XK_KP_6, XK_KP_7, XK_KP_8, XK_KP_9, XK_KP_Decimal,
      XK_KP_Add, XK_KP_Subtract, XK_KP_Multiply, XK_KP_Divide, XK_KP_Enter},
     u"0123456789.+-*/\r",
     {kNumpad(0), kNumpad(1), kNumpad(2), kNumpad(3), kNumpad(4), kNumpad(5), kNumpad(6), kNumpad(7), kNumpad(8),
      kNumpad(9), VK_DECIMAL, VK_ADD, VK_SUBTRACT, VK_MULTIPLY, VK_DIVIDE, VK_RETURN}},
    // On no key of the layout: bound to a spare key, which the machine's
    // keyboard does not have.
    {"AnAccent", KeysOf(U"Caf\u00E9"), u"Caf\u00E9", {'C', 'A', 'F', VK_PACKET}},
    {"LettersOfOtherAlphabets", {XK_lstroke, XK_Cyrillic_zhe, XK_Greek_lambda, XK_EuroSign},
     u"\u0142\u0436\u03BB\u20AC", {VK_PACKET, VK_PACKET, VK_PACKET, VK_PACKET}},
    {"BeyondTheBasicPlane", KeysOf(U"\U0001D11E!"), u"\U0001D11E!", {VK_PACKET, '1'}},
};

class X11TypedText : public X11TextWindow, public ::testing::WithParamInterface<TypedRow> {};

TEST_P(X11TypedText, TheFocusedWindowHearsWhatTheLayoutTypes) {
    const TypedRow& row = GetParam();
    LockNumbers(display());
    for (const KeySym key : row.keys) Type(key);
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    EXPECT_EQ(characters, row.characters) << "heard \"" << base::Utf16ToUtf8(characters) << "\"";
    EXPECT_EQ(virtualKeys, row.virtualKeys);
}

INSTANTIATE_TEST_SUITE_P(Rows, X11TypedText, ::testing::ValuesIn(kTypedRows),
                         [](const auto& row) { return std::string(row.param.name); });

// One key as a person presses it on the layout: the key that gives the
// keysym (Shift, AltGr held as its level needs), with another key held
// around it (Control), or NoSymbol.
struct Stroke {
    KeySym keysym;
    KeySym held = NoSymbol;
};

// A layout set with setxkbmap while the program runs, under the user's
// locale (LANG; null: none set), and what its keys type.
struct LayoutRow {
    const char* name;
    const char* layout;
    const char* lang;
    std::vector<Stroke> strokes;
    std::u16string characters;
    std::vector<int> virtualKeys;  // empty: not looked at
};

void PrintTo(const LayoutRow& row, std::ostream* out) { *out << row.name; }

constexpr KeySym kControl = XK_Control_L;

const LayoutRow kLayoutRows[] = {
    // Dead keys compose whatever the locale: a UTF-8 one stands in for
    // the input method where the user's is none.
    {"GermanDeadKeys", "de", "C.UTF-8", {{XK_dead_circumflex}, {XK_a}, {XK_dead_acute}, {XK_e}}, u"\u00E2\u00E9",
     {VK_PACKET, VK_PACKET}},
    {"GermanDeadKeysInTheCLocale", "de", "C", {{XK_dead_circumflex}, {XK_a}, {XK_dead_acute}, {XK_e}},
     u"\u00E2\u00E9"},
    {"GermanDeadKeysWithNoLocale", "de", nullptr, {{XK_dead_circumflex}, {XK_a}, {XK_dead_acute}, {XK_e}},
     u"\u00E2\u00E9"},
    {"GermanAltGrSigns", "de", "C.UTF-8",
     {{XK_doublelowquotemark}, {XK_EuroSign}, {XK_endash}, {XK_emdash}, {XK_periodcentered}, {XK_at}, {XK_y}, {XK_z}},
     u"\u201E\u20AC\u2013\u2014\u00B7@yz",
     {'V', 'E', VK_OEM_MINUS, VK_OEM_MINUS, VK_OEM_COMMA, 'Q', 'Y', 'Z'}},
    {"SpanishDeadAcute", "es", "C.UTF-8", {{XK_dead_acute}, {XK_a}, {XK_dead_acute}, {XK_O}}, u"\u00E1\u00D3"},
    {"RussianLetters", "ru", "C.UTF-8", {{XK_Cyrillic_ef}, {XK_Cyrillic_YERU}, {XK_Cyrillic_ve}, {XK_Cyrillic_ha}},
     u"\u0444\u042B\u0432\u0445", {'A', 'S', 'D', VK_PACKET}},
    // Shortcuts are the keys' places, as on a US layout.
    {"RussianShortcuts", "ru", "C.UTF-8",
     {{XK_Cyrillic_ef, kControl}, {XK_Cyrillic_es, kControl}, {XK_Cyrillic_em, kControl}}, u"\x01\x03\x16",
     {'A', 'C', 'V'}},
    {"HebrewLetters", "il", "C.UTF-8", {{XK_hebrew_shin}, {XK_hebrew_lamed}, {XK_hebrew_waw}, {XK_hebrew_finalmem}},
     u"\u05E9\u05DC\u05D5\u05DD"},
    {"ThaiLetters", "th", "C", {{XK_Thai_kokai}, {XK_Thai_khokhai}}, u"\u0E01\u0E02"},
    // The compose key, on a spare key of its own.
    {"AComposeSequence", "us", "C", {{XK_Multi_key}, {XK_o}, {XK_c}}, u"\u00A9", {VK_PACKET}},
};

class X11LayoutText : public X11TextWindow, public ::testing::WithParamInterface<LayoutRow> {
public:
    // The user's locale is read as the presenter starts; the program's
    // own (LC_CTYPE) must be as it was after.
    void SetUp() override {
        for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) {
            const char* value = getenv(name);
            saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        if (GetParam().lang != nullptr) setenv("LANG", GetParam().lang, 1);
        const std::string before = setlocale(LC_CTYPE, nullptr);
        StartScreen();
        if (!ScreenStarted()) return;
        EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before) << "the presenter left the program's locale changed";
        if (FindProgram("setxkbmap").empty()) GTEST_SKIP() << "setxkbmap is not installed";
        ASSERT_TRUE(SetLayout(serverName_, GetParam().layout)) << "setxkbmap " << GetParam().layout;
        ShowFocused();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
        X11TextWindow::TearDown();
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_P(X11LayoutText, TheFocusedWindowHearsWhatTheLayoutTypes) {
    const LayoutRow& row = GetParam();
    for (const Stroke& stroke : row.strokes) Type(stroke.keysym, stroke.held);
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    std::erase_if(virtualKeys, [](int key) { return key == VK_CONTROL; });
    EXPECT_EQ(characters, row.characters) << "heard \"" << base::Utf16ToUtf8(characters) << "\"";
    if (!row.virtualKeys.empty()) {
        EXPECT_EQ(virtualKeys, row.virtualKeys);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, X11LayoutText, ::testing::ValuesIn(kLayoutRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Two Latin layouts, the second active (as a person switches to it): the
// letter keys are the active layout's, typed and with Control alike. The
// key is the one the active layout has the letter on (the key labelled so).
struct ActiveLayoutRow {
    const char* name;
    const char* layouts;
    int group;  // the active one, from 0
    KeySym letter;
    int virtualKey;
    char16_t typed, withControl;
};

void PrintTo(const ActiveLayoutRow& row, std::ostream* out) { *out << row.name; }

const ActiveLayoutRow kActiveLayoutRows[] = {
    {"FrenchBesideUsA", "us,fr", 1, XK_a, 'A', u'a', u'\x01'},
    {"FrenchBesideUsQ", "us,fr", 1, XK_q, 'Q', u'q', u'\x11'},
    {"GermanBesideUsZ", "us,de", 1, XK_z, 'Z', u'z', u'\x1A'},
    {"GermanBesideUsY", "us,de", 1, XK_y, 'Y', u'y', u'\x19'},
    {"UsBesideFrenchA", "fr,us", 1, XK_a, 'A', u'a', u'\x01'},
};

class X11ActiveLayout : public X11TextWindow, public ::testing::WithParamInterface<ActiveLayoutRow> {
public:
    void SetUp() override {
        StartScreen();
        if (!ScreenStarted()) return;
        if (FindProgram("setxkbmap").empty()) GTEST_SKIP() << "setxkbmap is not installed";
        ASSERT_TRUE(SetLayout(serverName_, GetParam().layouts)) << "setxkbmap " << GetParam().layouts;
        ASSERT_TRUE(XkbLockGroup(display(), XkbUseCoreKbd, static_cast<unsigned>(GetParam().group)));
        XSync(display(), False);
        ShowFocused();
    }

protected:
    // The key the group has the keysym on, at its first level.
    KeyCode KeyInGroup(KeySym keysym, int group) {
        int low = 0, high = 0;
        XDisplayKeycodes(display(), &low, &high);
        for (int key = low; key <= high; ++key)
            if (XkbKeycodeToKeysym(display(), static_cast<KeyCode>(key), group, 0) == keysym)
                return static_cast<KeyCode>(key);
        return 0;
    }
};

TEST_P(X11ActiveLayout, LetterKeysAreTheActiveLayouts) {
    if (!ScreenStarted()) return;
    const ActiveLayoutRow& row = GetParam();
    const KeyCode key = KeyInGroup(row.letter, row.group);
    ASSERT_NE(key, 0) << "no key for the letter in the active layout";
    const KeyCode control = XKeysymToKeycode(display(), XK_Control_L);
    TypeKey(display(), key, false);
    XTestFakeKeyEvent(display(), control, True, CurrentTime);
    TypeKey(display(), key, false);
    XTestFakeKeyEvent(display(), control, False, CurrentTime);
    XSync(display(), False);
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    std::erase_if(virtualKeys, [](int each) { return each == VK_CONTROL; });
    EXPECT_EQ(characters, (std::u16string{row.typed, row.withControl}));
    EXPECT_EQ(virtualKeys, (std::vector<int>{row.virtualKey, row.virtualKey}));
}

INSTANTIATE_TEST_SUITE_P(Rows, X11ActiveLayout, ::testing::ValuesIn(kActiveLayoutRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A key whose level has no character types nothing: not the US keyboard's
// sign of its virtual key (a shifted comma's '<'). The key is bound before
// the presenter starts, as a layout has it.
class X11VoidLevel : public X11TextWindow {
public:
    void SetUp() override {
        StartServer();
        if (!ScreenStarted()) return;
        spare_ = BindSpareKey(display(), {XK_comma, XK_VoidSymbol});
        ASSERT_NE(spare_, 0);
        StartPresenterOn(serverName_);
        ShowFocused();
    }

protected:
    KeyCode spare_ = 0;
};

TEST_F(X11VoidLevel, AKeyWithNoCharacterTypesNothing) {
    if (!ScreenStarted()) return;
    TypeKey(display(), spare_, true);
    TypeKey(display(), spare_, false);
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    EXPECT_EQ(characters, u",");
    EXPECT_EQ(virtualKeys, (std::vector<int>{VK_OEM_COMMA, VK_OEM_COMMA}));
}

// Alt with a letter is a system key and character: the letter is typed
// into nothing (WM_SYSCHAR, not WM_CHAR), and Alt's own key-up is a system
// key's too.
TEST_F(X11TextWindow, AltWithALetterIsASystemKeyAndTypesNothing) {
    if (!ScreenStarted()) return;
    const KeyCode alt = XKeysymToKeycode(display(), XK_Alt_L);
    bool shifted = false;
    const KeyCode x = FindKey(display(), XK_x, shifted);
    ASSERT_NE(alt, 0);
    ASSERT_NE(x, 0);
    XTestFakeKeyEvent(display(), alt, True, CurrentTime);
    TypeKey(display(), x, false);
    XTestFakeKeyEvent(display(), alt, False, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();
    std::vector<std::pair<UINT, WPARAM>> heard;
    for (const ui::testing::Delivered& entry : Log().Entries())
        if (entry.hwnd == box_ && entry.message >= WM_KEYDOWN && entry.message <= WM_SYSCHAR)
            heard.emplace_back(entry.message, entry.wParam);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'}, {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}, {WM_SYSKEYUP, VK_MENU}};
    EXPECT_EQ(heard, expected);
}

// The keyboard goes to another program and comes back: a key held here
// and let go there is let go here too, and Control held as the keyboard
// comes back holds for the next key, as the keys the server says are held
// then have it.
TEST_F(X11TextWindow, KeysFollowTheKeyboardWhenItComesBack) {
    if (!ScreenStarted()) return;
    Window ours = 0;
    int revert = 0;
    XGetInputFocus(display(), &ours, &revert);
    const KeyCode shift = XKeysymToKeycode(display(), XK_Shift_L);
    const KeyCode control = XKeysymToKeycode(display(), XK_Control_L);
    bool shifted = false;
    const KeyCode a = FindKey(display(), XK_a, shifted);
    ASSERT_NE(a, 0);
    XTestFakeKeyEvent(display(), shift, True, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();
    ASSERT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0) << "Shift never came down";

    // Another program's window takes the keyboard; Shift is let go there
    // and Control pressed.
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 500, 300, 80, 60, 0, 0, 0);
    XMapWindow(display(), other);
    XSync(display(), False);
    ASSERT_TRUE(Eventually([&] { return StateOf(display(), other).viewable; }));
    XSetInputFocus(display(), other, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(display(), shift, False, CurrentTime);
    XTestFakeKeyEvent(display(), control, True, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();

    // The keyboard comes back, Control still held, and A is pressed.
    XSetInputFocus(display(), ours, RevertToParent, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0) << "Shift stayed held";
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0) << "Control held as the keyboard came back was not";
    Log().Clear();
    TypeKey(display(), a, false);
    XTestFakeKeyEvent(display(), control, False, CurrentTime);
    XSync(display(), False);
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    EXPECT_EQ(characters, u"\x01") << "Control with A did not select all";
    XDestroyWindow(display(), other);
}

// With no window manager, the keyboard comes back with no focus event of
// the window's own: another program's window takes it, closes, and the
// focus falls back to the root, so keys go to the window under the pointer.
// The first key makes the window active again and reaches it.
TEST_F(X11TextWindow, KeysComingBackThroughTheRootReachTheWindow) {
    if (!ScreenStarted()) return;
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 500, 300, 80, 60, 0, 0, 0);
    XMapWindow(display(), other);
    XSync(display(), False);
    ASSERT_TRUE(Eventually([&] { return StateOf(display(), other).viewable; }));
    XSetInputFocus(display(), other, RevertToParent, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return GetActiveWindow() == nullptr;
    })) << "the window stayed active with the keyboard elsewhere";
    XDestroyWindow(display(), other);
    XTestFakeMotionEvent(display(), -1, (kRect.left + kRect.right) / 2, (kRect.top + kRect.bottom) / 2, CurrentTime);
    XSync(display(), False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    ASSERT_EQ(focus, DefaultRootWindow(display())) << "the focus did not fall back to the root";
    Log().Clear();
    ASSERT_EQ(TypeKeysyms(display(), KeysOf(U"ab")), NoSymbol);
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    EXPECT_EQ(characters, u"ab");
    EXPECT_EQ(GetActiveWindow(), box_);
}

// A key let go after the layout changed under it (a typing tool rebinding
// it) lets go the virtual key its press pressed: A does not stay held.
TEST_F(X11TextWindow, AKeyUpLetsGoWhatItsKeyDownPressed) {
    if (!ScreenStarted()) return;
    bool shifted = false;
    const KeyCode key = FindKey(display(), XK_a, shifted);
    ASSERT_NE(key, 0);
    XTestFakeKeyEvent(display(), key, True, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();
    ASSERT_NE(GetAsyncKeyState('A') & 0x8000, 0);
    KeySym rebound = XK_b;
    XChangeKeyboardMapping(display(), key, 1, &rebound, 1);
    XTestFakeKeyEvent(display(), key, False, CurrentTime);
    XSync(display(), False);
    ui::AwaitScreenInput(machine_);
    Pump();
    EXPECT_EQ(GetAsyncKeyState('A') & 0x8000, 0) << "A stayed held";
}

// Characters a typing tool types by binding a spare key to each in turn
// (as on-screen keyboards, auto-typers and remote desktops do), typed while
// the presenter is busy, as it is while a dialog opens: it reads the keys
// only after the key was bound again to the next character. Every key
// must type what it was bound to when the server sent it.
struct RebindRow {
    const char* name;
    std::vector<KeySym> keys;
    std::u16string characters;
};

void PrintTo(const RebindRow& row, std::ostream* out) { *out << row.name; }

constexpr char32_t kClefName[] = U"Clef \U0001D11E \u0142\u0436\u03BB\u20AC";
constexpr char16_t kClefNameUtf16[] = u"Clef \U0001D11E \u0142\u0436\u03BB\u20AC";

const RebindRow kRebindRows[] = {
    {"UnicodeKeysyms", KeysOf(kClefName), kClefNameUtf16},
    {"OlderAlphabetsKeysyms",
     {XK_C, XK_l, XK_e, XK_f, XK_space, XK_lstroke, XK_Cyrillic_zhe, XK_Greek_lambda, XK_EuroSign, XK_hebrew_shin,
      XK_Thai_kokai},
     u"Clef \u0142\u0436\u03BB\u20AC\u05E9\u0E01"},
};

// The key bound to the keysym (on both levels, as xdotool binds them: a
// letter alone on a key would be its lower case unshifted; NoSymbol: to
// nothing), once the map's watch has read the change: a typing tool's few
// milliseconds between its steps.
void RebindAndAwaitWatch(Display* display, KeyCode key, KeySym keysym) {
    KeySym levels[] = {keysym, keysym};
    XChangeKeyboardMapping(display, key, 2, levels, 1);
    XSync(display, False);
    ASSERT_TRUE(Eventually([&] { return ui::X11KeymapWatch::LastReadHas(key, keysym); }))
        << "the map's watch never read the change to 0x" << std::hex << keysym;
}

class X11RebindingTyper : public X11TextWindow,
                          public ::testing::WithParamInterface<std::tuple<RebindRow, int>> {
protected:
    // The way xdotool types a character the layout has on no key: the
    // spare key bound to it, pressed and let go, and freed; the tool's few
    // milliseconds between those steps are the wait for the map's watch.
    void TypeByRebinding(const std::vector<KeySym>& keys) {
        const KeyCode spare = BindSpareKey(display(), NoSymbol);
        ASSERT_NE(spare, 0) << "no spare key";
        Rebind(spare, NoSymbol);
        for (KeySym keysym : keys) {
            Rebind(spare, keysym);
            XTestFakeKeyEvent(display(), spare, True, CurrentTime);
            XTestFakeKeyEvent(display(), spare, False, CurrentTime);
            XSync(display(), False);
            Rebind(spare, NoSymbol);
        }
    }

private:
    void Rebind(KeyCode key, KeySym keysym) { RebindAndAwaitWatch(display(), key, keysym); }
};

TEST_P(X11RebindingTyper, EveryCharacterArrivesWhole) {
    if (!ScreenStarted()) return;
    const RebindRow& row = std::get<0>(GetParam());
    // The typing tool's keyboard (the X test extension's) used once before:
    // the first key of a keyboard comes with the server's notice of a new
    // keyboard, whose map is read when the presenter's watch hears of it,
    // and the tool's few milliseconds are all it has.
    TypeKey(display(), XKeysymToKeycode(display(), XK_Shift_L), false);
    ui::AwaitScreenInput(machine_);
    {
        // The presenter's thread waits for the machine at the first key,
        // as it waits while a dialog opens; the typing goes on meanwhile.
        std::lock_guard busy(machine_.Get<ui::WindowSystem>().lock());
        TypeByRebinding(row.keys);
    }
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    EXPECT_EQ(characters, row.characters) << "heard \"" << base::Utf16ToUtf8(characters) << "\"";
}

// Each row in fresh runs: the first keys after the start meet the map as
// the start read it.
INSTANTIATE_TEST_SUITE_P(Rows, X11RebindingTyper, ::testing::Combine(::testing::ValuesIn(kRebindRows), ::testing::Range(0, 3)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param));
                         });

// A typing tool quicker than the map's watch: the watch reads the map only
// after the tool bound its keys, pressed them and bound them again, as on
// a loaded machine where the watch may not run ahead of busy threads (the
// test holds its reading). Each key must still type what it was bound to
// when the server sent it, and the key after the last change what that
// change bound.
struct ToolStep {
    int key;                     // which of the two spare keys
    std::vector<KeySym> levels;  // bound to these (none: to nothing)...
    bool press = false;          // ...or pressed,
    bool shifted = false;        // with Shift held
};

ToolStep Bind(int key, std::vector<KeySym> levels) { return {.key = key, .levels = std::move(levels)}; }
ToolStep Press(int key, bool shifted = false) { return {.key = key, .press = true, .shifted = shifted}; }

struct LateReadingRow {
    const char* name;
    std::vector<ToolStep> steps;
    std::u16string characters;
};

void PrintTo(const LateReadingRow& row, std::ostream* out) { *out << row.name; }

const LateReadingRow kLateReadingRows[] = {
    {"ReboundToAnother",
     {Bind(0, {XK_lstroke, XK_lstroke}), Press(0), Bind(0, {XK_EuroSign, XK_EuroSign}), Press(0)},
     u"\u0142\u20AC"},
    {"ReboundToNothing", {Bind(0, {XK_Cyrillic_zhe, XK_Cyrillic_zhe}), Press(0), Bind(0, {})}, u"\u0436"},
    {"TwoKeysOneReading",
     {Bind(0, {XK_Greek_lambda, XK_Greek_lambda}), Bind(1, {XK_hebrew_shin, XK_hebrew_shin}), Press(0), Press(1),
      Bind(0, {}), Bind(1, {XK_Thai_kokai, XK_Thai_kokai}), Press(1)},
     u"\u03BB\u05E9\u0E01"},
    {"ShiftedLevel",
     {Bind(0, {XK_Cyrillic_zhe, XK_Cyrillic_ZHE}), Press(0, true), Bind(0, {XK_Greek_lambda, XK_Greek_LAMBDA})},
     u"\u0416"},
};

class X11LateMapReading : public X11TextWindow, public ::testing::WithParamInterface<LateReadingRow> {
protected:
    // The watch's readings held while the tool types; let go however the
    // row ends.
    struct HeldReadings {
        HeldReadings() { ui::X11KeymapWatch::HoldReadings(true); }
        ~HeldReadings() { ui::X11KeymapWatch::HoldReadings(false); }
        HeldReadings(const HeldReadings&) = delete;
        HeldReadings& operator=(const HeldReadings&) = delete;
    };
};

TEST_P(X11LateMapReading, EachKeyTypesWhatItWasBoundToWhenSent) {
    if (!ScreenStarted()) return;
    const LateReadingRow& row = GetParam();
    // The typing tool's keyboard used once: its first key comes with the
    // server's notice of a new keyboard.
    TypeKey(display(), XKeysymToKeycode(display(), XK_Shift_L), false);
    ui::AwaitScreenInput(machine_);
    const std::vector<KeyCode> spare = SpareKeys(display(), 2);
    ASSERT_EQ(spare.size(), 2u) << "no two spare keys";
    // Both keys free, as the watch read them last.
    for (const KeyCode key : spare) {
        RebindAndAwaitWatch(display(), key, XK_VoidSymbol);
        RebindAndAwaitWatch(display(), key, NoSymbol);
    }
    {
        const HeldReadings held;
        for (const ToolStep& step : row.steps) {
            const KeyCode key = spare.at(static_cast<size_t>(step.key));
            if (step.press) {
                TypeKey(display(), key, step.shifted);
                continue;
            }
            std::vector<KeySym> levels = step.levels;
            if (levels.empty()) levels.push_back(NoSymbol);
            XChangeKeyboardMapping(display(), key, static_cast<int>(levels.size()), levels.data(), 1);
        }
        XSync(display(), False);
    }
    std::u16string characters;
    std::vector<int> virtualKeys;
    Hear(characters, virtualKeys);
    EXPECT_EQ(characters, row.characters) << "heard \"" << base::Utf16ToUtf8(characters) << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rows, X11LateMapReading, ::testing::ValuesIn(kLateReadingRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
