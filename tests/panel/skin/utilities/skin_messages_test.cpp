// Every image setter of the buttons, the slider and the static reports a
// file it cannot load with its own message, the path formatted in.
#include <functional>
#include <string>

#include "panel/skin/skin_button.h"
#include "panel/skin/skin_checkbox.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_static.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

// Pairs the text a failed load must produce with the setter call expected to produce it.
struct MessageCase {
    const char16_t* message;  // %s stands for the path
    // Wraps one setter call so the loop can run every row alike; the lambda puts the path in the
    // single image position under test.
    std::function<void(LPCWSTR path)> load;
};

TEST_F(SkinTest, EveryImageSetterThrowsItsMessageWithThePath) {
    // The controls are declared before the table because its lambdas capture them by reference.
    // They also serve all rows, so one failed load must not keep a later setter from reporting its
    // own message.
    CxSkinButton button;
    CxSkinCheckbox box;
    CxSkinSlider slider;
    CxSkinStatic label;
    // The message names the image that failed, not always the setter called: SetCheckDown answers
    // with the down image text of SetPowerSkin, and the seven slider setters share one text.
    // Rewording one message can therefore mean changing several rows.
    const MessageCase rows[] = {
        {u"SetPowerSkin: failed to load power skin (%s)!", [&](LPCWSTR p) { button.SetPowerSkin(p, u"", u"", u""); }},
        {u"SetPowerSkin: failed to load down image (%s)!", [&](LPCWSTR p) { button.SetPowerSkin(u"", p, u"", u""); }},
        {u"SetPowerSkin: failed to load over image (%s)!", [&](LPCWSTR p) { button.SetPowerSkin(u"", u"", p, u""); }},
        {u"SetPowerSkin: failed to load disabled image (%s)!",
         [&](LPCWSTR p) { button.SetPowerSkin(u"", u"", u"", p); }},
        {u"SetPowerSkin: failed to load power skin (%s)!", [&](LPCWSTR p) { button.SetPowerSkin(p); }},
        {u"SetPowerSkin: failed to load over image (%s)!", [&](LPCWSTR p) { button.SetPowerOverSkin(p); }},
        {u"SetPowerSkin: failed to load down image (%s)!", [&](LPCWSTR p) { box.SetCheckDown(p); }},
        {u"SetPowerSkin: failed to load disabled image (%s)!", [&](LPCWSTR p) { box.SetCheckDisable(p); }},
        {u"SetContentSkin: failed to load content skin (%s)!", [&](LPCWSTR p) { button.SetContentSkin(p); }},
        {u"SetContentOverSkin: failed to load content over skin (%s)!",
         [&](LPCWSTR p) { button.SetContentOverSkin(p); }},
        {u"SetContentDownSkin: failed to load content down skin (%s)!",
         [&](LPCWSTR p) { button.SetContentDownSkin(p); }},
        {u"SetContentDisableSkin: failed to load content disable skin (%s)!",
         [&](LPCWSTR p) { button.SetContentDisableSkin(p); }},
        {u"SetNormalSkin: failed to load normal skin (%s)!", [&](LPCWSTR p) { box.SetUncheckNormal(p); }},
        {u"SetSkin: failed to load over image (%s)!", [&](LPCWSTR p) { box.SetUncheckOver(p); }},
        {u"SetSkin: failed to load down image (%s)!", [&](LPCWSTR p) { button.SetDownSkin(p); }},
        {u"SetSkin: failed to load disabled image (%s)!", [&](LPCWSTR p) { box.SetUncheckDisable(p); }},
        {u"SetSkin: failed to load content image (%s)!", [&](LPCWSTR p) { label.SetSkin(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!", [&](LPCWSTR p) { slider.SetBarNormalImage(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!", [&](LPCWSTR p) { slider.SetBarColorImage(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!", [&](LPCWSTR p) { slider.SetBarDisableImage(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!", [&](LPCWSTR p) { slider.SetThumbNormalImage(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!", [&](LPCWSTR p) { slider.SetThumbOverImage(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!", [&](LPCWSTR p) { slider.SetThumbDownImage(p); }},
        {u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!",
         [&](LPCWSTR p) { slider.SetThumbDisableImage(p); }},
    };
    const std::u16string missing = PathOf("missing.png");
    for (const MessageCase& row : rows) {
        std::u16string expected = row.message;
        // The 2 is the length of the placeholder. Each message must contain one, since find would
        // otherwise return npos and replace would throw std::out_of_range before the comparison.
        expected.replace(expected.find(u"%s"), 2, missing);
        EXPECT_EQ(ThrownMessage([&] { row.load(missing.c_str()); }), expected);
    }
}

// The checked image set, read back.
class CheckedSet : public CxSkinButton {
public:
    // Applies a member pointer to this button, so one function can test whichever slot is asked
    // for; a slot without an image compares equal to nullptr.
    bool Has(const Image CxSkinButton::*slot) const { return (this->*slot) != nullptr; }
    // C++ lets a derived class take the address of a protected base member only when it is named
    // through the derived class, hence CheckedSet:: here although the pointer type belongs to
    // CxSkinButton.
    static constexpr Image CxSkinButton::*kNormal = &CheckedSet::checkedNormal_;
    static constexpr Image CxSkinButton::*kDown = &CheckedSet::checkedDown_;
    static constexpr Image CxSkinButton::*kOver = &CheckedSet::checkedOver_;
};

TEST_F(SkinTest, AFourPathPowerSkinStopsAtTheFirstFailureKeepingWhatCameBefore) {
    CheckedSet button;
    // This image also goes in as the third and fourth path, so an empty over slot afterwards shows
    // that loading stopped, not that the over file was bad.
    const std::u16string red = SolidPng("red.png", 4, 4, 0xFFFF0000);
    const std::u16string missing = PathOf("missing.png");
    EXPECT_EQ(ThrownMessage([&] { button.SetPowerSkin(red.c_str(), missing.c_str(), red.c_str(), red.c_str()); }),
              u"SetPowerSkin: failed to load down image (" + missing + u")!");
    // The normal image was loaded before the failure and is not rolled back: a caller that catches
    // the exception has a partly skinned button.
    EXPECT_TRUE(button.Has(CheckedSet::kNormal));
    EXPECT_FALSE(button.Has(CheckedSet::kDown));
    EXPECT_FALSE(button.Has(CheckedSet::kOver));  // never reached
}

}  // namespace
}  // namespace skin_test
