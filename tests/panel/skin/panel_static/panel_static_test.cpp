// The scrolling panel (wheel, paging, animated scrolls, clicks after a
// scroll) and the static (borders, clones, sizes, the eyedropper).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "panel/skin/skin_button.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_static.h"
#include "platform/ui/display.h"
#include "platform/ui/layered_window.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

// Drives a scrolling panel and statics on a small test dialog through window messages and direct
// calls, then compares scroll positions, child rectangles, recorded handler texts and snapshot
// pixels with expected values. A test makes the dialog first, attaches a recording handler where
// reports matter, adds its controls and then acts. Input is sent to the dialog, which passes it to
// the control under the point. The helpers share the dialog and handler pointers, so sending input
// needs a dialog made beforehand. This rectangle makes the panel 200 by 100 pixels, with its
// corner at (20, 20).
constexpr RECT kPanelRect{20, 20, 220, 120};

class PanelStaticTest : public DialogTest {
protected:
    // Each call builds a new dialog and overwrites handler_, so pointers from an earlier call must
    // not be used afterwards.
    CxSkinPanel* MakePanel() {
        MakeDialog(300, 200);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        return MakeControl(dialog_, kPanelRect, u"list", new CxSkinPanel);
    }
    // A wheel message carries screen coordinates, unlike the button messages in Click, hence the
    // conversion. The signed delta travels as its 16-bit pattern in the high word: -120 goes out
    // as 0xFF88.
    void Wheel(CPoint client, short delta) {
        const CPoint screen = ScreenPoint(client);
        dialog_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)),
                             MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    }
    // SendMessage returns once the dialog has handled the message, so the reports can be read
    // straight afterwards. The move goes first, so that entering a control is reported ahead of
    // the click on it.
    void Click(CPoint point) {
        dialog_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
        dialog_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        dialog_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
    }
    RecordingHandler* handler_ = nullptr;
};

struct WheelCase {
    const char* name;
    // With scrollY and pageY both 0 there is no vertical range, and the wheel falls to the
    // horizontal axis.
    int scrollX, scrollY, pageX, pageY;
    int startY;
    short delta;
    // In the dialog's client coordinates: (100, 60) lies in the panel, (250, 150) beyond its edges
    // at 220 and 120.
    CPoint at;
    int expectedX, expectedY;
    std::vector<std::string> reports;
};

// A turn moves one page and stops at the end of the range: from 200, a page of 100 with a size of
// 250 gives 250, not 300. In a report the first number is 1 for vertical and 0 for horizontal, the
// second is the new position.
const WheelCase kWheels[] = {
    {"towards the user scrolls down a page", 0, 300, 0, 100, 0, -120, {100, 60}, 0, 100, {"PanelScrolled 1 100"}},
    {"away from the user at the start: nothing", 0, 300, 0, 100, 0, 120, {100, 60}, 0, 0, {}},
    {"away scrolls back", 0, 300, 0, 100, 200, 120, {100, 60}, 0, 100, {"PanelScrolled 1 100"}},
    {"past the end stops at the size", 0, 250, 0, 100, 200, -120, {100, 60}, 0, 250, {"PanelScrolled 1 250"}},
    {"at the end: nothing, no report", 0, 300, 0, 100, 300, -120, {100, 60}, 0, 300, {}},
    {"no vertical size: horizontal", 300, 0, 50, 0, 0, -120, {100, 60}, 50, 0, {"PanelScrolled 0 50"}},
    {"outside the panel: nothing", 0, 300, 0, 100, 0, -120, {250, 150}, 0, 0, {}},
};

TEST_F(PanelStaticTest, WheelTable) {
    for (const WheelCase& row : kWheels) {
        SCOPED_TRACE(row.name);
        CxSkinPanel* panel = MakePanel();
        panel->SetScrollSize(row.scrollX, FALSE);
        panel->SetScrollSize(row.scrollY, TRUE);
        panel->SetPageSize(row.pageX, FALSE);
        panel->SetPageSize(row.pageY, TRUE);
        panel->SetScrollPos(row.startY, TRUE, FALSE);
        // Drops whatever the setup recorded, so that the comparison sees just what the wheel
        // caused.
        handler_->Clear();
        Wheel(row.at, row.delta);
        EXPECT_EQ(panel->GetScrollPos(FALSE), row.expectedX);
        EXPECT_EQ(panel->GetScrollPos(TRUE), row.expectedY);
        EXPECT_EQ(handler_->Texts(), row.reports);
        // The window goes while its object still exists to take the messages of its destruction.
        // Clearing the pointer afterwards leaves nothing that refers to the deleted dialog.
        dialog_->DestroyWindow();
        delete dialog_;
        dialog_ = nullptr;
    }
}

TEST_F(PanelStaticTest, AnimatedScrollsTotalExactlyAndSetScrollPosIsNotClamped) {
    CxSkinPanel* panel = MakePanel();
    auto* child = MakeControl(panel, {10, 10, 60, 30}, u"row", new SolidCtrl);
    panel->SetScrollSize(100, TRUE);
    panel->SetPageSize(7, TRUE);
    // 7 pixels over 20 steps is 0.35 a step, so rounding each step by itself would miss the total.
    // The child is read with no message handling in between, so the whole scroll must be done when
    // the call returns.
    EXPECT_TRUE(panel->PageForward(TRUE));
    CRect rect;
    child->GetRect(&rect);
    EXPECT_EQ(rect.top, 3);  // 7 pixels over 20 steps, exactly
    EXPECT_TRUE(panel->PageBack(TRUE));
    child->GetRect(&rect);
    EXPECT_EQ(rect.top, 10);
    // The position is back at 0, so there is nothing left to scroll and the result is FALSE.
    EXPECT_FALSE(panel->PageBack(TRUE));
    // The two setters treat a negative value differently: the scroll size becomes 0, while the
    // page size keeps its earlier 7.
    panel->SetScrollSize(-5, FALSE);
    EXPECT_EQ(panel->GetScrollSize(FALSE), 0);
    panel->SetPageSize(-3, TRUE);
    EXPECT_EQ(panel->GetPageSize(TRUE), 7);
    panel->SetScrollPos(450, TRUE, FALSE);  // beyond the scroll size: the children follow anyway
    child->GetRect(&rect);
    EXPECT_EQ(rect.top, 10 - 450);
    // A negative position pushes the child down past its own place: 10 - (-13) = 23.
    panel->SetScrollPos(-13, TRUE, TRUE);
    child->GetRect(&rect);
    EXPECT_EQ(rect.top, 23);
}

TEST_F(PanelStaticTest, ClicksReachAControlWhereTheScrollLeftIt) {
    CxSkinPanel* panel = MakePanel();
    // The button starts at y = 110 in a panel 100 high, so it is out of view until the panel
    // scrolls.
    MakeControl(panel, {10, 110, 60, 140}, u"far", new CxSkinButton);
    panel->SetScrollSize(200, TRUE);
    panel->SetPageSize(100, TRUE);
    Click({45, 45});  // nothing there yet
    EXPECT_EQ(dialog_->GetFocusChild(), nullptr);  // the panel takes neither focus nor capture
    // Click has already released the button, so capture has to be checked between a separate press
    // and release.
    dialog_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(45, 45));
    EXPECT_EQ(dialog_->GetCaptureChild(), nullptr);
    dialog_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(45, 45));
    // One page of 100 moves the button from y = 110 to 10 in the panel, which is (30, 30) to (80,
    // 60) in the dialog, around the point clicked next.
    Wheel({100, 60}, -120);
    Click({45, 45});  // the button now lies at (10, 10) in the panel
    EXPECT_EQ(handler_->Texts(), (std::vector<std::string>{"PanelScrolled 1 100", "MouseEnter far", "Click far"}));
    EXPECT_FALSE(panel->HitTest(CPoint(40, 40), 0) == FALSE);
}

TEST_F(PanelStaticTest, TheWheelTriesTheInnerPanelFirst) {
    CxSkinPanel* outer = MakePanel();
    outer->SetScrollSize(300, TRUE);
    outer->SetPageSize(100, TRUE);
    // In the dialog the inner panel covers (120, 30) to (210, 110), so (150, 60) is over it and
    // (50, 60) is over the outer one alone.
    auto* inner = MakeControl(outer, {100, 10, 190, 90}, u"inner", new CxSkinPanel);
    inner->SetScrollSize(50, TRUE);
    inner->SetPageSize(20, TRUE);
    Wheel({150, 60}, -120);  // over the inner panel
    EXPECT_EQ(inner->GetScrollPos(TRUE), 20);
    EXPECT_EQ(outer->GetScrollPos(TRUE), 0);
    Wheel({50, 60}, -120);  // beside it
    EXPECT_EQ(outer->GetScrollPos(TRUE), 100);
    // The texts do not name the panel. The different page sizes, 20 and 100, tell the two reports
    // apart.
    EXPECT_EQ(handler_->Texts(), (std::vector<std::string>{"PanelScrolled 1 20", "PanelScrolled 1 100"}));
}

TEST_F(PanelStaticTest, BordersFromExactlyFourPiecesAndClonesDrawThem) {
    MakeDialog(300, 200);
    auto* label = new CxSkinStatic;
    label->SetBackColor(0xFF000080);
    label->SetBorderColor(0xFFFF0000);
    label->SetText(u"Volume");
    label->SetWrap(0);
    label->SetSkin(SolidPng("content.png", 4, 4, 0xFF00FF00).c_str());
    MakeControl(dialog_, {10, 10, 110, 40}, u"label", label);
    label->SetBorderLines(u"1,0,1");  // three pieces: nothing
    EXPECT_EQ(label->GetBorderText(), u"");
    // The pieces are left, top, right and bottom, in the order of a RECT.
    label->SetBorderLines(u"1,0,1,0");
    EXPECT_EQ(label->GetBorderText(), u"1,0,1,0");
    EXPECT_EQ(CRect(label->GetBorders()), CRect(1, 0, 1, 0));

    auto* clone = static_cast<CxSkinStatic*>(label->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetText(), u"Volume");
    EXPECT_EQ(clone->GetWrap(), 0);
    EXPECT_EQ(clone->GetBorderColor(), 0xFFFF0000u);
    EXPECT_EQ(CRect(clone->GetBorders()), CRect(1, 0, 1, 0));
    // The clone takes over the text, wrapping, borders and parent, but not the content image.
    EXPECT_EQ(clone->GetContentImage(), nullptr);
    EXPECT_EQ(clone->GetParent(), label->GetParent());
    // Set on the clone directly, so the pixel checks do not depend on Clone copying the
    // background.
    clone->SetBackColor(0xFF000080);
    // The clone keeps the label's 100 by 30 pixels, so it now covers columns 10 to 109 and rows 60
    // to 89.
    clone->MoveTo(10, 60);
    dialog_->GetRoot()->Invalidate(TRUE);
    const ui::Snapshot picture = Snapshot();
    // The clone: left and right edges in the border colour, on the first and
    // the last pixel column, top and bottom not (the smoothed background
    // covers half of its first row, as the system's pixel centres give it).
    EXPECT_EQ(picture.At(10, 75), 0xFFFF0000u);
    EXPECT_EQ(picture.At(109, 75), 0xFFFF0000u);
    EXPECT_EQ(picture.At(11, 75), 0xFF000080u);
    EXPECT_NE(picture.At(60, 60), 0xFFFF0000u);
    EXPECT_NE(picture.At(60, 60), 0xFF000080u);
    EXPECT_EQ(picture.At(60, 61), 0xFF000080u);

    label->SetText(u"Volume");
    EXPECT_EQ(label->GetText(), u"Volume");
    EXPECT_FALSE(label->HitTest(CPoint(20, 20), 1));  // the window-drag test passes through
    EXPECT_TRUE(label->HitTest(CPoint(20, 20), 0));
}

TEST_F(PanelStaticTest, AStaticWithoutSizeTakesItsTextOrImageSize) {
    MakeDialog(300, 200);
    auto* text = new CxSkinStatic;
    text->SetText(u"Bass boost");
    // An empty rectangle asks the static to size itself. The text is set beforehand, because the
    // size is read right after the control is made.
    MakeControl(dialog_, {5, 5, 5, 5}, u"text", text);
    CRect rect;
    text->GetRect(&rect);
    const CSize measured = text->MeasureText();
    EXPECT_EQ(rect, CRect(5, 5, 5 + measured.cx, 5 + measured.cy));
    EXPECT_TRUE(text->GetSizeToText());
    auto* picture = new CxSkinStatic;
    picture->SetSkin(SolidPng("icon.png", 24, 16, 0xFF00FF00).c_str());
    MakeControl(dialog_, {50, 50, 50, 50}, u"icon", picture);
    picture->GetRect(&rect);
    EXPECT_EQ(rect, CRect(50, 50, 74, 66));
}

// A static keeps the size it last measured its text at, for its redraws: a
// change of anything the size comes from measures it again, to the size a
// fresh static with the same settings measures.
struct MeasureChangeCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(CxSkinStatic& label);
};

const MeasureChangeCase kMeasureChanges[] = {
    {"text", [](CxSkinStatic& label) { label.SetText(u"Bass boost and treble"); }},
    {"font size", [](CxSkinStatic& label) { label.SetFontSize(18); }},
    {"font style", [](CxSkinStatic& label) { label.SetFontStyle(Gdiplus::FontStyleBold); }},
    {"font family", [](CxSkinStatic& label) { label.SetFontFamily(u"DejaVu Sans Mono"); }},
    {"display resolution", [](CxSkinStatic&) { ui::CurrentDisplay().SetMetrics(1920, 1080, 144); }},
};

TEST_F(PanelStaticTest, AKeptTextSizeIsMeasuredAgainWhenWhatItCameFromChanges) {
    MakeDialog(300, 200);
    HDC screen = ::GetDC(nullptr);
    // What a redraw asks: the size on a DC at hand, in the font it made.
    const auto redrawSize = [screen](CxSkinStatic& label) {
        const std::unique_ptr<Gdiplus::Font> font(CxSkinCtrl::CreateSkinFont(
            label.GetFontFamily().c_str(), label.GetFontSize(), label.GetFontStyle(), Gdiplus::UnitPoint));
        return label.MeasureTextOn(screen, font.get());
    };
    for (const MeasureChangeCase& row : kMeasureChanges) {
        SCOPED_TRACE(row.name);
        // Every row starts from the same resolution, so its before and after sizes differ through
        // its own change alone.
        ui::CurrentDisplay().SetMetrics(1920, 1080, 96);
        auto* kept = new CxSkinStatic;
        kept->SetText(u"Bass boost");
        MakeControl(dialog_, {5, 5, 5, 5}, u"kept", kept);
        const CSize before = redrawSize(*kept);
        EXPECT_EQ(before, kept->MeasureText());
        EXPECT_EQ(redrawSize(*kept), before);  // the kept size
        row.change(*kept);
        // This static takes its settings from the changed one but has no earlier measurement, so
        // its size is a reference that cannot be stale.
        auto* fresh = new CxSkinStatic;
        fresh->SetText(kept->GetText().c_str());
        fresh->SetFontSize(static_cast<int>(kept->GetFontSize()));
        fresh->SetFontStyle(kept->GetFontStyle());
        fresh->SetFontFamily(kept->GetFontFamily().c_str());
        MakeControl(dialog_, {5, 50, 5, 50}, u"fresh", fresh);
        const CSize after = redrawSize(*kept);
        EXPECT_NE(after, before);  // else the row could not catch a stale size
        EXPECT_EQ(after, fresh->MeasureText());
    }
    ::ReleaseDC(nullptr, screen);
}

TEST_F(PanelStaticTest, EyedropperReportsTheScreenPixelUnderThePointerThenItsEnd) {
    MakeDialog(300, 200);
    handler_ = new RecordingHandler(u"Page");
    dialog_->AttachHandler(handler_);
    auto* swatch = new CxSkinStatic;
    swatch->SetBackColor(0xFF2040C0);
    MakeControl(dialog_, {200, 100, 260, 160}, u"swatch", swatch);
    // A static refuses the window-drag test, so the picker lives in a canvas,
    // as on the lighting page: a press there reaches it.
    auto* canvas = MakeControl(dialog_, {0, 0, 60, 60}, u"canvas", new CxSkinPanel);
    auto* picker = new CxSkinStatic;
    picker->SetBackColor(0xFF000000);
    picker->SetPickColorEnabled(TRUE);
    MakeControl(canvas, {10, 10, 40, 40}, u"picker", picker);
    dialog_->GetRoot()->Invalidate(TRUE);
    dialog_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_TRUE(picker->IsPicking());
    // The cursor is really moved to the point that the next message names, the middle of the
    // swatch, so both agree on the pixel to read.
    const CPoint over = ScreenPoint(CPoint(230, 130));
    SetCursorPos(over.x, over.y);
    dialog_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(230, 130));
    dialog_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(230, 130));
    // A COLORREF holds red in its low byte, the reverse of the ARGB value above: the report
    // carries 0xC04020, which is 12599328.
    const COLORREF blue = RGB(0x20, 0x40, 0xC0);
    EXPECT_EQ(handler_->Texts(),
              (std::vector<std::string>{"ColorPicked picker " + std::to_string(blue), "PickEnded picker 0"}));
    EXPECT_FALSE(picker->IsPicking());
}

TEST_F(PanelStaticTest, AThreadInvalidatingWhileThePanelIsRebuiltStaysCleanAndEndsLikeAFullRedraw) {
    CxSkinPanel* panel = MakePanel();
    panel->SetBackgroundBitmap(new Gdiplus::Bitmap(SolidPng("panel.png", 200, 100, 0xFF304050).c_str()));
    std::atomic<bool> stop{false};
    std::thread invalidator([&] {
        // The new thread enters the test's machine for itself before it touches the panel.
        kernel::MachineScope scope(machine_);
        while (!stop.load()) panel->Invalidate(FALSE);
    });
    for (int round = 0; round < 1000; ++round) {
        // Just the children are replaced. The panel stays alive throughout, as the other thread
        // keeps calling it.
        panel->DestroyChildren();
        for (int i = 0; i < 3; ++i) {
            auto* row = new CxSkinStatic;
            // The colours change from round to round, so rows left over from an earlier round
            // would show in the final comparison.
            row->SetBackColor(0xFF000000 | static_cast<Gdiplus::ARGB>((round * 40 + i * 80) & 0xFFFFFF));
            MakeControl(panel, {10, 10 + 30 * i, 190, 35 + 30 * i}, u"row", row);
        }
    }
    stop = true;
    // The thread uses stop and panel by reference, so it must end before they go out of scope and
    // before the snapshots are taken.
    invalidator.join();
    // One last partial redraw after the final rebuild. Its picture must equal that of the full
    // redraw below, pixel for pixel.
    panel->Invalidate(FALSE);
    const ui::Snapshot last = Snapshot();
    dialog_->GetRoot()->Invalidate(TRUE);
    const ui::Snapshot full = Snapshot();
    EXPECT_EQ(last.pixels, full.pixels);
}

}  // namespace
}  // namespace skin_test
