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

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/ui/x11_keys.h"

namespace {

using namespace x11_test;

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
        {"a letter with AltGr", 'V', XK_v, XK_V, XK_doublelowquotemark, true, 'V'},
        {"a letter of another alphabet", 'A', XK_Cyrillic_ef, XK_Cyrillic_EF, XK_Cyrillic_ef, true, 'A'},
        {"one with Control", 'C', XK_Cyrillic_es, XK_Cyrillic_ES, XK_Cyrillic_es, false, 'C'},
        {"keypad 1 on a letter's place", 'M', XK_KP_End, XK_KP_1, XK_KP_1, true, VK_NUMPAD0 + 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11VirtualKey(row.letter, row.plain, row.shifted, row.chosen, row.types), row.virtualKey)
            << row.key;
}

// A letter key's virtual key, by the level-0 keysyms of its groups and its
// place on the keyboard.
TEST(X11Keys, ALetterKeyIsTheSameOnEveryLayout) {
    const struct {
        const char* key;
        std::vector<KeySym> groups;
        char name[XkbKeyNameLength];
        int letter;
    } rows[] = {
        {"a US letter", {XK_a}, {'A', 'C', '0', '1'}, 'A'},
        {"a German z, on a US y's place", {XK_z}, {'A', 'D', '0', '6'}, 'Z'},
        {"Cyrillic alone: its place", {XK_Cyrillic_ef}, {'A', 'C', '0', '1'}, 'A'},
        {"Cyrillic's m, on a US v's place", {XK_Cyrillic_em}, {'A', 'B', '0', '4'}, 'V'},
        {"Greek beside a US group: the Latin letter", {XK_Greek_alpha, XK_a}, {'A', 'C', '0', '1'}, 'A'},
        {"Hebrew alone", {XK_hebrew_shin}, {'A', 'C', '0', '1'}, 'A'},
        {"Thai alone, at the row's last letter", {XK_Thai_sarai}, {'A', 'D', '1', '0'}, 'P'},
        // Not letter keys.
        {"past the row's letters", {XK_Cyrillic_ha}, {'A', 'D', '1', '1'}, 0},
        {"a sign of its own (Dvorak's quote)", {XK_apostrophe}, {'A', 'D', '0', '1'}, 0},
        {"a German umlaut", {XK_udiaeresis}, {'A', 'D', '1', '1'}, 0},
        {"the digit row", {XK_Cyrillic_io}, {'A', 'E', '0', '1'}, 0},
        {"nothing on it", {}, {'A', 'C', '0', '1'}, 0},
        {"a name not a place", {XK_Cyrillic_ef}, {'A', 'C', 'x', '1'}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11LetterKey(row.groups.data(), static_cast<int>(row.groups.size()), row.name), row.letter)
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

}  // namespace
