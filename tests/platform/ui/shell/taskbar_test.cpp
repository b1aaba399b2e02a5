#include <gtest/gtest.h>

#include "platform/ui/accessibility_api.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/window_api.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

VARIANT Index(LONG value) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

IAccessible* AccChild(IAccessible* parent, LONG index) {
    IDispatch* dispatch = nullptr;
    if (parent->get_accChild(Index(index), &dispatch) != S_OK) return nullptr;
    IAccessible* child = nullptr;
    dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child));
    dispatch->Release();
    return child;
}

class TaskbarTest : public WindowTest {
protected:
    TaskbarLayout Layout(bool pager) {
        TaskbarLayout layout;
        layout.rect = {0, 1040, 1920, 1080};
        layout.pager = pager;
        layout.buttons = {{u"Clock", {1800, 1044, 1824, 1076}}, {u"Orvanta RGB 7.1", {1760, 1044, 1784, 1076}}};
        return layout;
    }
    // The buttons' object, reached as the notification area's users reach it.
    IAccessible* Buttons(bool pager) {
        HWND tray = FindWindowW(u"Shell_TrayWnd", nullptr);
        HWND area = FindWindowExW(tray, nullptr, u"TrayNotifyWnd", nullptr);
        HWND host = FindWindowExW(area, nullptr, pager ? u"SysPager" : u"ToolbarWindow32", nullptr);
        IAccessible* object = nullptr;
        if (AccessibleObjectFromWindow(host, OBJID_WINDOW, IID_IAccessible, reinterpret_cast<void**>(&object)) != S_OK)
            return nullptr;
        const std::vector<LONG> path = pager ? std::vector<LONG>{3, 0, 3} : std::vector<LONG>{3};
        for (LONG index : path) {
            IAccessible* next = AccChild(object, index);
            object->Release();
            object = next;
            if (object == nullptr) return nullptr;
        }
        return object;
    }
};

TEST_F(TaskbarTest, TheButtonsSitWhereTheLayoutPlacedThemBehindAPagerOrAToolbar) {
    for (bool pager : {true, false}) {
        MachineTaskbar(machine_).Place(Layout(pager));
        IAccessible* buttons = Buttons(pager);
        ASSERT_NE(buttons, nullptr) << pager;
        LONG count = 0;
        ASSERT_EQ(buttons->get_accChildCount(&count), S_OK);
        EXPECT_EQ(count, 2);
        BSTR name = nullptr;
        ASSERT_EQ(buttons->get_accName(Index(2), &name), S_OK);
        EXPECT_EQ(std::u16string(name), u"Orvanta RGB 7.1");
        SysFreeString(name);
        LONG left = 0, top = 0, width = 0, height = 0;
        ASSERT_EQ(buttons->accLocation(&left, &top, &width, &height, Index(2)), S_OK);
        EXPECT_EQ(left, 1760);
        EXPECT_EQ(top, 1044);
        EXPECT_EQ(width, 24);
        EXPECT_EQ(height, 32);
        // Elements are 1 to the count; objects below the count.
        EXPECT_EQ(buttons->get_accName(Index(3), &name), E_INVALIDARG);
        IDispatch* none = nullptr;
        EXPECT_EQ(buttons->get_accChild(Index(2), &none), E_INVALIDARG);
        EXPECT_EQ(none, nullptr);
        buttons->Release();
        EXPECT_EQ(MachineAccessibility(machine_).LiveObjects(), 0);
    }
}

TEST_F(TaskbarTest, AWindowWithoutATreeHasNoAccessibleObject) {
    HWND plain = Popup({0, 0, 10, 10});
    IAccessible* object = reinterpret_cast<IAccessible*>(0x1);
    EXPECT_EQ(AccessibleObjectFromWindow(plain, OBJID_WINDOW, IID_IAccessible, reinterpret_cast<void**>(&object)),
              E_FAIL);
    EXPECT_EQ(object, nullptr);
    DestroyWindow(plain);
    EXPECT_EQ(AccessibleObjectFromWindow(plain, OBJID_WINDOW, IID_IAccessible, reinterpret_cast<void**>(&object)),
              E_INVALIDARG);
}

TEST_F(TaskbarTest, TheNotificationAreaCountsItsRepaints) {
    Taskbar& taskbar = MachineTaskbar(machine_);
    taskbar.Place(Layout(true));
    HWND area = FindWindowExW(FindWindowW(u"Shell_TrayWnd", nullptr), nullptr, u"TrayNotifyWnd", nullptr);
    ASSERT_EQ(area, taskbar.NotificationWindow());
    const int before = taskbar.NotificationPaints();
    InvalidateRect(area, nullptr, TRUE);
    UpdateWindow(area);
    EXPECT_EQ(taskbar.NotificationPaints(), before + 1);
    taskbar.Remove();
    EXPECT_EQ(FindWindowW(u"Shell_TrayWnd", nullptr), nullptr);
}

TEST_F(TaskbarTest, AnApplicationBarHearsOfFullScreenApplicationsOnce) {
    HWND window = Popup({0, 0, 10, 10});
    APPBARDATA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uCallbackMessage = 1174;
    EXPECT_EQ(SHAppBarMessage(ABM_NEW, &data), TRUE);
    EXPECT_EQ(SHAppBarMessage(ABM_NEW, &data), FALSE);
    APPBARDATA small = data;
    small.cbSize = 40;
    EXPECT_EQ(SHAppBarMessage(ABM_NEW, &small), FALSE);
    MachineTaskbar(machine_).SetFullScreenApp(true);
    MachineTaskbar(machine_).SetFullScreenApp(false);
    Pump();
    const auto delivered = Log().Of(1174);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].wParam, ABN_FULLSCREENAPP);
    EXPECT_EQ(delivered[0].lParam, 1);
    EXPECT_EQ(delivered[1].lParam, 0);
    EXPECT_EQ(SHAppBarMessage(ABM_REMOVE, &data), TRUE);
    EXPECT_TRUE(MachineTaskbar(machine_).AppBars().empty());
}

}  // namespace
}  // namespace ui::testing
