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
#include "tests/platform/ui/window/x11_machine_test.h"

#include <X11/keysym.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/ui/x11_keys.h"

namespace {

using namespace x11_test;

// What keysyms stand for, from each kind of keysym the layouts use.
TEST(X11Keys, AKeysymStandsForItsCharacter) {
    const struct {
        KeySym keysym;
        char32_t character;
    } rows[] = {
        {XK_minus, U'-'},          {XK_asciitilde, U'~'},      {XK_eacute, U'\u00E9'},   {XK_nobreakspace, U'\u00A0'},
        {XK_Lstroke, U'\u0141'},   {XK_scaron, U'\u0161'},     {XK_Cyrillic_zhe, U'\u0436'},
        {XK_Greek_lambda, U'\u03BB'}, {XK_oe, U'\u0153'},      {XK_EuroSign, U'\u20AC'}, {0x0100263A, U'\u263A'},
        {0x0101D11E, U'\U0001D11E'}, {XK_KP_5, U'5'},          {XK_KP_Decimal, U'.'},    {XK_KP_Subtract, U'-'},
        // Keys that type nothing themselves.
        {XK_Return, 0},            {XK_KP_Enter, 0},           {XK_BackSpace, 0},        {XK_dead_acute, 0},
        {XK_Shift_L, 0},           {XK_F1, 0},                 {XK_KP_End, 0},           {0x0100D800, 0},
        {0x01110000, 0},           {0x01000085, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11KeysymCharacter(row.keysym), row.character) << "keysym 0x" << std::hex << row.keysym;
}

// The virtual key of a key, by the keysyms of its first two levels and the
// one the modifiers chose.
TEST(X11Keys, AKeyIsItsVirtualKey) {
    const struct {
        const char* key;
        KeySym plain, shifted, chosen;
        bool types;
        int virtualKey;
    } rows[] = {
        {"minus, shifted", XK_minus, XK_underscore, XK_underscore, true, VK_OEM_MINUS},
        {"less (the 102nd key)", XK_less, XK_greater, XK_less, true, VK_OEM_102},
        {"the digit row, shifted", XK_1, XK_exclam, XK_exclam, true, '1'},
        {"a French digit", XK_ampersand, XK_1, XK_ampersand, true, '1'},
        {"a letter, shifted", XK_q, XK_Q, XK_Q, true, 'Q'},
        {"keypad 1 with NumLock", XK_KP_End, XK_KP_1, XK_KP_1, true, VK_NUMPAD0 + 1},
        {"keypad 1 without", XK_KP_End, XK_KP_1, XK_KP_End, false, VK_END},
        {"keypad decimal", XK_KP_Delete, XK_KP_Decimal, XK_KP_Decimal, true, VK_DECIMAL},
        {"keypad Enter", XK_KP_Enter, NoSymbol, XK_KP_Enter, false, VK_RETURN},
        {"keypad divide", XK_KP_Divide, XK_KP_Divide, XK_KP_Divide, true, VK_DIVIDE},
        {"a letter on no key of its own", XK_eacute, XK_Eacute, XK_eacute, true, VK_PACKET},
        {"a dead key", XK_dead_acute, XK_dead_grave, XK_dead_acute, false, 0},
        {"AltGr", XK_ISO_Level3_Shift, NoSymbol, XK_ISO_Level3_Shift, false, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11VirtualKey(row.plain, row.shifted, row.chosen, row.types), row.virtualKey) << row.key;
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

class X11TypedText : public X11MachineTest, public ::testing::WithParamInterface<TypedRow> {
public:
    void SetUp() override {
        StartScreen();
        if (!ScreenStarted()) return;
        box_ = Popup(kRect, WS_EX_LAYERED);
        ui::testing::Picture picture(kRect.right - kRect.left, kRect.bottom - kRect.top, 0xFFF0F0F0u);
        picture.Publish(box_, POINT{kRect.left, kRect.top});
        SetActiveWindow(box_);
        SetFocus(box_);
        Pump();
        // The presenter gives the X keyboard focus to the active window.
        ASSERT_TRUE(Eventually([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display(), &focus, &revert);
            return focus != 0 && focus != PointerRoot && StateOf(display(), focus).viewable &&
                   StateOf(display(), focus).x == kRect.left && StateOf(display(), focus).y == kRect.top;
        })) << "the window never had the X keyboard focus";
    }

    // Types the keysym; one on no key of the layout's is bound to a spare
    // key, which is freed once the presenter has read the press.
    void Type(KeySym keysym) {
        if (TypeKeysym(display(), keysym)) return;
        const KeyCode spare = BindSpareKey(display(), keysym);
        ASSERT_NE(spare, 0) << "no key for keysym 0x" << std::hex << keysym;
        TypeKey(display(), spare, false);
        ui::AwaitScreenInput(machine_);
        UnbindKey(display(), spare);
    }

    // What the window heard once the presenter has read all the server sent.
    void Hear(std::u16string& characters, std::vector<int>& virtualKeys) {
        ui::AwaitScreenInput(machine_);
        Pump();
        for (const ui::testing::Delivered& entry : Log().Entries()) {
            if (entry.hwnd != box_) continue;
            if (entry.message == WM_CHAR) characters += static_cast<char16_t>(entry.wParam);
            const int key = static_cast<int>(entry.wParam);
            if (entry.message == WM_KEYDOWN && key != VK_SHIFT && key != VK_NUMLOCK) virtualKeys.push_back(key);
        }
    }

private:
    static constexpr RECT kRect{100, 100, 400, 140};

    HWND box_ = nullptr;
};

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

}  // namespace
