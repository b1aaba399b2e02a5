// TranslateMessage: key presses become characters, as the screen's keyboard
// layout typed them, else with a US keyboard layout.
#include "platform/ui/window_system.h"

namespace {

struct KeyCharacters {
    int virtualKey;
    WCHAR plain;
    WCHAR shifted;
};

// Keys whose character does not follow from the key code itself.
constexpr KeyCharacters kKeyCharacters[] = {
    {VK_BACK, 0x08, 0x08},  {VK_TAB, 0x09, 0x09},   {VK_RETURN, 0x0D, 0x0D}, {VK_ESCAPE, 0x1B, 0x1B},
    {VK_SPACE, u' ', u' '}, {0x30, u'0', u')'},      {0x31, u'1', u'!'},      {0x32, u'2', u'@'},
    {0x33, u'3', u'#'},     {0x34, u'4', u'$'},      {0x35, u'5', u'%'},      {0x36, u'6', u'^'},
    {0x37, u'7', u'&'},     {0x38, u'8', u'*'},      {0x39, u'9', u'('},      {0x60, u'0', u'0'},
    {0x61, u'1', u'1'},     {0x62, u'2', u'2'},      {0x63, u'3', u'3'},      {0x64, u'4', u'4'},
    {0x65, u'5', u'5'},     {0x66, u'6', u'6'},      {0x67, u'7', u'7'},      {0x68, u'8', u'8'},
    {0x69, u'9', u'9'},     {0x6A, u'*', u'*'},      {0x6B, u'+', u'+'},      {0x6D, u'-', u'-'},
    {0x6E, u'.', u'.'},     {0x6F, u'/', u'/'},      {0xBA, u';', u':'},      {0xBB, u'=', u'+'},
    {0xBC, u',', u'<'},     {0xBD, u'-', u'_'},      {0xBE, u'.', u'>'},      {0xBF, u'/', u'?'},
    {0xC0, u'`', u'~'},     {0xDB, u'[', u'{'},      {0xDC, u'\\', u'|'},     {0xDD, u']', u'}'},
    {0xDE, u'\'', u'"'},
};

WCHAR CharacterFor(int virtualKey, bool shift, bool control, bool capsLock) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        if (control) return static_cast<WCHAR>(virtualKey - 'A' + 1);
        const bool upper = shift != capsLock;
        return static_cast<WCHAR>(upper ? virtualKey : virtualKey - 'A' + 'a');
    }
    if (control) {
        if (virtualKey == VK_RETURN) return 0x0A;
        if (virtualKey == VK_BACK) return 0x7F;
        return 0;
    }
    for (const KeyCharacters& row : kKeyCharacters) {
        if (row.virtualKey == virtualKey) return shift ? row.shifted : row.plain;
    }
    return 0;
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP ? TRUE : FALSE;
    }
    // The screen's layout said what the key types: that, accents and signs
    // included, in place of the US keyboard's.
    const std::optional<std::u16string> typed = ui::TypedWithKey(*msg);
    if (typed) {
        for (const char16_t character : *typed)
            ui::PostCharacterMessage(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character,
                                     msg->lParam);
    }
    if (typed && !typed->empty()) return TRUE;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool capsLock = (GetKeyState(VK_CAPITAL) & 0x0001) != 0;
    WCHAR character = CharacterFor(static_cast<int>(msg->wParam & 0xFF), shift, control, capsLock);
    // The layout said the key types nothing: the control characters alone
    // still come from the key (Backspace, Tab, Return, Escape, Control with
    // a letter), never a US keyboard's letter or sign.
    if (typed && character >= 0x20 && character != 0x7F) character = 0;
    if (character != 0) {
        ui::PostCharacterMessage(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character,
                                 msg->lParam);
    }
    return TRUE;
}
