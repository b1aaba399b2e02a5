// The microphone effect switches over the real device road: what each of
// the four pages shows for what the device holds, what a click writes and
// reports, and what a refused write leaves on screen.
#include <gtest/gtest.h>

#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/endpoint/endpoint_page_model.h"

namespace endpoint_test {
namespace {

// Runs the four microphone effect pages through the same checks, each page described by a row with
// its device property, button, diagrams and logo. A test sets the property on the device, opens
// the page from markup built for that row, clicks the button through the skin and compares three
// things: what the screen shows, what the device holds, and which writes and reports were logged.
// One device lives through a whole test, so each loop round sets the properties it relies on
// before it opens the page.
struct MicSwitchPage {
    const char* page;
    const char16_t* handlerName;
    const char16_t* property;
    const char16_t* button;
    const char16_t* diagramOn;
    const char16_t* diagramOff;
    const char16_t* logo;  // enabled only while on
    bool turnsOffEnc;
};
// The order matters: tests further down take row 0 as echo cancellation and row 1 as beam forming.
constexpr MicSwitchPage kMicSwitchPages[] = {
    {"MicInAEC", u"MicInAECHandler", u"Enable_AEC_LFX", u"BtnEnableAEC", u"Diagram_AECOn", u"Diagram_AECOff", nullptr, true},
    {"MicInBeamForming", u"MicInBeamForming", u"Enable_MICARRAY_LFX", u"BtnEnableBeamForming", u"Diagram_BEAMOn",
     u"Diagram_BEAMOff", nullptr, true},
    {"MicInENC", u"MicInENCHandler", u"Enable_ENC_LFX", u"BtnEnableENC", u"Diagram_ENCOn", u"Diagram_ENCOff",
     u"MicInENC_Logo_Image", false},
    {"MicInNoiseReduction", u"MicInNoiseReductionHandler", u"Enable_NOISEREDUCTION_LFX", u"BtnEnableNR",
     u"Diagram_NROn", u"Diagram_NROff", u"NR_Logo", false},
};

// Copies one unit at a time with no conversion, so it is right only for plain ASCII text such as
// the names in the table.
std::string Narrow(const char16_t* text) { return std::string(text, text + std::char_traits<char16_t>::length(text)); }

std::string MicSwitchMarkup(const MicSwitchPage& page) {
    EndpointMarkup markup;
    markup.Check(Narrow(page.button).c_str())
        .Picture(Narrow(page.diagramOn).c_str())
        .Picture(Narrow(page.diagramOff).c_str());
    // Both logos are put on every page, whichever one the row names.
    for (const char* logo : {"MicInENC_Logo_Image", "NR_Logo"}) markup.Picture(logo);
    return markup.Text();
}

class MicSwitchTest : public effect_test::EffectPageFixture {
protected:
    // Only the device is started here. Each test opens the page itself, after it has set the
    // values that the page should find.
    void SetUp() override { ASSERT_NE(StartDevice(EndpointPageModel()), nullptr); }
    IHandler* Open(const MicSwitchPage& page) { return OpenPage(page.page, MicSwitchMarkup(page)); }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible() != FALSE; }
    // What the page shows: the box, both diagrams and the logo agree.
    void ExpectShows(const MicSwitchPage& page, bool on) {
        EXPECT_EQ(Checked(page.button), on);
        EXPECT_EQ(Shown(page.diagramOn), on);
        EXPECT_EQ(Shown(page.diagramOff), !on);
        if (page.logo != nullptr) {
            EXPECT_EQ(Control(page.logo)->GetEnabledFlag() != FALSE, on);
        }
    }
    // Empties both logs so that what opening the page wrote or reported is not counted with the
    // click that follows.
    void Clean() {
        ClearDeviceLog();
        log_.clear();
    }
};

TEST_F(MicSwitchTest, EachPageShowsTheSwitchAsTheDeviceHoldsIt) {
    const struct {
        const char* name;
        const char16_t* value;
        bool failRead;
        bool on;
    } rows[] = {
        {"off", u"0", false, false},
        {"on", u"1", false, true},
        {"any other value counts as on", u"2", false, true},
        {"a failed read shows off", u"1", true, false},
    };
    for (const MicSwitchPage& page : kMicSwitchPages)
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(page.page) + ": " + row.name);
            SetDeviceValue(kMicrophoneEndpoint, page.property, row.value);
            // The failure has to be in place before the page opens and is lifted at the end of the
            // round, or the next row's read would fail too.
            if (row.failRead) FailProperty(page.property, 1);
            IHandler* handler = Open(page);
            ASSERT_NE(handler, nullptr);
            EXPECT_EQ(handler->GetName(), page.handlerName);
            ExpectShows(page, row.on);
            FailProperty(page.property, 1, 0, 0);
        }
}

TEST_F(MicSwitchTest, AClickWritesTheSwitchAndEchoOrBeamFormingTurnNoiseCancellationOff) {
    for (const MicSwitchPage& page : kMicSwitchPages) {
        SCOPED_TRACE(page.page);
        // Clears what the previous page's clicks left behind. Noise cancellation is then switched
        // on for the other three pages, so that turning it off can be seen; its own page must
        // start from off, as the first click is expected to write 1.
        for (const MicSwitchPage& other : kMicSwitchPages) SetDeviceValue(kMicrophoneEndpoint, other.property, u"0");
        const bool isEnc = std::u16string_view(page.property) == u"Enable_ENC_LFX";
        if (!isEnc) SetDeviceValue(kMicrophoneEndpoint, u"Enable_ENC_LFX", u"1");
        ASSERT_NE(Open(page), nullptr);
        Clean();
        ASSERT_TRUE(ClickControl(page.button));
        EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, page.property), "1");
        ExpectShows(page, true);
        // The order of reports is checked as well as their content. For MicInAEC the list becomes
        // Enable_ENC_LFX = 0, then Enable_AEC_LFX = 1; for beam forming it is the other way round.
        std::vector<std::string> reports = {"report " + Narrow(page.property) + " 1 = 1"};
        if (page.turnsOffEnc) {
            EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"Enable_ENC_LFX"), "0");
            const std::string enc = "report Enable_ENC_LFX 1 = 0";
            // Beam forming reports its own switch first, echo cancellation after
            // turning noise cancellation off.
            if (std::string(page.page) == "MicInAEC") reports.insert(reports.begin(), enc);
            else reports.push_back(enc);
        } else if (!isEnc) {
            // Noise reduction is the page that reaches this branch: it leaves noise cancellation
            // running.
            EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"Enable_ENC_LFX"), "1");
        }
        EXPECT_EQ(Reports(), reports);
        // Off again: nothing else changes.
        Clean();
        ASSERT_TRUE(ClickControl(page.button));
        EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, page.property), "0");
        ExpectShows(page, false);
        // The list must match exactly, so a second write of any kind fails the test. The number
        // after the sign is the device's answer to the write, not the value written; a refused
        // write is logged with 3.
        EXPECT_EQ(DeviceWrites(), std::vector<std::string>{Narrow(page.property) + "=0"});
    }
}

// The box toggles itself when clicked; a refused write must not leave it
// showing a state the device does not have.
TEST_F(MicSwitchTest, ARefusedWriteShowsWhatTheDeviceKept) {
    for (const MicSwitchPage& page : kMicSwitchPages) {
        SCOPED_TRACE(page.page);
        // The order of these two lines matters for the noise cancellation page, where both set the
        // same property: the second wins and the page starts on. The other pages start off with
        // noise cancellation on beside them.
        SetDeviceValue(kMicrophoneEndpoint, page.property, u"0");
        SetDeviceValue(kMicrophoneEndpoint, u"Enable_ENC_LFX", u"1");
        IHandler* handler = Open(page);
        ASSERT_NE(handler, nullptr);
        Clean();
        FailProperty(page.property, 2);
        ASSERT_TRUE(ClickControl(page.button));
        FailProperty(page.property, 2, 0, 0);
        const bool isEnc = std::u16string_view(page.property) == u"Enable_ENC_LFX";
        ExpectShows(page, isEnc);  // noise cancellation stays on, the others off
        // A single entry shows that echo cancellation and beam forming do not go on to switch
        // noise cancellation off once their own write is refused.
        EXPECT_EQ(DeviceWrites(), std::vector<std::string>{Narrow(page.property) + "=3"});
        EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"Enable_ENC_LFX"), "1");
        // Beam forming reports only what the device took; the others report
        // the switch whatever the write answered.
        const bool beam = std::string(page.page) == "MicInBeamForming";
        EXPECT_EQ(Reports().size(), beam ? 0u : 1u);
        if (beam) {
            // The refused click must not stay in the handler's own state either, as the next click
            // is decided from it.
            EXPECT_EQ(dynamic_cast<CMicInBeamFormingHandler*>(handler)->GetState(), 0);
        }
    }
}

TEST_F(MicSwitchTest, BeamFormingKeepsTheValueAsReadAndItsNextClickWritesZero) {
    SetDeviceValue(kMicrophoneEndpoint, u"Enable_MICARRAY_LFX", u"2");
    auto* page = dynamic_cast<CMicInBeamFormingHandler*>(Open(kMicSwitchPages[1]));
    ASSERT_NE(page, nullptr);
    // The raw 2 is kept and not turned into 1. It still counts as on, which is why the click below
    // writes 0.
    EXPECT_EQ(page->GetState(), 2);
    EXPECT_FALSE(page->Enable(u"BtnEnableBeamForming", true));
    Clean();
    ASSERT_TRUE(ClickControl(u"BtnEnableBeamForming"));
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"Enable_MICARRAY_LFX"), "0");
}

TEST_F(MicSwitchTest, TheMicrophoneAndDesktopPagesOfOneEffectShareTheShownState) {
    SetDeviceValue(kMicrophoneEndpoint, u"Enable_AEC_LFX", u"1");
    ASSERT_NE(Open(kMicSwitchPages[0]), nullptr);
    // The state is asked of the class, without a handler, so it is common to all pages that make
    // this class. Opening the page again brings it up to date with the device.
    EXPECT_EQ(CMicInAECHandler::GetShownState(), 1);
    SetDeviceValue(kMicrophoneEndpoint, u"Enable_AEC_LFX", u"0");
    ASSERT_NE(Open(kMicSwitchPages[0]), nullptr);
    EXPECT_EQ(CMicInAECHandler::GetShownState(), 0);
}

TEST_F(MicSwitchTest, TheChangeTestComparesTheDeviceWithWhatTheRefreshRead) {
    for (const MicSwitchPage& page : kMicSwitchPages) {
        SCOPED_TRACE(page.page);
        SetDeviceValue(kMicrophoneEndpoint, page.property, u"0");
        IHandler* handler = Open(page);
        ASSERT_NE(handler, nullptr);
        EXPECT_FALSE(handler->IsModified());
        // The value is changed behind the page's back. IsModified sees it by reading the device
        // again, and RefreshPage then takes the new value as the one to compare with.
        SetDeviceValue(kMicrophoneEndpoint, page.property, u"1");
        EXPECT_TRUE(handler->IsModified());
        handler->RefreshPage();
        EXPECT_FALSE(handler->IsModified());
    }
}

}  // namespace
}  // namespace endpoint_test
