#include "platform/ui/x11_keys.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

#include "platform/ui/input_keys.h"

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
};

int VirtualKeyOf(KeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
    if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(keysym - XK_KP_0);
    for (const KeyRow& row : kKeys) {
        if (row.keysym == keysym) return row.virtualKey;
    }
    return 0;
}

struct CharacterRow {
    unsigned short keysym;
    unsigned short character;
};

// The keysyms of the older character sets a layout still uses (Latin 2, 3,
// 4 and 9, Cyrillic, Greek), sorted by keysym: their numbers are not the
// characters'.
constexpr CharacterRow kCharacters[] = {
    {0x01A1, 0x0104}, {0x01A2, 0x02D8}, {0x01A3, 0x0141}, {0x01A5, 0x013D}, {0x01A6, 0x015A}, {0x01A9, 0x0160},
    {0x01AA, 0x015E}, {0x01AB, 0x0164}, {0x01AC, 0x0179}, {0x01AE, 0x017D}, {0x01AF, 0x017B}, {0x01B1, 0x0105},
    {0x01B2, 0x02DB}, {0x01B3, 0x0142}, {0x01B5, 0x013E}, {0x01B6, 0x015B}, {0x01B7, 0x02C7}, {0x01B9, 0x0161},
    {0x01BA, 0x015F}, {0x01BB, 0x0165}, {0x01BC, 0x017A}, {0x01BD, 0x02DD}, {0x01BE, 0x017E}, {0x01BF, 0x017C},
    {0x01C0, 0x0154}, {0x01C3, 0x0102}, {0x01C5, 0x0139}, {0x01C6, 0x0106}, {0x01C8, 0x010C}, {0x01CA, 0x0118},
    {0x01CC, 0x011A}, {0x01CF, 0x010E}, {0x01D0, 0x0110}, {0x01D1, 0x0143}, {0x01D2, 0x0147}, {0x01D5, 0x0150},
    {0x01D8, 0x0158}, {0x01D9, 0x016E}, {0x01DB, 0x0170}, {0x01DE, 0x0162}, {0x01E0, 0x0155}, {0x01E3, 0x0103},
    {0x01E5, 0x013A}, {0x01E6, 0x0107}, {0x01E8, 0x010D}, {0x01EA, 0x0119}, {0x01EC, 0x011B}, {0x01EF, 0x010F},
    {0x01F0, 0x0111}, {0x01F1, 0x0144}, {0x01F2, 0x0148}, {0x01F5, 0x0151}, {0x01F8, 0x0159}, {0x01F9, 0x016F},
    {0x01FB, 0x0171}, {0x01FE, 0x0163}, {0x01FF, 0x02D9}, {0x02A1, 0x0126}, {0x02A6, 0x0124}, {0x02A9, 0x0130},
    {0x02AB, 0x011E}, {0x02AC, 0x0134}, {0x02B1, 0x0127}, {0x02B6, 0x0125}, {0x02B9, 0x0131}, {0x02BB, 0x011F},
    {0x02BC, 0x0135}, {0x02C5, 0x010A}, {0x02C6, 0x0108}, {0x02D5, 0x0120}, {0x02D8, 0x011C}, {0x02DD, 0x016C},
    {0x02DE, 0x015C}, {0x02E5, 0x010B}, {0x02E6, 0x0109}, {0x02F5, 0x0121}, {0x02F8, 0x011D}, {0x02FD, 0x016D},
    {0x02FE, 0x015D}, {0x03A2, 0x0138}, {0x03A3, 0x0156}, {0x03A5, 0x0128}, {0x03A6, 0x013B}, {0x03AA, 0x0112},
    {0x03AB, 0x0122}, {0x03AC, 0x0166}, {0x03B3, 0x0157}, {0x03B5, 0x0129}, {0x03B6, 0x013C}, {0x03BA, 0x0113},
    {0x03BB, 0x0123}, {0x03BC, 0x0167}, {0x03BD, 0x014A}, {0x03BF, 0x014B}, {0x03C0, 0x0100}, {0x03C7, 0x012E},
    {0x03CC, 0x0116}, {0x03CF, 0x012A}, {0x03D1, 0x0145}, {0x03D2, 0x014C}, {0x03D3, 0x0136}, {0x03D9, 0x0172},
    {0x03DD, 0x0168}, {0x03DE, 0x016A}, {0x03E0, 0x0101}, {0x03E7, 0x012F}, {0x03EC, 0x0117}, {0x03EF, 0x012B},
    {0x03F1, 0x0146}, {0x03F2, 0x014D}, {0x03F3, 0x0137}, {0x03F9, 0x0173}, {0x03FD, 0x0169}, {0x03FE, 0x016B},
    {0x06A1, 0x0452}, {0x06A2, 0x0453}, {0x06A3, 0x0451}, {0x06A4, 0x0454}, {0x06A5, 0x0455}, {0x06A6, 0x0456},
    {0x06A7, 0x0457}, {0x06A8, 0x0458}, {0x06A9, 0x0459}, {0x06AA, 0x045A}, {0x06AB, 0x045B}, {0x06AC, 0x045C},
    {0x06AD, 0x0491}, {0x06AE, 0x045E}, {0x06AF, 0x045F}, {0x06B0, 0x2116}, {0x06B1, 0x0402}, {0x06B2, 0x0403},
    {0x06B3, 0x0401}, {0x06B4, 0x0404}, {0x06B5, 0x0405}, {0x06B6, 0x0406}, {0x06B7, 0x0407}, {0x06B8, 0x0408},
    {0x06B9, 0x0409}, {0x06BA, 0x040A}, {0x06BB, 0x040B}, {0x06BC, 0x040C}, {0x06BD, 0x0490}, {0x06BE, 0x040E},
    {0x06BF, 0x040F}, {0x06C0, 0x044E}, {0x06C1, 0x0430}, {0x06C2, 0x0431}, {0x06C3, 0x0446}, {0x06C4, 0x0434},
    {0x06C5, 0x0435}, {0x06C6, 0x0444}, {0x06C7, 0x0433}, {0x06C8, 0x0445}, {0x06C9, 0x0438}, {0x06CA, 0x0439},
    {0x06CB, 0x043A}, {0x06CC, 0x043B}, {0x06CD, 0x043C}, {0x06CE, 0x043D}, {0x06CF, 0x043E}, {0x06D0, 0x043F},
    {0x06D1, 0x044F}, {0x06D2, 0x0440}, {0x06D3, 0x0441}, {0x06D4, 0x0442}, {0x06D5, 0x0443}, {0x06D6, 0x0436},
    {0x06D7, 0x0432}, {0x06D8, 0x044C}, {0x06D9, 0x044B}, {0x06DA, 0x0437}, {0x06DB, 0x0448}, {0x06DC, 0x044D},
    {0x06DD, 0x0449}, {0x06DE, 0x0447}, {0x06DF, 0x044A}, {0x06E0, 0x042E}, {0x06E1, 0x0410}, {0x06E2, 0x0411},
    {0x06E3, 0x0426}, {0x06E4, 0x0414}, {0x06E5, 0x0415}, {0x06E6, 0x0424}, {0x06E7, 0x0413}, {0x06E8, 0x0425},
    {0x06E9, 0x0418}, {0x06EA, 0x0419}, {0x06EB, 0x041A}, {0x06EC, 0x041B}, {0x06ED, 0x041C}, {0x06EE, 0x041D},
    {0x06EF, 0x041E}, {0x06F0, 0x041F}, {0x06F1, 0x042F}, {0x06F2, 0x0420}, {0x06F3, 0x0421}, {0x06F4, 0x0422},
    {0x06F5, 0x0423}, {0x06F6, 0x0416}, {0x06F7, 0x0412}, {0x06F8, 0x042C}, {0x06F9, 0x042B}, {0x06FA, 0x0417},
    {0x06FB, 0x0428}, {0x06FC, 0x042D}, {0x06FD, 0x0429}, {0x06FE, 0x0427}, {0x06FF, 0x042A}, {0x07A1, 0x0386},
    {0x07A2, 0x0388}, {0x07A3, 0x0389}, {0x07A4, 0x038A}, {0x07A5, 0x03AA}, {0x07A7, 0x038C}, {0x07A8, 0x038E},
    {0x07A9, 0x03AB}, {0x07AB, 0x038F}, {0x07AE, 0x0385}, {0x07AF, 0x2015}, {0x07B1, 0x03AC}, {0x07B2, 0x03AD},
    {0x07B3, 0x03AE}, {0x07B4, 0x03AF}, {0x07B5, 0x03CA}, {0x07B6, 0x0390}, {0x07B7, 0x03CC}, {0x07B8, 0x03CD},
    {0x07B9, 0x03CB}, {0x07BA, 0x03B0}, {0x07BB, 0x03CE}, {0x07C1, 0x0391}, {0x07C2, 0x0392}, {0x07C3, 0x0393},
    {0x07C4, 0x0394}, {0x07C5, 0x0395}, {0x07C6, 0x0396}, {0x07C7, 0x0397}, {0x07C8, 0x0398}, {0x07C9, 0x0399},
    {0x07CA, 0x039A}, {0x07CB, 0x039B}, {0x07CC, 0x039C}, {0x07CD, 0x039D}, {0x07CE, 0x039E}, {0x07CF, 0x039F},
    {0x07D0, 0x03A0}, {0x07D1, 0x03A1}, {0x07D2, 0x03A3}, {0x07D4, 0x03A4}, {0x07D5, 0x03A5}, {0x07D6, 0x03A6},
    {0x07D7, 0x03A7}, {0x07D8, 0x03A8}, {0x07D9, 0x03A9}, {0x07E1, 0x03B1}, {0x07E2, 0x03B2}, {0x07E3, 0x03B3},
    {0x07E4, 0x03B4}, {0x07E5, 0x03B5}, {0x07E6, 0x03B6}, {0x07E7, 0x03B7}, {0x07E8, 0x03B8}, {0x07E9, 0x03B9},
    {0x07EA, 0x03BA}, {0x07EB, 0x03BB}, {0x07EC, 0x03BC}, {0x07ED, 0x03BD}, {0x07EE, 0x03BE}, {0x07EF, 0x03BF},
    {0x07F0, 0x03C0}, {0x07F1, 0x03C1}, {0x07F2, 0x03C3}, {0x07F3, 0x03C2}, {0x07F4, 0x03C4}, {0x07F5, 0x03C5},
    {0x07F6, 0x03C6}, {0x07F7, 0x03C7}, {0x07F8, 0x03C8}, {0x07F9, 0x03C9}, {0x13BC, 0x0152}, {0x13BD, 0x0153},
    {0x13BE, 0x0178},
};

// The keypad's signs and digits, which type what they show.
constexpr CharacterRow kKeypadCharacters[] = {
    {XK_KP_Space, u' '}, {XK_KP_Multiply, u'*'}, {XK_KP_Add, u'+'},    {XK_KP_Separator, u','},
    {XK_KP_Subtract, u'-'}, {XK_KP_Decimal, u'.'}, {XK_KP_Divide, u'/'}, {XK_KP_Equal, u'='},
};

constexpr KeySym kUnicodeKeysyms = 0x01000000;  // plus the character, from U+0100 on
constexpr char32_t kLastCharacter = 0x10FFFF;
constexpr KeySym kCurrencySigns = 0x20A0;

// Characters a key types; the control characters come from the virtual key.
bool Printable(char32_t character) {
    return character >= 0x20 && character != 0x7F && !(character >= 0x80 && character < 0xA0) &&
           !(character >= 0xD800 && character <= 0xDFFF) && character <= kLastCharacter;
}

// The keysym a key gives at that level of its map, NoSymbol for none.
KeySym LevelOf(XKeyEvent& event, int level) { return XLookupKeysym(&event, level); }

}  // namespace

char32_t X11KeysymCharacter(KeySym keysym) {
    char32_t character = 0;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        character = static_cast<char32_t>(keysym);  // Latin 1: the keysym is the character
    } else if (keysym >= kUnicodeKeysyms + 0x100 && keysym <= kUnicodeKeysyms + kLastCharacter) {
        character = static_cast<char32_t>(keysym - kUnicodeKeysyms);
    } else if (keysym >= kCurrencySigns && keysym <= XK_EuroSign) {
        character = static_cast<char32_t>(keysym);  // the older currency keysyms are their characters
    } else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        character = static_cast<char32_t>(u'0' + (keysym - XK_KP_0));
    } else {
        const auto keypad = std::find_if(std::begin(kKeypadCharacters), std::end(kKeypadCharacters),
                                         [&](const CharacterRow& row) { return row.keysym == keysym; });
        const auto row = std::lower_bound(std::begin(kCharacters), std::end(kCharacters), keysym,
                                          [](const CharacterRow& each, KeySym wanted) { return each.keysym < wanted; });
        if (keypad != std::end(kKeypadCharacters)) character = keypad->character;
        else if (row != std::end(kCharacters) && row->keysym == keysym) character = row->character;
    }
    return Printable(character) ? character : 0;
}

int X11VirtualKey(KeySym plain, KeySym shifted, KeySym chosen, bool types) {
    // The keypad's keys are what NumLock makes of them (a digit, or a move).
    if (IsKeypadKey(chosen)) {
        if (const int key = VirtualKeyOf(chosen)) return key;
    }
    // Else the key's own: its first level, or its second where the first
    // is a sign a US keyboard has not (a French keyboard's digits).
    if (const int key = VirtualKeyOf(plain)) return key;
    if (const int key = VirtualKeyOf(shifted)) return key;
    return types ? VK_PACKET : 0;
}

void ReadX11KeyboardLayout(::Display* display) { XKeysymToKeycode(display, XK_space); }

X11Key TranslateX11Key(XKeyEvent& event) {
    X11Key key;
    KeySym chosen = NoSymbol;
    char ignored[8];
    XLookupString(&event, ignored, sizeof(ignored), &chosen, nullptr);
    const char32_t character = (event.state & ControlMask) != 0 ? 0 : X11KeysymCharacter(chosen);
    key.virtualKey = X11VirtualKey(LevelOf(event, 0), LevelOf(event, 1), chosen, character != 0);
    if (key.virtualKey == 0 || character == 0) return key;
    if (character < 0x10000) {
        key.typed[0] = static_cast<char16_t>(character);
    } else {
        key.typed[0] = static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10));
        key.typed[1] = static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
    }
    return key;
}

}  // namespace ui
