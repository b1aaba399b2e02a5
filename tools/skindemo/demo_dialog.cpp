/*
 * Builds a complete skinned dialog in code and converts its coordinates to screen points.
 * BuildDemoDialog creates the window first, then makes each control, gives it its images and
 * places it under the dialog or, for the list rows, under the panel; states such as checked,
 * disabled or slider position are set after placing. The returned struct holds plain pointers into
 * that tree, and the two point functions read the live window and slider through them, so they
 * need a dialog that still exists.
 */
#include "tools/skindemo/demo_dialog.h"

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_image.h"
#include "tools/skin_images/demo_skin.h"
#include "tools/skindemo/place_control.h"

namespace skindemo {
namespace {

// Passes a box with no width or height, so x and y fix only the top-left corner. The owner may be
// the dialog or the list panel, and the position is relative to it.
CxSkinStatic* Label(IxSkinObject* owner, int x, int y, LPCWSTR name, LPCWSTR text, Gdiplus::ARGB color) {
    auto* label = new CxSkinStatic;
    label->SetText(text);
    label->SetForeColor(color);
    label->SetTextAlign(0);
    return PlaceControl(owner, Box{x, y, x, y}, name, label);  // sized to its text
}

}  // namespace

DemoDialog BuildDemoDialog(const std::u16string& skinFolder, IHandler* handler) {
    // Static storage keeps the table alive after this function returns. Its id must match the one
    // given to the dialog's constructor and Create below.
    static const ui::DialogResource kResources[] = {{kDialogTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
    ui::RegisterDialogResources(kResources);
    // Returns a new string each time, so a c_str() taken from it is valid only until the end of
    // the statement that uses it.
    const auto image = [&](std::u16string_view file) { return skinFolder + u"\\" + std::u16string(file); };

    DemoDialog demo;
    demo.dialog = new CxSkinDialog(kDialogTemplate, nullptr);
    demo.dialog->CDialog::Create(kDialogTemplate, nullptr);
    demo.dialog->SetName(u"SkinDemo");
    demo.dialog->SetTitle(u"Orvanta skin demo");
    demo.dialog->SetSurfaceSize(demo_skin::kDialogWidth, demo_skin::kDialogHeight);
    demo.dialog->SetCornerRadius(10);
    demo.dialog->SetBackgroundImage(image(u"background.png").c_str());
    demo.dialog->AttachHandler(handler);
    // The cast selects the interface's Create without arguments, a different call from the CDialog
    // one above that takes the template. The name, size, background and handler are set between
    // the two.
    static_cast<IxSkinObject*>(demo.dialog)->Create();
    IxSkinObject* root = demo.dialog;

    Label(root, 16, 9, u"title", u"Orvanta RGB 7.1 - skin demo", 0xFFFFFFFF);

    demo.ok = new CxSkinButton;
    demo.ok->SetNormalSkin(image(u"button_normal.png").c_str());
    demo.ok->SetOverSkin(image(u"button_over.png").c_str());
    demo.ok->SetDisableSkin(image(u"button_disabled.png").c_str());
    demo.ok->SetText(u"OK");
    demo.ok->SetForeColor(0xFFFFFFFF);
    PlaceControl(root, kOkRect, u"ok", demo.ok);

    demo.apply = new CxSkinButton;
    demo.apply->SetNormalSkin(image(u"button_normal.png").c_str());
    demo.apply->SetDisableSkin(image(u"button_disabled.png").c_str());
    demo.apply->SetText(u"Apply");
    PlaceControl(root, kApplyRect, u"apply", demo.apply);
    // Apply stays disabled from the start, which is why it is given no hover image.
    demo.apply->EnableWindow(FALSE, FALSE);

    demo.surround = new CxSkinCheckbox;
    demo.surround->SetUncheckNormal(image(u"check_unchecked.png"));
    demo.surround->SetUncheckOver(image(u"check_unchecked_over.png"));
    demo.surround->SetCheckNormal(image(u"check_checked.png"));
    demo.surround->SetCheckOver(image(u"check_checked_over.png"));
    PlaceControl(root, kSurroundRect, u"surround", demo.surround);
    demo.surround->SetCheck(TRUE, FALSE);
    Label(root, 44, 106, u"surroundLabel", u"Virtual surround", 0xFFE0E0E0);

    // Pointers to the struct's own fields let the loop store each radio button in demo. The four
    // arrays run in parallel, so an entry added to one is needed in all.
    CxSkinRadioButton** radios[] = {&demo.low, &demo.high};
    const Box radioRects[] = {kLowRect, kHighRect};
    const char16_t* radioNames[] = {u"low", u"high"};
    const char16_t* radioTexts[] = {u"Low gain", u"High gain"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new CxSkinRadioButton;
        // The shared group name is what ties the two buttons together.
        radio->SetGroupName(u"gain");
        radio->SetUncheckNormal(image(u"radio_unchecked.png"));
        radio->SetUncheckOver(image(u"radio_unchecked_over.png"));
        radio->SetCheckNormal(image(u"radio_checked.png"));
        radio->SetCheckOver(image(u"radio_checked_over.png"));
        *radios[i] = PlaceControl(root, radioRects[i], radioNames[i], radio);
        // Puts the text 8 pixels right of the button and 2 below its top: (44, 138) for low and
        // (44, 166) for high, in line with the check box's label. The names become lowLabel and
        // highLabel.
        Label(root, radioRects[i].right + 8, radioRects[i].top + 2, (std::u16string(radioNames[i]) + u"Label").c_str(),
              radioTexts[i], 0xFFE0E0E0);
    }
    // Called after the loop, when both members of the group are in the dialog.
    demo.low->CheckInGroup(FALSE);

    demo.list = new CxSkinPanel;
    demo.list->SetBackgroundBitmap(LoadSkinBitmap(image(u"panel_background.png").c_str()));
    PlaceControl(root, kListRect, u"list", demo.list);
    const char16_t* rows[] = {u"Speakers", u"Headphone", u"Microphone", u"Line in", u"S/PDIF out", u"Stereo mix"};
    for (int i = 0; i < 6; ++i) {
        // Rows are 28 pixels apart, from y = 8 to y = 148. The panel is 150 high, so the last row
        // starts just 2 pixels above its bottom edge and needs scrolling to be read. The name is
        // built from a single digit, which works for up to ten rows.
        Label(demo.list, 10, 8 + 28 * i, (u"row" + std::u16string(1, static_cast<char16_t>(u'0' + i))).c_str(),
              rows[i], 0xFFF0F0F0);
    }
    // Scrolling by 40 lifts the last row from 148 to 108, well inside the panel; the page size
    // below equals the row spacing.
    demo.list->SetScrollSize(40, TRUE);
    demo.list->SetPageSize(28, TRUE);

    Label(root, 16, 228, u"volumeLabel", u"Volume", 0xFFE0E0E0);
    demo.volume = new CxSkinSlider;
    demo.volume->SetBarNormalImage(image(u"slider_bar.png").c_str());
    demo.volume->SetBarColorImage(image(u"slider_fill.png").c_str());
    demo.volume->SetBarDisableImage(image(u"slider_bar_disabled.png").c_str());
    demo.volume->SetThumbNormalImage(image(u"slider_thumb.png").c_str());
    demo.volume->SetThumbOverImage(image(u"slider_thumb_over.png").c_str());
    demo.volume->SetThumbDownImage(image(u"slider_thumb_down.png").c_str());
    demo.volume->SetShowValueTip(TRUE);
    PlaceControl(root, kVolumeRect, u"volume", demo.volume);
    demo.volume->SetPos(static_cast<float>(kVolumeStart), FALSE);

    // Shown only after every control has been built, so the window does not appear half filled.
    demo.dialog->ShowWindow(SW_SHOW);
    demo.dialog->GetRoot()->Invalidate(TRUE);
    return demo;
}

// Adds the window's corner, not that of its client area. The two coincide because the template is
// a bare WS_POPUP without caption or border; a framed style would shift every point. A window at
// (400, 200) puts (16, 56) at (416, 256).
POINT OnScreen(const DemoDialog& demo, POINT client) {
    RECT window{};
    demo.dialog->GetWindowRect(&window);
    return POINT{window.left + client.x, window.top + client.y};
}

// The thumb's rectangle is relative to the slider, so the slider's own corner is added before
// going to the screen. A thumb spanning 44 to 56 across and 0 to 24 down has its centre at (50,
// 12), which is (66, 262) in the dialog. This holds only while the slider stands at kVolumeRect.
POINT VolumeThumbOnScreen(const DemoDialog& demo) {
    const RECT thumb = demo.volume->GetThumbRect();
    return OnScreen(demo, POINT{kVolumeRect.left + (thumb.left + thumb.right) / 2,
                                kVolumeRect.top + (thumb.top + thumb.bottom) / 2});
}

}  // namespace skindemo
