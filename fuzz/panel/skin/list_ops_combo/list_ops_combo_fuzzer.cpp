// Any script of operations on a combo box and its drop list on a skinned
// dialog: the item store with any index (add, delete, select, texts and
// data), opening and closing by clicks, keys and the wheel on the open list,
// clicks and held presses anywhere on it (items, margins, scroll bar and
// buttons), focus loss and time. After every step the current index names an
// item or none, and an open list's hot index and scroll offset stay inside
// its content. The combo box goes with each input; the dialog serves them
// all, cleared after each as a new one stands (skin_fuzz_dialog.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/panel/skin/skin_fuzz_desktop.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_drop_list.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image_cache.h"
#include "platform/kernel/clock.h"
#include "platform/ui/input_keys.h"

namespace {

constexpr RECT kComboRect{20, 20, 140, 44};

class Input : public skin_fuzz::ByteScript {
public:
    using ByteScript::ByteScript;
    // Any index, mostly near the items.
    int Index() {
        const int value = static_cast<std::int16_t>(Byte() | (Byte() << 8));
        return (value & 0x100) != 0 ? value : value % 24;
    }
    std::u16string Text() {
        std::u16string text(Byte() % 40, u'\0');
        for (char16_t& c : text) c = static_cast<char16_t>(u' ' + Byte() % 95);
        return text;
    }
};

CxSkinComboBox* MakeCombo(skin_fuzz::Desktop& desktop, CxSkinDialog* dialog, Input& in) {
    auto* combo = new CxSkinComboBox;
    combo->SetLabelBkImage(desktop.Image("label.png", 120, 24, 0xFF203040).c_str());
    combo->SetLabelRect(4, 0, 96, 24);
    combo->SetDropButtonRect(RECT{100, 0, 120, 24});
    combo->SetDropButtonNormalImage(desktop.Image("arrow.png", 12, 12, 0xFFFFFFFF).c_str());
    combo->SetDropButtonSelectedImage(desktop.Image("arrow_on.png", 12, 12, 0xFFFF0000).c_str());
    combo->SetDropListHeight(in.Byte() % 160);
    combo->SetItemHeight(in.Byte() % 40);
    combo->SetDropListDynamicWidth(in.Byte() & 1);
    const int margin = in.Byte() % 8;
    combo->SetDropListMargin(margin, margin, margin, margin);
    combo->SetItemImage(1, desktop.Image("hot.png", 10, 10, 0xFF3060C0).c_str());
    if ((in.Byte() & 1) != 0) {
        combo->SetScrollBackgroundImage(desktop.Image("bar.png", 10, 40, 0xFF404040).c_str());
        combo->SetScrollThumbImage(desktop.Image("thumb.png", 10, 10, 0xFFC0C0C0).c_str());
        combo->SetScrollButtonImage(desktop.Image("up.png", 10, 10, 0xFF808000).c_str(), 1, 0);
        combo->SetScrollButtonImage(desktop.Image("down.png", 10, 10, 0xFF008080).c_str(), 0, 0);
    }
    const int items = in.Byte() % 32;
    for (int i = 0; i < items; ++i) combo->AddString((u"Item " + std::u16string(1, u'A' + i % 26)).c_str());
    return skin_fuzz::PlaceControl(dialog, kComboRect, u"combo", combo);
}

void Check(CxSkinComboBox* combo) {
    const int count = combo->GetCount();
    if (combo->GetCurSel() < -1 || combo->GetCurSel() >= count) __builtin_trap();
    CxSkinDropList* list = combo->GetDropList();
    if (list->m_hWnd == nullptr || !list->IsWindowVisible()) return;
    if (list->GetHotIndex() < -1 || list->GetHotIndex() >= count) __builtin_trap();
    if (list->GetScrollOffset() < 0) __builtin_trap();
}

constexpr int kKeys[] = {VK_UP, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_HOME, 'A'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skin_fuzz;
    static Desktop desktop;
    // The images are the desktop's, made once and never changed, so they are
    // decoded once and shared as the panel shares its installed skin's: each
    // input's combo box would otherwise read and decode all eight again.
    static const bool shared = [] {
        ShareSkinImagesUnder(u"C:\\skin\\");
        return true;
    }();
    (void)shared;
    static KeptDialog& kept = *new KeptDialog(300, 300);
    ui::InputDriver& input = desktop.input;
    Input in(data, size);

    CxSkinDialog* dialog = kept.Get();
    CxSkinComboBox* combo = MakeCombo(desktop, dialog, in);
    Pump();
    CRect window;
    dialog->GetWindowRect(&window);
    const POINT onCombo{window.left + kComboRect.left + 30, window.top + kComboRect.top + 12};
    const POINT onButton{window.left + kComboRect.left + 110, window.top + kComboRect.top + 12};
    const POINT elsewhere{window.left + 250, window.top + 250};
    const auto onList = [&](int x, int y) {
        CRect list(0, 0, 0, 0);
        if (combo->GetDropList()->m_hWnd != nullptr) combo->GetDropList()->GetWindowRect(&list);
        return POINT{list.left + x, list.top + y};
    };

    while (!in.Empty()) {
        switch (in.Byte() % 12) {
            case 0: combo->AddString(in.Text().c_str()); break;
            case 1: combo->DeleteString(in.Index()); break;
            case 2: combo->SetCurSel(in.Index(), in.Byte() & 1); break;
            case 3: combo->ResetContent(); break;
            case 4: {
                const int index = in.Index();
                std::u16string text;
                switch (in.Byte() % 5) {
                    case 0: combo->SetItemText(index, in.Text().c_str()); break;
                    case 1: combo->GetItemText(index); break;
                    case 2: combo->SetItemData(index, index * 7); break;
                    case 3: combo->GetItemData(index); break;
                    default: combo->CopyItemText(index, text); break;
                }
                break;
            }
            case 5: {
                const POINT at = (in.Byte() & 1) != 0 ? onButton : onCombo;
                input.MoveTo(at);
                input.Click(ui::MouseButton::Left, at);
                break;
            }
            case 6: input.PressKey(kKeys[in.Byte() % std::size(kKeys)]); break;
            case 7: {
                const POINT at = onList(in.Byte() % 160, in.Byte() % 160);
                input.MoveTo(at);
                input.Wheel((static_cast<int>(in.Byte() % 5) - 2) * 120, at);
                break;
            }
            case 8: {  // a move, then a click, anywhere on the list or just beside it
                const POINT at = onList(static_cast<int>(in.Byte()) - 8, static_cast<int>(in.Byte()) - 8);
                input.MoveTo(at);
                if ((in.Byte() & 1) != 0) input.Click(ui::MouseButton::Left, at);
                break;
            }
            case 9: {  // held: the scroll buttons repeat
                const POINT at = onList(static_cast<int>(in.Byte() % 160), static_cast<int>(in.Byte() % 160));
                input.MoveTo(at);
                input.Press(ui::MouseButton::Left, at);
                Pump();
                desktop.machine.Get<kernel::Clock>().Advance(std::chrono::milliseconds(in.Byte() * 8));
                Pump();
                input.Release(ui::MouseButton::Left, at);
                break;
            }
            case 10: desktop.machine.Get<kernel::Clock>().Advance(std::chrono::milliseconds(in.Byte() * 4)); break;
            default:
                input.MoveTo(elsewhere);
                input.Click(ui::MouseButton::Left, elsewhere);
                break;
        }
        Pump();
        Check(combo);
    }
    kept.Clear(desktop.machine);
    return 0;
}
