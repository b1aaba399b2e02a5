// Any script of input into a focused text box on a skinned dialog: keys with
// Shift and Ctrl, characters, input-method results, clipboard text pasted,
// pointer presses, moves, double and right clicks at any point, menu
// commands, the box's modes (read-only, password, number filters, limit,
// hint, clearing on focus) and time for the caret. After every step caret,
// anchor and scroll index stay inside the text, and no edit but SetText
// (which the limit does not bind; the hint, shown again when the empty box
// loses the focus, is set through it) grows the text past the limit. The
// boxes go with each input; the dialog serves them all, cleared after each
// as a new one stands (skin_fuzz_dialog.h). It paints what the step changed
// once, before the checks, rather than at every change (every caret step and
// blink redrew and published the box at once).
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/panel/skin/skin_fuzz_desktop.h"
#include "panel/skin/skin_text_box.h"
#include "platform/kernel/clock.h"
#include "platform/ui/clipboard_api.h"
#include "platform/ui/input_keys.h"

namespace {

constexpr RECT kBoxRect{10, 10, 190, 34};
constexpr RECT kOtherRect{10, 50, 190, 74};
constexpr char16_t kHint[] = u"Name";

class Input : public skin_fuzz::ByteScript {
public:
    using ByteScript::ByteScript;
    char16_t Unit() { return static_cast<char16_t>(Byte() | (Byte() << 8)); }
    std::u16string Text() {
        std::u16string text(Byte() % 24, u'\0');
        for (char16_t& c : text) c = Unit();
        return text;
    }
    // Mostly printable, sometimes anything: filters and the limit see both.
    char16_t Character() {
        const std::uint8_t kind = Byte();
        return (kind & 0x80) != 0 ? Unit() : static_cast<char16_t>(u' ' + kind % 95);
    }
};

// The keys the box reads, and a few it must leave alone.
constexpr int kKeys[] = {VK_LEFT, VK_RIGHT, VK_HOME, VK_END,    VK_DELETE, VK_BACK, VK_RETURN, VK_UP,
                         VK_DOWN, VK_INSERT, VK_APPS, VK_ESCAPE, 'A',       'C',     'X',       'V'};
constexpr const char16_t* kMenuCommands[] = {u"TextBox_Cut", u"TextBox_Copy", u"TextBox_Paste", u"TextBox_Delete",
                                             u"TextBox_SelectAll", u"Unknown"};

void SetClipboardText(const std::u16string& text) {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(memory);
        SetClipboardData(CF_UNICODETEXT, memory);
    }
    CloseClipboard();
}

// The fonts' glyph caches, and the drawn glyphs', hold every code unit of
// the plane before the first input, as a panel's would after long use. An
// input typing a unit no earlier one typed would otherwise leave cache
// entries behind, the fuzzer would take them for a possible leak and run the
// input again (a quarter of all inputs did). The boxes' font (no face named:
// the sans-serif default), upright and italic (the hint), drawn as the boxes
// draw; surrogates alone stand for one replacement character.
void FillGlyphCaches() {
    std::u16string plane;
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit)
        if (unit < 0xD800 || unit > 0xDFFF) plane.push_back(static_cast<char16_t>(unit));
    constexpr int kSide = 512;
    constexpr size_t kPiece = 1024;  // wraps to a few lines that fit the side
    Gdiplus::Bitmap surface(kSide, kSide, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&surface);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF000000));
    for (const int style : {Gdiplus::FontStyleRegular, Gdiplus::FontStyleItalic}) {
        const Gdiplus::Font font(Gdiplus::FontFamily::GenericSansSerif(), 10.0f, style, Gdiplus::UnitPoint);
        for (size_t at = 0; at < plane.size(); at += kPiece) {
            const std::u16string_view piece = std::u16string_view(plane).substr(at, kPiece);
            graphics.DrawString(piece.data(), static_cast<INT>(piece.size()), &font,
                                Gdiplus::RectF(0, 0, kSide, kSide), nullptr, &brush);
        }
    }
}

void Check(const CTextBoxEditor& editor, std::size_t lengthBefore, bool hinted) {
    const int length = editor.Length();
    if (editor.Caret() < 0 || editor.Caret() > length) __builtin_trap();
    if (editor.Anchor() < 0 || editor.Anchor() > length) __builtin_trap();
    if (editor.ScrollIndex() < 0 || editor.ScrollIndex() > length) __builtin_trap();
    if (hinted && editor.Text() == kHint) return;
    if (static_cast<std::size_t>(length) > lengthBefore && length > editor.MaxLength()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skin_fuzz;
    static Desktop desktop;
    static GatheringDialog& gathering = *Show(CreateHidden(new GatheringDialog, 200, 100));
    static KeptDialog& kept = *new KeptDialog(&gathering);
    static const bool filled = (FillGlyphCaches(), true);
    (void)filled;
    ui::InputDriver& input = desktop.input;
    Input in(data, size);

    CxSkinDialog* dialog = &gathering;
    auto* box = new CxSkinTextBox;
    box->SetMaxLength(in.Byte() % 40);
    const bool hinted = (in.Byte() & 1) != 0;
    if (hinted) box->SetInputHintText(kHint);
    box = PlaceControl(dialog, kBoxRect, u"box", box);
    PlaceControl(dialog, kOtherRect, u"other", new CxSkinTextBox);
    Pump();
    gathering.Paint();
    CRect window;
    dialog->GetWindowRect(&window);
    const auto screen = [&](int x, int y) { return POINT{window.left + x, window.top + y}; };
    const POINT inBox = screen(30, 22), inOther = screen(30, 62);
    input.MoveTo(inBox);
    input.Click(ui::MouseButton::Left, inBox);
    Pump();

    constexpr int kModifiers[] = {0, VK_SHIFT, VK_CONTROL};
    while (!in.Empty()) {
        std::size_t before = box->Editor().Text().size();
        switch (in.Byte() % 12) {
            case 0: input.TypeCharacter(in.Character()); break;
            case 1: {
                const int key = kKeys[in.Byte() % std::size(kKeys)];
                const int modifier = kModifiers[in.Byte() % std::size(kModifiers)];
                if (modifier != 0) input.KeyDown(modifier);
                input.PressKey(key);
                if (modifier != 0) input.KeyUp(modifier);
                break;
            }
            case 2: input.ComposeIme(in.Text()); break;
            case 3:
                SetClipboardText(in.Text());
                input.KeyDown(VK_CONTROL);
                input.PressKey('V');
                input.KeyUp(VK_CONTROL);
                break;
            case 4: {  // a pointer step anywhere on the dialog or a little outside
                const POINT at = screen(static_cast<int>(in.Byte()) - 28, static_cast<int>(in.Byte() % 128) - 14);
                input.MoveTo(at);
                switch (in.Byte() % 5) {
                    case 0: input.Press(ui::MouseButton::Left, at); break;
                    case 1: input.Release(ui::MouseButton::Left, at); break;
                    case 2: input.Click(ui::MouseButton::Left, at); input.Click(ui::MouseButton::Left, at); break;
                    case 3: input.Click(ui::MouseButton::Right, at); break;
                    default: break;  // a move only
                }
                break;
            }
            case 5: {
                const int value = in.Byte();
                switch (in.Byte() % 6) {
                    case 0: box->SetReadOnly(value & 1); break;
                    case 1: box->SetPassword(value & 1); break;
                    case 2: box->SetNumberOnly(value & 1); break;
                    case 3: box->SetNatural(value & 1); break;
                    case 4: box->SetMaxLength(value % 40); break;
                    default: box->SetClearText(value & 1); break;
                }
                break;
            }
            case 6:
                before = SIZE_MAX;  // SetText is not bound by the limit
                box->SetText(in.Text().c_str(), in.Byte() & 1);
                break;
            case 7: box->DoMenuCommand(kMenuCommands[in.Byte() % std::size(kMenuCommands)]); break;
            case 8:  // the focus goes to the other box and comes back
                input.Click(ui::MouseButton::Left, inOther);
                Pump();
                input.Click(ui::MouseButton::Left, inBox);
                break;
            case 9: desktop.machine.Get<kernel::Clock>().Advance(std::chrono::milliseconds(in.Byte() * 4)); break;
            case 10: input.Wheel((static_cast<int>(in.Byte()) - 128) * 8, inBox); break;
            default: input.PressKey(VK_TAB); break;
        }
        Pump();
        gathering.Paint();
        Check(box->Editor(), before, hinted);
    }
    input.Release(ui::MouseButton::Left, inBox);
    Pump();
    kept.Clear(desktop.machine);
    gathering.Paint();
    // The clipboard goes back empty, as a fresh machine's stands: what one
    // input cut or copied is not pasted by the next.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    return 0;
}
