// Three popup menus driven through their interface and their window's
// messages with any index, margin, width, align and point: items come and
// go while the menus are open, hover, fade, sub-menus link in any pattern
// (cycles included). The hover index always names an item or -1, the fade
// stays within its ten steps, an open sub-menu is one of the three, and a
// hidden menu has none open.
#include <array>
#include <memory>
#include <string>

#include "fuzz/panel/skin/list_ops/list_ops.h"
#include "fuzz/panel/skin/skin_fuzz_desktop.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_win.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/window_api.h"

namespace list_ops {
namespace {

constexpr int kMenus = 3;
constexpr int kMaxSteps = 256;
constexpr int kFlags[] = {0, CxSkinMenuItem::kSeparator, CxSkinMenuItem::kChecked, CxSkinMenuItem::kDisabled,
                          CxSkinMenuItem::kGrayed, CxSkinMenuItem::kChecked | CxSkinMenuItem::kDisabled};
constexpr const char16_t* kNames[] = {u"Cut", u"Copy", u"Paste", u""};

// One machine for the whole run, with GDI+ and a window to own the menus.
struct Desk {
    Desk() : scope(machine) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        owner.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr);
    }
    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    CWnd owner;
};

using skin_fuzz::Pump;

LPARAM Point(Script& in) {
    const auto x = static_cast<WORD>(static_cast<std::int16_t>(in.Byte() | (in.Byte() << 8)) % 600);
    const auto y = static_cast<WORD>(static_cast<std::int16_t>(in.Byte() | (in.Byte() << 8)) % 600);
    return MAKELPARAM(x, y);
}

int Small(Script& in) { return static_cast<std::int8_t>(in.Byte()); }

CxSkinMenuItem* NewItem(Script& in) {
    auto* item = new CxSkinMenuItem;
    item->SetId(in.Byte());
    item->SetName(kNames[in.Byte() % std::size(kNames)]);
    item->SetFlags(kFlags[in.Byte() % std::size(kFlags)]);
    item->SetTitleWidth(Small(in));
    item->SetHeight(Small(in));
    item->SetEffect(in.Byte() % 4);
    item->SetText(std::u16string(in.Byte() % 16, u'W').c_str());
    return item;
}

void Check(const std::array<std::unique_ptr<CxSkinMenu>, kMenus>& menus) {
    for (const auto& menu : menus) {
        const int hover = menu->GetHoverIndex();
        if (hover < -1 || hover >= menu->GetItemCount()) __builtin_trap();
        if (menu->GetFadeStep() < 0 || menu->GetFadeStep() > CxSkinMenu::kFadeSteps) __builtin_trap();
        CxSkinMenu* open = menu->GetOpenSubMenu();
        if (open != nullptr && open != menus[0].get() && open != menus[1].get() && open != menus[2].get())
            __builtin_trap();
        if (!menu->IsWindowVisible() && open != nullptr && open->IsWindowVisible()) __builtin_trap();
    }
}

}  // namespace

void MenuOperations(Script& in) {
    // Never destroyed: at exit the window system's own statics may already be gone.
    static Desk& desk = *new Desk;
    std::array<std::unique_ptr<CxSkinMenu>, kMenus> menus;
    for (auto& menu : menus) {
        menu = std::make_unique<CxSkinMenu>();
        menu->CreateWindowFor(&desk.owner);
    }
    for (int step = 0; step < kMaxSteps && !in.Empty(); ++step) {
        CxSkinMenu& menu = *menus[in.Byte() % kMenus];
        const HWND window = menu.m_hWnd;
        switch (in.Byte() % 17) {
            case 0: menu.AddItem(NewItem(in)); break;
            case 1: menu.RemoveItem(Small(in)); break;
            case 2: menu.EnableItem(kNames[in.Byte() % std::size(kNames)], in.Byte() & 1); break;
            case 3: {
                const int index = Small(in);
                if ((menu.GetItem(index) != nullptr) != (index >= 0 && index < menu.GetItemCount())) __builtin_trap();
                break;
            }
            case 4: menu.SetItemMargin(Small(in), Small(in), Small(in), Small(in)); break;
            case 5: menu.SetBackgroundMargin(Small(in), Small(in), Small(in), Small(in)); break;
            case 6:
                menu.SetMaxWidth(Small(in) * 4);
                menu.SetDynamicWidth(in.Byte() & 1);
                break;
            case 7:
                menu.SetTrackingAlign(in.Byte() % 4);
                menu.SetTrackingOffset(Small(in), Small(in));
                break;
            case 8: {
                const LPARAM at = Point(in);
                menu.TrackPopup(static_cast<SHORT>(LOWORD(at)) * 4, static_cast<SHORT>(HIWORD(at)) * 2);
                break;
            }
            case 9: PostMessageW(window, WM_MOUSEMOVE, 0, Point(in)); break;
            case 10: PostMessageW(window, WM_LBUTTONUP, 0, Point(in)); break;
            case 11: PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(in)); break;
            case 12: PostMessageW(window, WM_KEYDOWN, in.Byte(), 0); break;
            case 13: PostMessageW(window, WM_TIMER, CxSkinMenu::kFadeTimer, 0); break;
            case 14: menu.ShowWindow(SW_HIDE); break;
            case 15:
                if (CxSkinMenuItem* item = menu.GetItem(Small(in))) {
                    const int pick = in.Byte() % (kMenus + 1);
                    item->SetSubMenu(pick < kMenus ? menus[pick].get() : nullptr);
                }
                break;
            case 16: SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
        }
        Pump();
        Check(menus);
    }
    for (auto& menu : menus) menu.reset();
    Pump();
}

}  // namespace list_ops
