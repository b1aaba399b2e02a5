// The sample rate pages over the real device road: the rates packed into
// the places the markup gave, the bit-depth block, the two output modes and
// how a choice in the radio group leaves a mode that is on, the reports
// after each click, and the format block's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/handlers/endpoint/sampling_rate_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/text_conversion.h"
#include "tests/panel/handlers/endpoint/endpoint_page_model.h"

namespace endpoint_test {
namespace {

// Tests the sample rate pages through the headphone page, on a device whose formats decide which
// rates and bit depths are offered. The markup wraps each radio button in a canvas of its own,
// because the page moves and hides whole canvases, and the tests read positions, visibility and
// check marks back by name. Clicks are then judged by the device's values and by the logged writes
// and reports. The byte layout of the format block is checked on its own, without a page.
void InCanvas(const char* canvas, const char* radio, const char* group, EndpointMarkup& markup) {
    const std::string child = std::string("<RadioButton Name=\"") + radio + "\" GroupName=\"" + group +
                              "\" Left=\"0\" Top=\"0\" Width=\"60\" Height=\"20\"/>";
    markup.Add("Canvas", canvas, {}, child.c_str());
}

// A rate takes two grid cells, one for its canvas and one for its picture, so the canvas of table
// row n sits in cell 2n. Leaving out 96000 drops both cells and moves what follows it.
std::string RatePageMarkup(bool with96000Canvas = true) {
    EndpointMarkup markup;
    for (const SampleRateRow& row : SampleRateTable) {
        const std::string canvas = base::Utf16ToUtf8(row.canvas), button = base::Utf16ToUtf8(row.button);
        if (row.rate == 96000 && !with96000Canvas) continue;
        InCanvas(canvas.c_str(), button.c_str(), "Rate", markup);
        markup.Picture(base::Utf16ToUtf8(row.diagram).c_str());
    }
    // The two output modes share the group of the rates, so checking one of them unchecks the rate
    // and the reverse. The bit depths below have a group of their own and keep their choice.
    InCanvas("CanvasDolbyDigitalLive", "DolbyDigitalLive", "Rate", markup);
    InCanvas("CanvasDTSInteractive", "DTSInteractive", "Rate", markup);
    markup.Canvas("CanvasBitDepth");
    InCanvas("Canvas16", "BitDepth16", "Bits", markup);
    InCanvas("Canvas24", "BitDepth24", "Bits", markup);
    InCanvas("Canvas32", "BitDepth32", "Bits", markup);
    for (const char* picture : {"Diagram16Bits", "Diagram24Bits", "Diagram32Bits", "DiagramBits"}) markup.Picture(picture);
    return markup.Text();
}

class SamplingRatePageTest : public effect_test::EffectPageFixture {
protected:
    void SetUp() override { ASSERT_NE(StartDevice(EndpointPageModel()), nullptr); }
    // The headphone page stands for the shared base class, which is what the tests work with.
    CSamplingRateHandler* Open(bool with96000Canvas = true) {
        return dynamic_cast<CSamplingRateHandler*>(OpenPage("HeadPhoneSamplingRate", RatePageMarkup(with96000Canvas)));
    }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible() != FALSE; }
    CPoint Place(const char16_t* name) const { return Control(name)->GetPosition(); }
    void Clean() {
        ClearDeviceLog();
        log_.clear();
    }
};

TEST_F(SamplingRatePageTest, SupportedRatesTakeTheRecordedPlacesInOrder) {
    CSamplingRateHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), u"HeadPhoneSamplingRateHandler");
    // 44100 keeps its place, 48000 takes the 96000 canvas's, 96000 the 48000's.
    // Each canvas is followed by its picture in the markup's grid.
    const CPoint at44100(0, 0), at48000(140, 0), at96000(420, 0);
    // The markup's cells are 70 wide: 140 is cell 2, where the 48000 canvas was written, and 420
    // is cell 6, that of 96000. The page swaps these two.
    EXPECT_EQ(Place(u"Canvas44100"), at44100);
    EXPECT_EQ(Place(u"Canvas48000"), at96000);
    EXPECT_EQ(Place(u"Canvas96000"), at48000);
    // The model's headphone has formats at 44100, 48000 and 96000 only, so the other rates have
    // nothing to offer.
    for (const char16_t* hidden : {u"Canvas88200", u"Canvas176400", u"Canvas192000", u"Canvas384000"})
        EXPECT_FALSE(Shown(hidden)) << base::Utf16ToUtf8(hidden);
    EXPECT_TRUE(Checked(u"Hz48000"));
    EXPECT_TRUE(Shown(u"Diagram48000"));
    // No format at six channels: every rate hidden, none packed.
    SetDeviceValue(kHeadphoneEndpoint, u"DevChannelNumControl", u"6");
    // All the headphone's formats are for two channels, so at six none of them matches.
    page->RefreshPage();
    for (const SampleRateRow& row : SampleRateTable) EXPECT_FALSE(Shown(row.canvas)) << row.rate;
}

TEST_F(SamplingRatePageTest, ARateWithoutItsCanvasLeavesItsPlaceUnused) {
    ASSERT_NE(Open(false), nullptr);
    // Slot 1 (the 96000 canvas's place) was never recorded: 48000 goes on to
    // the next recorded place, its own.
    EXPECT_EQ(Place(u"Canvas44100"), CPoint(0, 0));
    // 96000 comes after 48000 in the markup, so leaving it out does not move this canvas: 140 is
    // the place it was written at.
    EXPECT_EQ(Place(u"Canvas48000"), CPoint(140, 0));
    EXPECT_TRUE(Shown(u"Canvas48000"));
}

TEST_F(SamplingRatePageTest, TheBitDepthBlockOffersAChoiceOnlyOfTwoOrMore) {
    CSamplingRateHandler* page = Open();
    ASSERT_NE(page, nullptr);
    // At 48000 the model has a 16-bit and a 24-bit format, which makes a choice of two. At 44100,
    // set below, it has 16 bits alone, and then even the single supported depth is hidden.
    EXPECT_TRUE(Shown(u"Canvas16"));
    EXPECT_TRUE(Shown(u"Canvas24"));
    EXPECT_FALSE(Shown(u"Canvas32"));
    EXPECT_TRUE(Shown(u"DiagramBits"));
    EXPECT_TRUE(Checked(u"BitDepth16"));
    SetDeviceValue(kHeadphoneEndpoint, u"DevSampleRateControl", u"44100");
    page->RefreshPage();
    for (const char16_t* hidden : {u"Canvas16", u"Canvas24", u"Canvas32", u"DiagramBits"})
        EXPECT_FALSE(Shown(hidden)) << base::Utf16ToUtf8(hidden);
    // A rate the table lacks checks 48000 and shows its picture.
    SetDeviceValue(kHeadphoneEndpoint, u"DevSampleRateControl", u"32000");
    page->RefreshPage();
    EXPECT_TRUE(Checked(u"Hz48000"));
    EXPECT_TRUE(Shown(u"Diagram48000"));
    EXPECT_FALSE(Shown(u"Diagram44100"));
}

TEST_F(SamplingRatePageTest, ARateClickWritesTheRateAndReportsItTwice) {
    CSamplingRateHandler* page = Open();
    ASSERT_NE(page, nullptr);
    Clean();
    ASSERT_TRUE(ClickControl(u"Hz96000"));
    EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"DevSampleRateControl"), "96000");
    // Only one write is made, and the 0 is the device's answer to it, not the rate.
    EXPECT_EQ(DeviceWrites(), std::vector<std::string>{"DevSampleRateControl=0"});
    // The first report belongs to the choice just made. The other three, rate and both modes,
    // follow a click on a bit depth as well, which is why a rate click names the rate twice.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "report DevSampleRateControl 1 = 96000", "report DevSampleRateControl 1 = 96000",
                             "report DolbyDigitalLiveControl 1 = 0", "report DTSInteractiveControl 1 = 0"}));
    Clean();
    // Calls the handler directly, so the skin takes no part; TRUE says the name was one the page
    // knows.
    EXPECT_EQ(page->Click(u"BitDepth24"), TRUE);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "report DevBitDepthControl 0 = 24", "report DevSampleRateControl 1 = 96000",
                             "report DolbyDigitalLiveControl 1 = 0", "report DTSInteractiveControl 1 = 0"}));
    EXPECT_EQ(page->Click(u"Other"), FALSE);
}

TEST_F(SamplingRatePageTest, WithAModeOnTheRateRadioIsLeftAndTheBitDepthBlockDisabled) {
    SetDeviceValue(kHeadphoneEndpoint, u"DTSInteractiveControl", u"1");
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Checked(u"DTSInteractive"));
    // The device's rate is still 48000. Its radio is unchecked because the mode holds the group's
    // one check mark.
    EXPECT_FALSE(Checked(u"Hz48000"));
    EXPECT_FALSE(Control(u"CanvasBitDepth")->GetEnabledFlag());
}

// A mode on never locks the page: any other choice in the group writes it
// off first.
TEST_F(SamplingRatePageTest, LeavingTheInteractiveModeByARateOrByTheLiveModeWritesItOffFirst) {
    const struct {
        const char* name;
        const char16_t* click;
        std::vector<std::string> writes;
        // The live mode's value expected after the click. It also tells whether a mode is still
        // on, and so whether the bit depth block should be enabled: with "0" it is, with "1" it is
        // not.
        const char* dolby;
    } rows[] = {
        {"by a rate", u"Hz44100", {"DTSInteractiveControl=0", "DevSampleRateControl=0"}, "0"},
        {"by the live mode", u"DolbyDigitalLive", {"DTSInteractiveControl=0", "DolbyDigitalLiveControl=0"}, "1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both modes are set afresh, since the click of an earlier row changes them. The page is
        // opened after that and so starts with the interactive mode on.
        SetDeviceValue(kHeadphoneEndpoint, u"DTSInteractiveControl", u"1");
        SetDeviceValue(kHeadphoneEndpoint, u"DolbyDigitalLiveControl", u"0");
        ASSERT_NE(Open(), nullptr);
        Clean();
        ASSERT_TRUE(ClickControl(row.click));
        // The order is part of the check: the old mode must be off before the new choice is
        // written.
        EXPECT_EQ(DeviceWrites(), row.writes);
        EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"DTSInteractiveControl"), "0");
        EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"DolbyDigitalLiveControl"), row.dolby);
        EXPECT_TRUE(Checked(row.click));
        EXPECT_TRUE(Control(u"CanvasBitDepth")->GetEnabledFlag() == (std::string(row.dolby) == "0"));
    }
}

TEST_F(SamplingRatePageTest, TheFormatBlockIsChannelsBitsAndRateLittleEndian) {
    // Two bytes of channels, two of bits and four of rate, lowest byte first. 48000 is 0xBB80 and
    // becomes 80 BB 00 00; 384000 is 0x5DC00 and becomes 00 DC 05 00, which needs the third byte.
    EXPECT_EQ(FormatQueryBlock(2, 24, 48000), (std::array<uint8_t, 8>{2, 0, 24, 0, 0x80, 0xBB, 0, 0}));
    EXPECT_EQ(FormatQueryBlock(8, 32, 384000), (std::array<uint8_t, 8>{8, 0, 32, 0, 0x00, 0xDC, 0x05, 0}));
    // The largest channel count and rate fill their fields without spilling into the bits between
    // them.
    EXPECT_EQ(FormatQueryBlock(0xFFFF, 16, 0xFFFFFFFFu),
              (std::array<uint8_t, 8>{0xFF, 0xFF, 16, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SamplingRatePageTest, TheChangeTestLooksAtRateThenBits) {
    CSamplingRateHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsModified());
    // The rate is left as it was, so the answer has to come from the bit depth.
    SetDeviceValue(kHeadphoneEndpoint, u"DevBitDepthControl", u"24");
    EXPECT_TRUE(page->IsModified());
    // Takes 24 bits as the new base. Without this the check after the rate change would pass on
    // the old difference in bits.
    page->RefreshPage();
    SetDeviceValue(kHeadphoneEndpoint, u"DevSampleRateControl", u"96000");
    EXPECT_TRUE(page->IsModified());
}

}  // namespace
}  // namespace endpoint_test
