// Buttons, check boxes and radio buttons on a skinned dialog: faces by
// state, the click and pointer-entry rules, toggling and radio groups.
#include <gtest/gtest.h>

#include <cstdlib>

#include "panel/skin/skin_checkbox.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_radio_button.h"
#include "panel/skin/skin_tooltip.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

// Each face has its own opaque colour, so one pixel from the middle of the button tells which
// image was painted.
constexpr Gdiplus::ARGB kNormal = 0xFF1060A0;
constexpr Gdiplus::ARGB kOver = 0xFF20B040;
constexpr Gdiplus::ARGB kDown = 0xFFC03020;
constexpr Gdiplus::ARGB kDisabled = 0xFF606060;
constexpr Gdiplus::ARGB kCheckedNormal = 0xFFE0C000;
constexpr Gdiplus::ARGB kCheckedOver = 0xFF00C0C0;
constexpr Gdiplus::ARGB kCheckedDisabled = 0xFF800080;
constexpr Gdiplus::ARGB kSurface = 0xFF808080;  // a dialog without a background image is grey

constexpr RECT kButtonRect{10, 10, 50, 40};
// The centre of kButtonRect: (10 + 50) / 2 = 30 and (10 + 40) / 2 = 25. kOutside is off the button
// but still on the 200 x 100 dialog, so the dialog receives moves to it.
const CPoint kInside(30, 25);
const CPoint kOutside(150, 80);

// Images a row gives its button.
enum Images : unsigned {
    N = 1 << 0, O = 1 << 1, D = 1 << 2, X = 1 << 3,  // normal, over, down, disabled
    CN = 1 << 4, CO = 1 << 5, CX = 1 << 6,           // checked normal, over, disabled
};

// The expected colour is that of the chosen image before dimming; with dimmed set, the test mixes
// it with the surface first.
struct FaceCase {
    const char* name;
    unsigned images;
    bool hover;
    bool disabled;
    bool checked;
    Gdiplus::ARGB expected;
    bool dimmed;
};

// The rows fix the order in which faces are chosen. Hovering prefers the over image, even to a
// down image, and uses the rest face without one. A checked button uses its checked images first
// and falls back to the plain ones. A disabled button without an image of its own shows its rest
// face dimmed.
const FaceCase kFaces[] = {
    {"normal at rest", N, false, false, false, kNormal, false},
    {"down replaces normal at rest", N | D, false, false, false, kDown, false},
    {"down alone shows no face", D, false, false, false, kSurface, false},
    {"over while hovered", N | O, true, false, false, kOver, false},
    {"over beats down while hovered", N | O | D, true, false, false, kOver, false},
    {"no over: the rest face", N, true, false, false, kNormal, false},
    {"disabled without an image is dimmed", N, false, true, false, kNormal, true},
    {"disabled image at full opacity", N | X, false, true, false, kDisabled, false},
    {"checked normal", N | CN, false, false, true, kCheckedNormal, false},
    {"checked without its image: normal", N, false, false, true, kNormal, false},
    {"checked hovered falls back to over", N | CN | O, true, false, true, kOver, false},
    {"checked over", N | CN | O | CO, true, false, true, kCheckedOver, false},
    {"checked disabled image", N | CN | CX, false, true, true, kCheckedDisabled, false},
    {"checked disabled without it: dimmed checked", N | CN, false, true, true, kCheckedNormal, true},
};

// Compares all four bytes, alpha included, and allows each a difference of 2 for rounding in the
// blending: 0x10 and 0x12 match, 0x10 and 0x13 do not.
bool Near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    }
    return true;
}

// Straight colour c at 40 % over the opaque grey surface.
std::uint32_t Dimmed(Gdiplus::ARGB c) {
    std::uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        // For the red byte of kNormal, 0x10 = 16, over grey 128: 0.4 x 16 + 0.6 x 128 = 83.2,
        // stored as 83. The 0.5 added below rounds to the nearest value, and alpha is not mixed
        // but set to opaque at the start.
        const double mixed = 0.4 * ((c >> shift) & 0xFF) + 0.6 * ((kSurface >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(mixed + 0.5) << shift;
    }
    return out;
}

class ButtonsTest : public DialogTest {
protected:
    void Make(int width = 200, int height = 100) {
        MakeDialog(width, height);
        // The dialog is given the handler and the test does not delete it; the pointer is kept
        // only to read the recorded calls.
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
    }
    void Move(CPoint point, WPARAM keys = 0) { Send(WM_MOUSEMOVE, point, keys); }
    void Press(CPoint point) { Send(WM_LBUTTONDOWN, point, MK_LBUTTON); }
    void Release(CPoint point) { Send(WM_LBUTTONUP, point, 0); }
    // Moves first, as a real mouse would, so a click on a button that was not hovered also records
    // a MouseEnter. Press and Release alone send no move.
    void Click(CPoint point) {
        Move(point);
        Press(point);
        Release(point);
    }
    void Send(UINT message, CPoint point, WPARAM keys) {
        dialog_->SendMessage(message, keys, MAKELPARAM(point.x, point.y));
    }
    // The recorded calls of one operation.
    std::vector<std::string> Only(const std::string& operation) {
        std::vector<std::string> out;
        for (const std::string& text : handler_->Texts()) {
            // Matches only at the start of the text, and the space ends the operation's name:
            // "Click " finds "Click b" but not "DoubleClick b" or "RightClick b".
            if (text.rfind(operation + " ", 0) == 0) out.push_back(text);
        }
        return out;
    }
    RecordingHandler* handler_ = nullptr;
};

TEST_F(ButtonsTest, FaceTableByCentrePixel) {
    Make();
    // Maps each image bit to its colour and to the setter that loads it. SetPowerSkin does not fit
    // the one-argument pointer type, as it can also be called with four paths, so its entry is
    // null and the loop calls it directly.
    const struct {
        Images image;
        Gdiplus::ARGB color;
        void (CxSkinButton::*set)(LPCWSTR);
    } slots[] = {
        {N, kNormal, &CxSkinButton::SetNormalSkin},        {O, kOver, &CxSkinButton::SetOverSkin},
        {D, kDown, &CxSkinButton::SetDownSkin},            {X, kDisabled, &CxSkinButton::SetDisableSkin},
        {CN, kCheckedNormal, nullptr},                     {CO, kCheckedOver, &CxSkinButton::SetPowerOverSkin},
        {CX, kCheckedDisabled, &CxSkinButton::SetPowerDisableSkin},
    };
    for (const FaceCase& row : kFaces) {
        SCOPED_TRACE(row.name);
        auto* button = new CxSkinButton;
        for (const auto& slot : slots) {
            if ((row.images & slot.image) == 0) continue;
            // The colour is part of the file name, so the images of one button do not overwrite
            // each other.
            const std::u16string path = SolidPng("face" + std::to_string(slot.color) + ".png", 40, 30, slot.color);
            if (slot.set != nullptr) (button->*slot.set)(path.c_str());
            else button->SetPowerSkin(path.c_str());
        }
        MakeControl(dialog_, kButtonRect, u"b", button);
        if (row.checked) button->SetCheck(TRUE, FALSE);
        if (row.disabled) button->EnableWindow(FALSE, FALSE);
        if (row.hover) Move(kInside);
        // Repaints the whole dialog after the state changes, so that the snapshot shows the final
        // face.
        dialog_->GetRoot()->Invalidate(TRUE);
        const std::uint32_t expected = row.dimmed ? Dimmed(row.expected) : row.expected;
        EXPECT_TRUE(Near(Snapshot().At(kInside.x, kInside.y), expected))
            << std::hex << Snapshot().At(kInside.x, kInside.y) << " wanted " << expected;
        // Takes the pointer off the button before it is destroyed, so the next row starts
        // unhovered and with an empty dialog.
        Move(kOutside);
        dialog_->GetRoot()->DestroyChildren();
    }
}

TEST_F(ButtonsTest, ClicksOnlyForAReleaseInsideAndOneMouseEnterPerEntry) {
    Make();
    auto* button = MakeControl(dialog_, kButtonRect, u"b", new CxSkinButton);
    Move(kInside);
    Move(CPoint(kInside.x + 1, kInside.y));  // still inside: no second entry
    Move(kOutside);
    Move(kInside);
    Click(kInside);
    // From here the button is held down. The capture keeps it lit while the pointer is outside,
    // and only the release decides: inside would be a click, outside is none.
    Press(kInside);
    Move(kOutside, MK_LBUTTON);  // captured: dragged out, still lit
    EXPECT_TRUE(button->IsPointerOver());
    Release(kOutside);  // outside: no click, then the pointer-out
    EXPECT_FALSE(button->IsPointerOver());
    Send(WM_RBUTTONDOWN, kInside, MK_RBUTTON);
    Send(WM_RBUTTONUP, kInside, 0);
    Send(WM_LBUTTONDBLCLK, kInside, MK_LBUTTON);
    // The four moves enter the button twice, which gives two MouseEnter calls. The first Click
    // adds no third, as the pointer is already inside, and the press released outside adds no
    // Click. The right button and the double click are sent at the same point without a move
    // before them.
    EXPECT_EQ(handler_->Texts(), (std::vector<std::string>{"MouseEnter b", "MouseEnter b", "Click b", "RightClick b",
                                                            "DoubleClick b"}));

    handler_->Clear();
    button->EnableWindow(FALSE, TRUE);
    Click(kInside);
    EXPECT_TRUE(handler_->Texts().empty());  // a disabled button takes no click and reports no entry

    button->EnableWindow(TRUE, TRUE);
    // Two full clicks follow but only one is reported: the first is used up by arming the button
    // again. The log was cleared above, so the count of 1 covers just these two.
    button->SetClickArmed(FALSE);
    Click(kInside);  // the disarmed release only arms the button again
    EXPECT_TRUE(button->IsClickArmed());
    Click(kInside);
    EXPECT_EQ(Only("Click").size(), 1u);
}

// Reads the check box's state when its click arrives.
class CheckReader : public RecordingHandler {
public:
    using RecordingHandler::RecordingHandler;
    BOOL Click(LPCWSTR name) override {
        // Read before the base class records the call, so it is the state the page sees on
        // arrival. The box pointer has to be set before the first click, as it is used unchecked.
        seen.push_back(box->GetCheck());
        return RecordingHandler::Click(name);
    }
    CxSkinCheckbox* box = nullptr;
    std::vector<BOOL> seen;
};

TEST_F(ButtonsTest, CheckBoxTogglesBeforeItsClickAndAlsoWhenDisarmed) {
    MakeDialog(200, 100);
    auto* reader = new CheckReader(u"Page");
    dialog_->AttachHandler(reader);
    auto* box = MakeControl(dialog_, kButtonRect, u"box", new CxSkinCheckbox);
    reader->box = box;
    Click(kInside);
    Click(kInside);
    // The box starts unchecked. The first click arrives with TRUE already set and the second with
    // FALSE, so toggling comes before the report.
    EXPECT_EQ(reader->seen, (std::vector<BOOL>{TRUE, FALSE}));
    box->SetClickArmed(FALSE);
    Click(kInside);
    EXPECT_TRUE(box->GetCheck());  // toggled, but no click reported
    EXPECT_EQ(reader->seen.size(), 2u);
    // The disarmed click armed the box again, so this next one is reported, the third in all,
    // while the state remains TRUE because toggling is now off.
    box->SetAutoToggle(FALSE);
    Click(kInside);
    EXPECT_TRUE(box->GetCheck());
    EXPECT_EQ(reader->seen.size(), 3u);
}

TEST_F(ButtonsTest, RadioGroupChecksOneAndTheCheckedMemberIgnoresClicksUnlessRepeatClick) {
    Make(300, 100);
    auto* panel = MakeControl(dialog_, {0, 50, 300, 100}, u"list", new CxSkinPanel);
    CxSkinRadioButton* radios[3];
    const char16_t* names[3] = {u"A", u"B", u"C"};
    // The rectangles are 60 apart: A spans x 10 to 50, B 70 to 110 and C 130 to 170. C's is
    // relative to the panel. The casts give both branches of the choice one pointer type.
    for (int i = 0; i < 3; ++i) {
        radios[i] = new CxSkinRadioButton;
        radios[i]->SetGroupName(u"G");
        // C lies in a scrolling panel: the group reaches into panels.
        MakeControl(i < 2 ? static_cast<IxSkinObject*>(dialog_) : static_cast<IxSkinObject*>(panel),
                    {10 + 60 * i, 10, 50 + 60 * i, 40}, names[i], radios[i]);
    }
    auto* other = new CxSkinRadioButton;
    other->SetGroupName(u"H");
    MakeControl(dialog_, {250, 0, 290, 20}, u"B", other);  // same name, another group
    radios[0]->SetCheck(TRUE, FALSE);

    // The centre of radio B: (70 + 110) / 2 = 90 and (10 + 40) / 2 = 25.
    const CPoint b(90, 25);
    Click(b);
    EXPECT_EQ((std::vector<BOOL>{radios[0]->GetCheck(), radios[1]->GetCheck(), radios[2]->GetCheck()}),
              (std::vector<BOOL>{FALSE, TRUE, FALSE}));
    EXPECT_FALSE(other->GetCheck());
    EXPECT_EQ(Only("Click"), (std::vector<std::string>{"Click B"}));
    Click(b);  // the checked member: nothing
    EXPECT_EQ(Only("Click").size(), 1u);
    // With repeat clicks allowed the checked member reports again, but it stays checked: a radio
    // button is not switched off by its own click.
    radios[1]->SetRepeatClick(TRUE);
    Click(b);
    EXPECT_EQ(Only("Click").size(), 2u);
    EXPECT_TRUE(radios[1]->GetCheck());

    // Without auto-toggle the click is reported and only the handler checks.
    radios[0]->SetAutoToggle(FALSE);
    Click(CPoint(30, 25));
    EXPECT_FALSE(radios[0]->GetCheck());
    EXPECT_EQ(Only("Click").back(), "Click A");
    // Checks C from code, not by a click. B has to lose its mark although it lies on the dialog
    // and C in the panel, so the group is also searched upwards from a panel.
    radios[2]->CheckInGroup(TRUE);
    EXPECT_EQ((std::vector<BOOL>{radios[0]->GetCheck(), radios[1]->GetCheck(), radios[2]->GetCheck()}),
              (std::vector<BOOL>{FALSE, FALSE, TRUE}));
}

TEST_F(ButtonsTest, ImageSettersKeepOrClearAndThrowTheirMessages) {
    Make();
    const std::u16string red = SolidPng("red.png", 40, 30, 0xFFFF0000);
    const std::u16string missing = PathOf("missing.png");
    auto* button = new CxSkinButton;
    button->SetNormalSkin(red.c_str());
    button->SetContentSkin(red.c_str());
    MakeControl(dialog_, kButtonRect, u"b", button);
    EXPECT_EQ(CRect(kButtonRect).Width(), 40);

    const auto message = ThrownMessage;
    const std::u16string path(missing);
    EXPECT_EQ(message([&] { button->SetNormalSkin(missing.c_str()); }),
              u"SetNormalSkin: failed to load normal skin (" + path + u")!");
    // The messages are compared letter by letter, and their prefix is not always the setter's
    // name: a failed over image reports SetSkin.
    EXPECT_EQ(message([&] { button->SetOverSkin(missing.c_str()); }),
              u"SetSkin: failed to load over image (" + path + u")!");
    EXPECT_EQ(message([&] { button->SetContentDisableSkin(missing.c_str()); }),
              u"SetContentDisableSkin: failed to load content disable skin (" + path + u")!");
    // The first path is valid and the second is not, so the text must name the down image: the
    // message tells which of the four paths failed.
    EXPECT_EQ(message([&] { button->SetPowerSkin(red.c_str(), missing.c_str(), u"", u""); }),
              u"SetPowerSkin: failed to load down image (" + path + u")!");
    EXPECT_EQ(message([&] { button->SetContentImageAlign(3); }),
              u"SetContentImageAlign: nAlign is invalid (nAlign=3)!");
    EXPECT_EQ(message([&] { button->SetContentImageAlign(-1); }),
              u"SetContentImageAlign: nAlign is invalid (nAlign=-1)!");

    // The failed normal load left the slot empty: the content image alone shows.
    button->SetContentSkin(u"");  // an empty path keeps the content image
    dialog_->GetRoot()->Invalidate(TRUE);
    EXPECT_TRUE(Near(Snapshot().At(kInside.x, kInside.y), 0xFFFF0000));
    button->SetNormalSkin(red.c_str());
    button->SetNormalSkin(u"");  // an empty path clears a face
    // The new content image is only 4 x 4, so it covers the button's centre but not (12, 12), two
    // pixels in from the corner. Blue in the middle and grey there show that both red images are
    // gone.
    button->SetContentSkin(SolidPng("blue.png", 4, 4, 0xFF0000FF).c_str());
    dialog_->GetRoot()->Invalidate(TRUE);
    EXPECT_TRUE(Near(Snapshot().At(kInside.x, kInside.y), 0xFF0000FF));
    EXPECT_TRUE(Near(Snapshot().At(12, 12), kSurface));
}

TEST_F(ButtonsTest, SizeComesFromTheNormalImageAndTheCaption) {
    Make();
    auto* sized = new CxSkinButton;
    sized->SetNormalSkin(SolidPng("small.png", 20, 8, kNormal).c_str());
    sized->SetText(u"Apply");
    // An empty rectangle leaves the size to the control. Each side is the larger of the image and
    // the caption with its margin, 6 across and 4 down. A caption of 30 x 12 would give max(20,
    // 36) = 36 by max(8, 16) = 16.
    MakeControl(dialog_, {0, 0, 0, 0}, u"sized", sized);
    CRect rect;
    sized->GetRect(&rect);
    const CSize caption = sized->MeasureText();
    EXPECT_EQ(rect.Width(), std::max<int>(20, caption.cx + 6));
    EXPECT_EQ(rect.Height(), std::max<int>(8, caption.cy + 4));
    // Without an image only the caption and its margin count, so the size must match the sum
    // exactly.
    auto* bare = new CxSkinButton;
    bare->SetText(u"Apply");
    MakeControl(dialog_, {0, 50, 0, 0}, u"bare", bare);
    bare->GetRect(&rect);
    EXPECT_EQ(rect.Width(), caption.cx + 6);
    EXPECT_EQ(rect.Height(), caption.cy + 4);
}

TEST_F(ButtonsTest, CheckingSwitchesTheTooltipToTheCheckText) {
    Make();
    auto* mute = new CxSkinButton;
    mute->SetToolTip(u"Mute");
    mute->SetCheckToolTip(u"Unmute");
    MakeControl(dialog_, kButtonRect, u"mute", mute);
    // Looks the entry up again on each call, by the control's address, so it sees the tooltip as
    // it is at that moment. The dialog may have no tooltip yet, which gives "(no entry)", as does
    // a control that is not listed.
    const auto tipText = [&]() -> std::u16string {
        CxSkinToolTip* tip = dialog_->GetToolTip();
        for (int i = 0; tip != nullptr && i < tip->GetEntryCount(); ++i) {
            if (tip->GetEntry(i)->control == mute) return tip->GetEntry(i)->text;
        }
        return u"(no entry)";
    };
    EXPECT_EQ(tipText(), u"Mute");
    mute->SetCheck(TRUE, TRUE);
    EXPECT_EQ(tipText(), u"Unmute");
    mute->SetCheck(FALSE, TRUE);
    EXPECT_EQ(tipText(), u"Mute");
    EXPECT_EQ(mute->GetToolTipText(), u"Mute");  // the control keeps its own text
}

}  // namespace
}  // namespace skin_test
