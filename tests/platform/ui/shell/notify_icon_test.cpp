#include "platform/ui/notify_icon_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "platform/ui/window_api.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

constexpr UINT kCallback = WM_APP + 7;

class NotifyIconTest : public WindowTest {
protected:
    NOTIFYICONDATAW Record(HWND window, UINT id, const char16_t* tip) {
        NOTIFYICONDATAW data;
        std::memset(&data, 0, sizeof(data));
        data.cbSize = sizeof(data);
        data.hWnd = window;
        data.uID = id;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = kCallback;
        data.hIcon = reinterpret_cast<HICON>(0x40);
        std::char_traits<char16_t>::copy(data.szTip, tip, std::char_traits<char16_t>::length(tip) + 1);
        return data;
    }
    NotificationArea& Area() { return MachineNotificationArea(machine_); }
};

TEST_F(NotifyIconTest, TheShellKeepsIconsByWindowAndIdAndRefusesWhatItCannotDo) {
    HWND window = Popup({0, 0, 10, 10});
    struct Row {
        const char* name;
        DWORD message;
        UINT id;
        DWORD size;
        BOOL result;
        size_t iconsAfter;
    };
    const Row rows[] = {
        {"add", NIM_ADD, 484, sizeof(NOTIFYICONDATAW), TRUE, 1},
        {"add the same icon again", NIM_ADD, 484, sizeof(NOTIFYICONDATAW), FALSE, 1},
        {"an older, smaller record", NIM_ADD, 485, 956, FALSE, 1},
        {"change a missing icon", NIM_MODIFY, 485, sizeof(NOTIFYICONDATAW), FALSE, 1},
        {"change", NIM_MODIFY, 484, sizeof(NOTIFYICONDATAW), TRUE, 1},
        {"delete a missing icon", NIM_DELETE, 485, sizeof(NOTIFYICONDATAW), FALSE, 1},
        {"delete", NIM_DELETE, 484, sizeof(NOTIFYICONDATAW), TRUE, 0},
        {"an unknown message", 9, 484, sizeof(NOTIFYICONDATAW), FALSE, 0},
    };
    for (const Row& row : rows) {
        NOTIFYICONDATAW data = Record(window, row.id, u"Orvanta");
        data.cbSize = row.size;
        EXPECT_EQ(Shell_NotifyIconW(row.message, &data), row.result) << row.name;
        EXPECT_EQ(Area().Icons().size(), row.iconsAfter) << row.name;
    }
    const auto calls = Area().Calls();
    ASSERT_EQ(calls.size(), std::size(rows));
    EXPECT_EQ(calls[0].data.cbSize, 976u);
    EXPECT_EQ(calls[2].result, FALSE);
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, nullptr), FALSE);
}

TEST_F(NotifyIconTest, AChangeKeepsWhatItsFlagsDoNotNameAndAClickPostsTheCallback) {
    HWND window = Popup({0, 0, 10, 10});
    NOTIFYICONDATAW data = Record(window, 484, u"Orvanta RGB 7.1");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    NOTIFYICONDATAW change = Record(window, 484, u"New tip");
    change.uFlags = NIF_TIP;
    change.hIcon = nullptr;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    const auto icon = Area().FindIcon(window, 484);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, u"New tip");
    EXPECT_EQ(icon->icon, reinterpret_cast<HICON>(0x40));
    EXPECT_EQ(icon->callbackMessage, kCallback);

    EXPECT_TRUE(Area().Notify(window, 484, WM_LBUTTONUP));
    EXPECT_FALSE(Area().Notify(window, 485, WM_LBUTTONUP));
    Pump();
    const auto delivered = Log().Of(kCallback);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].wParam, 484u);
    EXPECT_EQ(delivered[0].lParam, static_cast<LPARAM>(WM_LBUTTONUP));
}

// The screen's notification area learns of every change that took, and of
// nothing the shell refused.
TEST_F(NotifyIconTest, TheChangeListenerHearsEveryChangeThatTook) {
    HWND window = Popup({0, 0, 10, 10});
    int told = 0;
    Area().SetChangeListener([&told] { ++told; });
    NOTIFYICONDATAW data = Record(window, 484, u"Orvanta");
    const struct {
        const char* name;
        DWORD message;
        int toldAfter;
    } rows[] = {
        {"add", NIM_ADD, 1}, {"add again (refused)", NIM_ADD, 1}, {"change", NIM_MODIFY, 2},
        {"delete", NIM_DELETE, 3}, {"delete again (refused)", NIM_DELETE, 3},
    };
    for (const auto& row : rows) {
        Shell_NotifyIconW(row.message, &data);
        EXPECT_EQ(told, row.toldAfter) << row.name;
    }
    Area().SetChangeListener(nullptr);
    Shell_NotifyIconW(NIM_ADD, &data);
    EXPECT_EQ(told, 3);
}

// The shell answers where an icon stands only once the presenter has said
// where it shows it; a bad identifier or no rectangle is refused.
TEST_F(NotifyIconTest, TheIconsRectangleIsKnownOnceThePresenterShowsIt) {
    HWND window = Popup({0, 0, 10, 10});
    NOTIFYICONDATAW data = Record(window, 4, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof(identifier);
    identifier.hWnd = window;
    identifier.uID = 4;
    NOTIFYICONIDENTIFIER wrongSize = identifier;
    wrongSize.cbSize = sizeof(identifier) - 1;
    NOTIFYICONIDENTIFIER otherIcon = identifier;
    otherIcon.uID = 5;
    RECT rect{};
    EXPECT_EQ(Shell_NotifyIconGetRect(&identifier, &rect), E_FAIL);  // not shown anywhere yet
    EXPECT_FALSE(Area().SetIconRect(window, 5, RECT{1, 2, 3, 4}));
    ASSERT_TRUE(Area().SetIconRect(window, 4, RECT{1880, 1044, 1902, 1066}));
    struct Row {
        const char* name;
        const NOTIFYICONIDENTIFIER* identifier;
        RECT* rect;
        HRESULT result;
    };
    const Row rows[] = {
        {"the icon", &identifier, &rect, S_OK},
        {"no identifier", nullptr, &rect, E_INVALIDARG},
        {"no rectangle", &identifier, nullptr, E_INVALIDARG},
        {"an identifier of another size", &wrongSize, &rect, E_INVALIDARG},
        {"an icon not added", &otherIcon, &rect, E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rect = RECT{};
        EXPECT_EQ(Shell_NotifyIconGetRect(row.identifier, row.rect), row.result);
        if (row.result == S_OK) {
            EXPECT_EQ(std::tuple(rect.left, rect.top, rect.right, rect.bottom), std::tuple(1880, 1044, 1902, 1066));
        }
    }
}

}  // namespace
}  // namespace ui::testing
