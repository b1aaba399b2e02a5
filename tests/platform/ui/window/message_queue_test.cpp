#include <thread>

#include "platform/ui/input_driver.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

TEST_F(WindowTest, PeekHonoursRangesWindowsAndRemoval) {
    HWND a = Popup({0, 0, 10, 10});
    HWND b = Popup({0, 0, 10, 10});
    Pump();
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 2, 2, 0);
    PostMessageW(nullptr, WM_USER + 3, 3, 0);  // a thread message
    PostMessageW(a, WM_APP, 4, 0);

    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
    HWND a = Popup({0, 0, 10, 10});
    Pump();
    PostQuitMessage(3);
    PostMessageW(a, WM_USER, 0, 0);
    MSG msg{};
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, PostingToMissingOrDestroyedWindowsLosesNothingElse) {
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234560), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    HWND a = Popup({0, 0, 10, 10});
    HWND b = Popup({0, 0, 10, 10});
    Pump();
    PostMessageW(a, WM_USER, 1, 0);
    PostMessageW(b, WM_USER, 2, 0);
    DestroyWindow(a);
    Log().Clear();
    Pump();
    ASSERT_EQ(Log().Of(WM_USER).size(), 1u);
    EXPECT_EQ(Log().Of(WM_USER)[0].hwnd, b);
}

TEST_F(WindowTest, BroadcastReachesEveryTopLevelWindowButNoChild) {
    HWND a = Popup({0, 0, 10, 10});
    HWND b = Popup({0, 0, 10, 10}, 0, nullptr, WS_POPUP);
    Child(a, {0, 0, 5, 5});
    Pump();
    Log().Clear();
    const UINT activation = RegisterWindowMessageW(u"Some activation message");
    PostMessageW(HWND_BROADCAST, activation, 24, 0);
    Pump();
    auto seen = Log().Of(activation);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE((seen[0].hwnd == a && seen[1].hwnd == b) || (seen[0].hwnd == b && seen[1].hwnd == a));
    EXPECT_EQ(seen[0].wParam, 24u);
}

TEST_F(WindowTest, RegisteredMessagesShareOneIdPerName) {
    const UINT first = RegisterWindowMessageW(u"Orvanta tray notification");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"ORVANTA TRAY NOTIFICATION"), first);
    EXPECT_NE(RegisterWindowMessageW(u"Another"), first);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(WindowTest, SendFromAnotherThreadIsHandledByTheOwnersPump) {
    HWND owner = Popup({0, 0, 10, 10});
    Pump();
    HWND workerWindow = nullptr;
    // The owner answers by sending back to the worker's window: the worker,
    // while it waits, must still take that message.
    Log().SetHandler(owner, [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER + 5) return std::nullopt;
        return static_cast<LRESULT>(wParam) * 2 + SendMessageW(workerWindow, WM_USER + 6, 0, 0);
    });
    LRESULT answer = 0;
    std::thread worker([&] {
        kernel::MachineScope scope(machine_);
        workerWindow = Popup({0, 0, 1, 1}, WS_EX_NOACTIVATE, nullptr, WS_POPUP);
        Log().SetHandler(workerWindow, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER + 6) return 1;
            return std::nullopt;
        });
        answer = SendMessageW(owner, WM_USER + 5, 20, 0);
        PostMessageW(owner, WM_USER + 7, 0, 0);
    });
    MSG msg{};
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));  // returns at the post after the send
    EXPECT_EQ(msg.message, WM_USER + 7u);
    worker.join();
    EXPECT_EQ(answer, 41);
    auto handled = Log().Of(WM_USER + 5);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].threadId, CurrentThreadIdForTest());
    auto back = Log().Of(WM_USER + 6);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0].threadId, CurrentThreadIdForTest());
}

TEST_F(WindowTest, TranslateTurnsKeysIntoCharactersBeforeLaterInput) {
    HWND top = Popup({0, 0, 10, 10});
    Pump();
    ASSERT_EQ(GetFocus(), top);
    ui::InputDriver input(machine_);
    input.KeyDown(VK_SHIFT);
    input.PressKey('A');
    input.KeyUp(VK_SHIFT);
    input.PressKey('1');
    input.KeyDown(VK_CONTROL);
    input.PressKey('V');
    input.KeyUp(VK_CONTROL);
    Log().Clear();
    Pump();
    std::u16string typed;
    for (const Delivered& entry : Log().Of(WM_CHAR)) typed += static_cast<char16_t>(entry.wParam);
    EXPECT_EQ(typed, std::u16string(u"A1\x16"));
    // The character arrives right after its key-down, ahead of the key-up.
    auto sequence = Log().Sequence({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    ASSERT_GE(sequence.size(), 4u);
    EXPECT_EQ(sequence[1].second, WM_KEYDOWN);
    EXPECT_EQ(sequence[2].second, WM_CHAR);
    EXPECT_EQ(sequence[3].second, WM_KEYUP);
}

}  // namespace
}  // namespace ui::testing
