/*
 * Checks small helpers the panel relies on: wide formatting, conversion to narrow text, ASCII
 * upper-casing, value comparison and the clearing of queued mouse input. Most are plain functions
 * tested with rows of input and expected output. The mouse test instead needs a simulated machine
 * with a window and a message queue, which it builds before posting anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panel/framework/mouse_queue.h"
#include "panel/framework/value_compare.h"
#include "panel/framework/wide_format.h"
#include "panel/shell/ascii_case.h"
#include "platform/kernel/machine.h"
#include "platform/ui/codepage_api.h"
#include "platform/ui/window_api.h"

namespace {

TEST(FormatWideString, FormatsWithWindowsSemantics) {
    EXPECT_EQ(FormatWideString(u"CxSkinCtrl::SetFontSize: font size is invalid (nFontSize=%d)!", -1),
              u"CxSkinCtrl::SetFontSize: font size is invalid (nFontSize=-1)!");
    EXPECT_EQ(FormatWideString(u"SetSkin: failed to load over image (%s)!", u"img\\o.png"),
              u"SetSkin: failed to load over image (img\\o.png)!");
    // In a wide format %s takes wide text and %S narrow text; swapping them would misread the
    // argument.
    EXPECT_EQ(FormatWideString(u"%S|%.2f", "narrow", 2.5), u"narrow|2.50");
    const std::u16string longText(5000, u'w');
    EXPECT_EQ(FormatWideString(u"<%s>", longText.c_str()).size(), 5002u);  // measured, never cut
}

TEST(FormatWideString, NullFormatOrNothingFormattedGivesEmpty) {
    EXPECT_EQ(FormatWideString(nullptr), u"");
    EXPECT_EQ(FormatWideString(u""), u"");
    EXPECT_EQ(FormatWideString(u"%s", u""), u"");
}

struct NarrowCase {
    const char* name;
    const WCHAR* text;
    UINT codePage;
    const char* expected;  // null: no copy
};

// CP_ACP behaves as code page 1252 here: the euro sign becomes the byte 80, and a letter it lacks
// becomes a question mark. A code page that is not installed gives no copy at all, unlike a single
// letter that cannot be converted.
const NarrowCase kNarrowCases[] = {
    {"null text", nullptr, CP_ACP, nullptr},
    {"empty text", u"", CP_ACP, nullptr},
    {"number", u"-12.75", CP_ACP, "-12.75"},
    {"western letters in 1252", u"\u00C4\u00E9\u20AC", CP_ACP, "\xC4\xE9\x80"},
    {"a letter 1252 lacks", u"\u03A9x", CP_ACP, "?x"},
    {"utf-8", u"\u00E9", CP_UTF8, "\xC3\xA9"},
    {"a code page not installed", u"abc", 932, nullptr},
};

TEST(WideToNarrow, RowsOfTextAndCodePages) {
    for (const NarrowCase& row : kNarrowCases) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<char[]> narrow = WideToNarrow(row.text, row.codePage);
        // Null and empty text both give a null pointer, not an empty string, so callers must test
        // the result before reading it.
        if (row.expected == nullptr) {
            EXPECT_EQ(narrow, nullptr);
        } else {
            ASSERT_NE(narrow, nullptr);
            EXPECT_STREQ(narrow.get(), row.expected);
        }
    }
    EXPECT_STREQ(WideToAnsi(u"caf\u00E9").get(), "caf\xE9");
    EXPECT_EQ(WideToAnsi(u""), nullptr);
}

TEST(UpperCaseAscii, OnlyAsciiLettersChange) {
    struct Row {
        std::u16string text;
        std::u16string expected;
    };
    // The second row holds the characters just outside the letter ranges: ` and { around a to z, @
    // and [ around A to Z. A range check off by one would change them.
    const Row rows[] = {
        {u"usb\\vid_1a2b&pid_00ff", u"USB\\VID_1A2B&PID_00FF"},
        {u"az AZ 09 `{@[", u"AZ AZ 09 `{@["},           // the neighbours of the letter ranges stay
        {u"\u00e9\u00e0\u00ff\u0101x", u"\u00e9\u00e0\u00ff\u0101X"},  // accented letters stay
        {u"", u""},
    };
    for (const Row& row : rows) {
        // The helper changes its argument in place, so it gets a copy of the constant row.
        std::u16string text = row.text;
        UpperCaseAscii(text);
        EXPECT_EQ(text, row.expected);
    }
}

TEST(Comparisons, NearlyEqualIsStrictAndSameArgbColorComparesEveryByte) {
    struct Row {
        float a, b, tolerance;
        bool expected;
    };
    // The difference must be below the tolerance, not equal to it: 5 and 5 with tolerance 0 are
    // not nearly equal. Signs do not matter, since -0.01 and 0.01 lie 0.02 apart, within 0.03.
    const Row rows[] = {
        {1.0f, 1.04f, 0.03f, false}, {1.0f, 1.02f, 0.03f, true}, {5.0f, 5.0f, 0.0f, false},
        {-0.01f, 0.01f, 0.03f, true}, {1.0f, 1.0f, 0.0019f, true},
    };
    for (const Row& row : rows) EXPECT_EQ(NearlyEqual(row.a, row.b, row.tolerance), row.expected) << row.a << " " << row.b;
    EXPECT_TRUE(SameArgbColor(0x80FF0000, 0x80FF0000));
    EXPECT_FALSE(SameArgbColor(0x80FF0000, 0xFFFF0000));  // alpha differs
    EXPECT_FALSE(SameArgbColor(0xFF000001, 0xFF000000));  // blue differs
}

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(DiscardMouseMessages, RemovesQueuedMouseInputAndKeepsTheRest) {
    kernel::Machine machine;
    // Declared after the machine so that it ends first, while the machine still exists.
    kernel::MachineScope scope(machine);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = u"Plain";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND hwnd = CreateWindowExW(0, u"Plain", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The loop below empties the queue of messages left by creating the window, so only the posted
    // ones are counted later.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);

    // Mouse input and other messages alternate, so a helper that stopped at the first other
    // message would leave some behind. WM_MOUSELEAVE lies outside the range of mouse input
    // messages and stays.
    const UINT posted[] = {WM_MOUSEMOVE, WM_KEYDOWN, WM_LBUTTONDOWN, WM_USER + 1, WM_MOUSEHWHEEL, WM_LBUTTONUP,
                           WM_MOUSELEAVE};
    for (UINT message : posted) ASSERT_TRUE(PostMessageW(hwnd, message, 0, 0));
    // The result is 0 although four messages are removed, so it is not a count of them.
    EXPECT_EQ(DiscardMouseMessages(), 0);
    std::vector<UINT> left;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) left.push_back(msg.message);
    // The remaining messages must also keep the order in which they were posted.
    EXPECT_EQ(left, (std::vector<UINT>{WM_KEYDOWN, WM_USER + 1, WM_MOUSELEAVE}));
    DestroyWindow(hwnd);
}

}  // namespace
