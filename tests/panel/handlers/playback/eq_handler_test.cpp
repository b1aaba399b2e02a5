// The equaliser page: bands, presets, the switch, its change test and
// defaults, and the user profiles with their file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "panel/handlers/playback/eq_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/kernel/debug_print.h"
#include "platform/ui/file_api.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

using eq_profiles::Gains;

// Position here is the band number less one: Hz30 at 0 pairs with EQ_Slider1, Hz16K at 9 with
// EQ_Slider10. Tests index this table and a Gains array with the same counter, so the order must
// follow the driver's numbering.
const char* const kEqSliderNames[] = {"Hz30", "Hz60", "Hz120", "Hz250", "Hz500",
                                      "Hz1K", "Hz2K", "Hz4K",   "Hz8K",  "Hz16K"};
// Row order is the preset index the handler reports: BtnRock is row 5, BtnDefault row 11, and
// BtnUserDefine row 12, which has to equal kUserDefined. Moving a row breaks the comparison of row
// against GetPresetIndex in the slider test.
const char* const kEqPresetCaptions[][2] = {
    {"BtnDance", "Dance"}, {"BtnRap", "Rap"},     {"BtnMetal", "Metal"},   {"BtnJazz", "Jazz"},
    {"BtnSoftRock", "Soft rock"}, {"BtnRock", "Rock"}, {"BtnLive", "Live"}, {"BtnTreble", "Treble"},
    {"BtnBass", "Bass"},   {"BtnClassic", "Classic"}, {"BtnVocal", "Vocal"}, {"BtnDefault", "Default"},
    {"BtnUserDefine", "User"},
};
// Written out here instead of being read from the handler, so a changed preset table shows up as a
// failing test.
const Gains kRockGains = {6, 3, -8, -12, -4, 3, 8, 10, 10, 7};
// Matches no preset, and all ten gains differ, so two swapped bands would show in a comparison.
const Gains kMyMix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Builds the page from the same tables the tests loop over, so a name added to a table gets its
// control as well.
std::string EqPageMarkup() {
    std::string markup = "<Button Name=\"BtnEnableEQ\" Width=\"20\" Height=\"20\"/>";
    // The sliders run from -20 to 20, which leaves room for the gains used here, from -12 to 11,
    // without clamping.
    for (const char* slider : kEqSliderNames)
        markup += std::string("<Slider Name=\"") + slider +
                  "\" Width=\"16\" Height=\"100\" Orientation=\"Vertical\" Minimum=\"-20\" Maximum=\"20\"/>";
    for (const auto& [button, caption] : kEqPresetCaptions)
        markup += std::string("<Button Name=\"") + button + "\" Width=\"40\" Height=\"20\" Text=\"" + caption + "\"/>";
    markup += "<Button Name=\"BtnSave\" Width=\"20\" Height=\"20\"/><Button Name=\"BtnDelete\" Width=\"20\" Height=\"20\"/>"
              "<TextBox Name=\"EQProfileName\" Width=\"100\" Height=\"20\"/>"
              "<ComboBox Name=\"EQProfileList\" Width=\"100\" Height=\"20\"/>"
              "<Image Name=\"EQ_Logo\" Width=\"20\" Height=\"20\"/>";
    return markup;
}

// Builds one record of the profile file independently of the handler's own writer: a 4-byte count
// of UTF-16 units, the units at 2 bytes each, then ten 4-byte floats. A name of four units gives 4
// + 8 + 40 = 52 bytes. Numbers are in the machine's byte order, and the name has no terminator.
std::string EqFileRecord(const std::u16string& name, const Gains& gains) {
    std::string out;
    const uint32_t n = static_cast<uint32_t>(name.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    for (char16_t unit : name) out.append(reinterpret_cast<const char*>(&unit), 2);
    out.append(reinterpret_cast<const char*>(gains.data()), 40);
    return out;
}

// Drives a real CEQHandler against a recording driver and user files the tests can read back byte
// for byte. A test sets up driver, settings and file first and then calls Open, because the page
// takes up their state when it opens.
class EqPageTest : public EffectPageTest {
protected:
    // Starts with the equaliser on and ten flat bands, which is the default preset. A test that
    // needs the user's own state therefore has to move the bands first.
    EqPageTest() {
        Driver().device = {{u"Enable_EQ_GFX", 1}};
        for (int band = 1; band <= 10; ++band) Driver().device[u"EQ_Slider" + Wide(std::to_string(band))] = 0;
        // Holds just the shared texts. Tests add the messages they want to recognise, and those
        // texts then appear in the recorded boxes.
        app_->dictionary = {{u"ml_SpeakerEQ_ProfileName_Prompt", u"Type a name"},
                            {u"ml_DialogMsgBox_Error", u"Error"},
                            {u"ml_DialogMsgBox_Warning", u"Warning"}};
    }
    // Widens char by char, which is right for ASCII names only; a multi-byte character would come
    // out as several wrong units.
    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
    shell_fake::RecordingDriverInstance& Driver() { return app_->driver; }
    // Opening again points eq_ at the new page, so pointers to controls taken earlier should not
    // be kept. The result is null when the page is no CEQHandler; callers assert on it because the
    // helpers below use eq_ unchecked.
    CEQHandler* Open(const std::string& page = "HeadPhoneEQ") {
        eq_ = dynamic_cast<CEQHandler*>(OpenPage(page, EqPageMarkup()));
        return eq_;
    }
    // Changes the device behind the page's back: the handler still holds its old gains until
    // RefreshPage or the next Open. Fractions are cut off, since the driver stores whole numbers.
    void SetBands(const Gains& gains) {
        for (size_t band = 0; band < gains.size(); ++band)
            Driver().device[u"EQ_Slider" + Wide(std::to_string(band + 1))] = static_cast<LONG>(gains[band]);
    }
    // A control that is absent or is no skin button counts as unchecked.
    bool Checked(const char* name) {
        auto* button = dynamic_cast<IxSkinButton*>(eq_->FindControl(Wide(name).c_str()));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    // Puts the text in the box without saving; the name is judged when SaveUserProfile or BtnSave
    // runs.
    void TypeName(const std::u16string& name) {
        dynamic_cast<IxSkinTextBox*>(eq_->FindControl(u"EQProfileName"))->SetText(name.c_str(), FALSE);
    }
    IxSkinComboBox* List() { return dynamic_cast<IxSkinComboBox*>(eq_->FindControl(u"EQProfileList")); }
    // Reads the combo box itself and not the profile map, so tests can tell whether the two still
    // agree.
    std::vector<std::string> ListItems() {
        std::vector<std::string> items;
        for (int i = 0; i < List()->GetCount(); ++i) items.push_back(shell_test::Narrow(List()->GetItemText(i)));
        return items;
    }
    // The file's attributes as the panel's machine keeps them.
    static DWORD UserFileAttributes(const char16_t* name) {
        return GetFileAttributesW((std::u16string(u"C:\\ProgramData\\Orvanta\\EffectPlugins\\") + name).c_str());
    }
    // Opening with std::ofstream truncates, so the bytes replace the whole file. An open page does
    // not notice; call this before Open.
    void WriteUserFile(const std::string& name, const std::string& bytes) {
        std::ofstream(UserFile(name), std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, the same as an empty file. Tests that must tell
    // them apart ask std::filesystem::exists.
    std::string ReadUserFile(const std::string& name) {
        std::ifstream in(UserFile(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Moves one band off every preset, so the bands are the user's own.
    void LeavePresets(const Gains& gains) {
        // Goes through the slider handler, so driver and page change together and the page keeps
        // the fractions, unlike SetBands. The result is the user's own only if the gains passed
        // match no preset; with kRockGains the page ends up on Rock.
        for (size_t band = 0; band < gains.size(); ++band)
            eq_->ValueChanged(Wide(kEqSliderNames[band]).c_str(), gains[band], TRUE);
    }

    // The page Open found last; null before the first Open and after one that failed.
    CEQHandler* eq_ = nullptr;
};

// The headset row expects the SPDIF-out file, so those two pages work on one set of profiles. The
// path is compared as exact text, separators included.
TEST_F(EqPageTest, EachEndpointPageHasItsHandlerNameAndFile) {
    const struct {
        const char* page;
        const char16_t* handler;
        const char16_t* file;
    } rows[] = {
        {"SpeakerEQ", u"SpeakerEQHandler", u"SpeakerEQProfile.dat"},
        {"SpeakerQuarterEQ", u"SpeakerQuarterEQHandler", u"SpeakerQuarterEQProfile.dat"},
        {"HeadPhoneEQ", u"HeadPhoneEQHandler", u"HeadphoneEQProfile.dat"},
        {"HeadsetEQ", u"HeadsetEQHandler", u"SPDIFOutEQProfile.dat"},
        {"SPDIFOutEQ", u"SPDIFOutEQHandler", u"SPDIFOutEQProfile.dat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        ASSERT_NE(Open(row.page), nullptr);
        EXPECT_EQ(eq_->GetName(), row.handler);
        EXPECT_EQ(eq_->GetUserFilePath(), std::u16string(u"C:\\ProgramData\\Orvanta\\\\EffectPlugins\\") + row.file);
    }
}

// Fixes the tolerance between 0.04, which still matches, and 0.06, which does not. Band index 4 of
// Rock at -3.96 instead of -4 stays preset 5, while index 9 at 6.94 instead of 7 becomes the
// user's own. MatchPreset is static, so no page is opened.
TEST_F(EqPageTest, PresetsMatchWithinTwentiethsOfADecibel) {
    const auto shifted = [](Gains gains, size_t band, float by) {
        gains[band] += by;
        return gains;
    };
    const struct {
        const char* name;
        Gains bands;
        int preset;
    } rows[] = {
        {"rock", kRockGains, 5},
        {"rock, one band 0.04 up", shifted(kRockGains, 4, 0.04f), 5},
        {"rock, one band 0.06 down", shifted(kRockGains, 9, -0.06f), CEQHandler::kUserDefined},
        {"all flat is the default preset", Gains{}, 11},
        {"the user's own", kMyMix, CEQHandler::kUserDefined},
    };
    for (const auto& row : rows) EXPECT_EQ(CEQHandler::MatchPreset(row.bands), row.preset) << row.name;
}

TEST_F(EqPageTest, APresetWritesAndReportsItsTenBandsInOrder) {
    ASSERT_NE(Open(), nullptr);
    // Both records are emptied after opening, so what is compared below comes from the click
    // alone.
    Driver().Clear();
    log_.clear();
    EXPECT_EQ(eq_->Click(u"BtnRock"), 0);
    std::vector<std::string> writes, reports;
    // Builds the expected lines from the gains: band 0 gives "Set EQ_Slider1=6" and band 3 gives
    // "Set EQ_Slider4=-12". Comparing whole vectors checks order and count as well as values.
    for (size_t band = 0; band < kRockGains.size(); ++band) {
        const std::string property = "EQ_Slider" + std::to_string(band + 1);
        writes.push_back("Set " + property + "=" + std::to_string(static_cast<int>(kRockGains[band])));
        reports.push_back("report " + property + " 0");
    }
    EXPECT_EQ(Driver().Lines("Set "), writes);
    EXPECT_EQ(Reports(), reports);
    EXPECT_EQ(eq_->GetPresetIndex(), 5);
    EXPECT_TRUE(Checked("BtnRock"));
    EXPECT_FALSE(Checked("BtnUserDefine"));
    // Index 12 is the user's own state, which has no gains of its own to write; the unchanged
    // count of driver lines proves that nothing was sent.
    EXPECT_EQ(eq_->SelectPreset(12), 0);
    EXPECT_EQ(Driver().Lines("Set ").size(), writes.size());
}

TEST_F(EqPageTest, APresetTheDeviceOnlyPartlyTookShowsTheBandsAsTheyAre) {
    ASSERT_NE(Open(), nullptr);
    // Band 3 stays at 0 where Rock wants -8. The handler must therefore judge by what the device
    // holds after the writes, not by the button that was clicked.
    Driver().unwritable = {u"EQ_Slider3"};
    eq_->Click(u"BtnRock");
    EXPECT_EQ(Reports().size(), 10u);  // reported all the same
    EXPECT_EQ(eq_->GetPresetIndex(), CEQHandler::kUserDefined);
    EXPECT_FALSE(Checked("BtnRock"));
    EXPECT_TRUE(Checked("BtnUserDefine"));
}

// The driver takes whole numbers while the page remembers the fraction, so both sides are checked.
// Truncation is toward zero: 5.9 is written as 5 and -3.7 as -3.
TEST_F(EqPageTest, EverySliderStepWritesTheTruncatedBandAndKeepsTheUnroundedGain) {
    ASSERT_NE(Open(), nullptr);
    const struct {
        const char16_t* slider;
        float value;
        BOOL final;
        bool writable;
        BOOL answer;
        const char* write;
        const char* report;
    } rows[] = {
        {u"Hz30", 5.9f, FALSE, true, TRUE, "Set EQ_Slider1=5", "report EQ_Slider1 0"},
        {u"Hz30", 6.2f, TRUE, true, TRUE, "Set EQ_Slider1=6", "report EQ_Slider1 0"},
        {u"Hz16K", -3.7f, FALSE, true, TRUE, "Set EQ_Slider10=-3", "report EQ_Slider10 0"},
        {u"Hz1K", 4.0f, FALSE, false, FALSE, "Set EQ_Slider6=4", "report EQ_Slider6 0"},
        {u"Volume", 4.0f, FALSE, true, FALSE, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.slider));
        ExpectSliderStep(*eq_, row.slider, row.value, row.writable ? nullptr : u"EQ_Slider6", row.answer, row.write,
                         row.report, row.final);
    }
    EXPECT_FLOAT_EQ(eq_->GetBands()[0], 6.2f);
    EXPECT_FLOAT_EQ(eq_->GetBands()[9], -3.7f);
    EXPECT_FLOAT_EQ(eq_->GetBands()[5], 0.0f);  // the refused write kept the old gain
    // A refresh reads the device again, and the fraction is lost: 6.2 was written as 6, so 6.0
    // comes back.
    eq_->RefreshPage();
    EXPECT_FLOAT_EQ(eq_->GetBands()[0], 6.0f);
}

// A drag walks the bands onto a preset, off it and onto another, with the
// switch toggled between: after every step exactly the matched preset's
// button is checked and every preset button is enabled with the switch, as a
// whole refresh of the page would leave them.
TEST_F(EqPageTest, SliderStepsLeaveExactlyTheMatchedPresetCheckedAndTheButtonsEnabledWithTheSwitch) {
    ASSERT_NE(Open(), nullptr);
    // Takes the expected preset from the handler itself, so this proves that the buttons agree
    // with GetPresetIndex, not which preset is right; the matching test covers that.
    const auto check = [&](const char* step) {
        const int matched = eq_->GetPresetIndex();
        // Includes the BtnUserDefine row, so when no preset matches, that button must be the one
        // checked.
        for (size_t row = 0; row < std::size(kEqPresetCaptions); ++row) {
            const char* button = kEqPresetCaptions[row][0];
            EXPECT_EQ(Checked(button), static_cast<int>(row) == matched) << step << ": " << button;
            CxSkinCtrl* control = eq_->FindControl(Wide(button).c_str());
            ASSERT_NE(control, nullptr) << button;
            EXPECT_EQ(control->IsEnabled(FALSE) != FALSE, eq_->GetEnabled() != 0) << step << ": " << button;
        }
    };
    // Moves one band at a time and checks after each, because the half-way mixes are where a stale
    // check mark from the previous preset would remain.
    const auto drag = [&](const Gains& gains, const char* step) {
        for (size_t band = 0; band < gains.size(); ++band) {
            eq_->ValueChanged(Wide(kEqSliderNames[band]).c_str(), gains[band], FALSE);
            check(step);
        }
    };
    Gains offRock = kRockGains;
    // Raises band index 3 from -12 to -11, a full decibel and well outside the matching tolerance.
    offRock[3] += 1;
    const Gains bass = {11, 7, 3, 0, 0, -6, -10, -10, -2, -2};
    const struct {
        const char* name;
        bool toggleSwitch;
        Gains gains;
    } rows[] = {
        {"onto rock from flat", false, kRockGains},
        {"one band off rock", false, offRock},
        {"back onto rock", false, kRockGains},
        {"the switch off, then onto bass", true, bass},
        {"the switch on again, then flat", true, Gains{}},
    };
    check("opened");
    for (const auto& row : rows) {
        // The switch is checked before the drag as well, since toggling alone has to update the
        // enabled state of the buttons.
        if (row.toggleSwitch) {
            eq_->Enable();
            check(row.name);
        }
        drag(row.gains, row.name);
    }
}

TEST_F(EqPageTest, TheSwitchTogglesAndAFailedWriteLeavesItAsTheDeviceHasIt) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(eq_->GetEnabled(), 1);
    // A refused switch write returns 0, changes nothing and sends no report. Band writes differ
    // here: they are reported even when the driver refuses them.
    Driver().unwritable = {u"Enable_EQ_GFX"};
    EXPECT_EQ(eq_->Click(u"BtnEnableEQ"), 0);
    EXPECT_EQ(eq_->GetEnabled(), 1);
    EXPECT_TRUE(Reports().empty());
    Driver().unwritable.clear();
    EXPECT_EQ(eq_->Click(u"BtnEnableEQ"), 1);
    EXPECT_EQ(eq_->GetEnabled(), 0);
    EXPECT_EQ(Driver().device[u"Enable_EQ_GFX"], 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{"report Enable_EQ_GFX 1"});
    // With the equaliser off, the sliders and the save button are disabled, but the switch must
    // stay enabled or it could not be turned on again.
    EXPECT_FALSE(eq_->FindControl(u"Hz30")->GetEnabledFlag());
    EXPECT_FALSE(eq_->FindControl(u"BtnSave")->GetEnabledFlag());
    EXPECT_TRUE(eq_->FindControl(u"BtnEnableEQ")->GetEnabledFlag());
}

// IsModified compares the driver's device values with its cached ones. When the switch is off on
// both sides the bands are ignored, so a band at 3 against 0 counts as a change only while the
// equaliser is on.
TEST_F(EqPageTest, TheChangeTestStopsAtASwitchThatIsOff) {
    ASSERT_NE(Open(), nullptr);
    const struct {
        const char* name;
        LONG deviceSwitch, cachedSwitch, deviceBand, cachedBand;
        bool modified;
    } rows[] = {
        {"both off, a band differs", 0, 0, 3, 0, false},
        {"both on, a band differs", 1, 1, 3, 0, true},
        {"the switch differs", 1, 0, 0, 0, true},
        {"all the same", 1, 1, 2, 2, false},
    };
    // The same keys are overwritten in every row, so no value from the row before takes part.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Driver().device[u"Enable_EQ_GFX"] = row.deviceSwitch;
        Driver().cache[u"Enable_EQ_GFX"] = row.cachedSwitch;
        Driver().device[u"EQ_Slider4"] = row.deviceBand;
        Driver().cache[u"EQ_Slider4"] = row.cachedBand;
        EXPECT_EQ(eq_->IsModified(), row.modified);
    }
}

TEST_F(EqPageTest, DefaultsAreWrittenOnlyForADeviceWithoutTheSwitch) {
    // Having the switch property at all marks the device as set up, and its bands are then left
    // alone even though none are present here.
    Driver().byType[7] = {{u"Enable_EQ_GFX", 1}};
    CEQHandler::InitEndpointDefaults(7);
    EXPECT_TRUE(Driver().Lines("SetByType").empty());
    // Without the switch, eleven values are written: the switch first, as 0, then ten flat bands.
    // A fresh device therefore starts with the equaliser off.
    Driver().byType[7] = {};
    CEQHandler::InitEndpointDefaults(7);
    std::vector<std::string> writes{"SetByType 7 Enable_EQ_GFX=0"};
    for (int band = 1; band <= 10; ++band) writes.push_back("SetByType 7 EQ_Slider" + std::to_string(band) + "=0");
    EXPECT_EQ(Driver().Lines("SetByType"), writes);
}

TEST_F(EqPageTest, ASavedNameIsTrimmedListedInOrderAndWrittenToItsFile) {
    // The records are stored as b, a on purpose, so the list order has to come from sorting and
    // not from the file.
    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"b", kRockGains) + EqFileRecord(u"a", Gains{}));
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"a", "b"}));
    // Setting the device and refreshing gives the page whole-number gains to save; without the
    // refresh it would still hold the flat bands it read on opening.
    SetBands(kMyMix);
    eq_->RefreshPage();
    TypeName(u"  My mix  ");
    EXPECT_EQ(eq_->Click(u"BtnSave"), 1);
    EXPECT_TRUE(app_->boxes.empty());
    // Upper case sorts before lower case by code unit, so "My mix" goes ahead of "a". That puts
    // the new profile at index 0, which is the selection saved in the settings.
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"My mix", "a", "b"}));
    EXPECT_EQ(List()->GetCurSel(), 0);
    // The whole file is rewritten in sorted order, and the spaces around the typed name are gone.
    EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"),
              EqFileRecord(u"My mix", kMyMix) + EqFileRecord(u"a", Gains{}) + EqFileRecord(u"b", kRockGains));
    EXPECT_EQ(app_->settings.eqIndex, 0);
    EXPECT_EQ(UserFileAttributes(u"HeadphoneEQProfile.dat"), FILE_ATTRIBUTE_HIDDEN);
    // The box is cleared and shows its hint again.
    EXPECT_FALSE(dynamic_cast<IxSkinTextBox*>(eq_->FindControl(u"EQProfileName"))->HasText());
}

TEST_F(EqPageTest, RefusedNamesAndBandsShowTheirMessageAndSaveNothing) {
    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"saved", kMyMix));
    const std::string before = ReadUserFile("HeadphoneEQProfile.dat");
    Gains nearSaved = kMyMix;
    // The third gain becomes 3.02 instead of 3, still close enough to count as the same settings
    // as the saved profile.
    nearSaved[2] += 0.02f;
    const struct {
        const char* name;
        Gains bands;
        std::u16string typed;
        const char* box;
    } rows[] = {
        {"bands on a preset", kRockGains, u"new", "Error |  | 16"},
        {"spaces only", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, u"   ", "Error |  | 16"},
        {"a slash", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, u"a/b", "Error |  | 16"},
        {"the prompt", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, u"Type a name", "Error |  | 16"},
        {"256 units", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, std::u16string(256, u'x'), "Error |  | 16"},
        {"a preset's caption", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, u"Rock", "Error |  | 16"},
        {"bands of a saved profile", nearSaved, u"another", "Error |  | 16"},
    };
    app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_ContentSameAsPreset"] = u"";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(Open(), nullptr);
        LeavePresets(row.bands);
        // Cleared just before saving, so the comparison below also proves that one refusal shows
        // exactly one box.
        app_->boxes.clear();
        TypeName(row.typed);
        EXPECT_EQ(eq_->SaveUserProfile(), 0);
        EXPECT_EQ(app_->boxes, std::vector<std::string>{row.box});
        EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"), before);
        EXPECT_EQ(eq_->GetProfiles().size(), 1u);
    }
}

TEST_F(EqPageTest, EachRefusalNamesItsOwnMessage) {
    // Each message text is its own key suffix, so the recorded box tells which key the handler
    // looked up.
    for (const char* key : {"ContentSameAsPreset", "Invalid", "NameSameAsPreset"})
        app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_" + Wide(key)] = Wide(key);
    // This message has no page name in its key, unlike the three above.
    app_->dictionary[u"ml_PanelProfile_HasTheSameSettingInProfileList"] = u"SameSettings";
    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"saved", kMyMix));
    const struct {
        Gains bands;
        std::u16string typed;
        const char* box;
    } rows[] = {
        {kRockGains, u"x", "Error | ContentSameAsPreset | 16"},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, u"a|b", "Error | Invalid | 16"},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, u"Rock", "Error | NameSameAsPreset | 16"},
        {kMyMix, u"new name", "Error | SameSettings | 16"},
    };
    for (const auto& row : rows) {
        ASSERT_NE(Open(), nullptr);
        LeavePresets(row.bands);
        app_->boxes.clear();
        TypeName(row.typed);
        eq_->SaveUserProfile();
        EXPECT_EQ(app_->boxes, std::vector<std::string>{row.box});
    }
}

TEST_F(EqPageTest, SavingUnderASavedNameAsksAndOnlyYesReplacesIt) {
    app_->dictionary[u"ml_HeadPhoneEQ_HasTheSameUserDefineName"] = u"Replace?";
    for (const INT_PTR answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        // Written again for each answer, because the pass with yes has replaced the stored gains.
        WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"a", Gains{}) + EqFileRecord(u"mine", kMyMix));
        ASSERT_NE(Open(), nullptr);
        Gains next = kMyMix;
        // The first band goes from 1 to -5, so the save is not refused for repeating the saved
        // settings and gets as far as the question.
        next[0] = -5;
        LeavePresets(next);
        app_->boxes.clear();
        app_->boxAnswer = answer;
        TypeName(u"mine");
        EXPECT_EQ(eq_->SaveUserProfile(), answer == IDYES ? 1 : 0);
        EXPECT_EQ(app_->boxes, std::vector<std::string>{"Warning | Replace? | 68"});
        // With no, the old gains must survive in the profiles too, not just in the file. Either
        // way the name stays listed once.
        EXPECT_EQ(eq_->GetProfiles().at(u"mine"), answer == IDYES ? next : kMyMix);
        EXPECT_EQ(ListItems(), (std::vector<std::string>{"a", "mine"}));
    }
}

TEST_F(EqPageTest, AFailedRewriteKeepsTheOldFileAndShowsTheError) {
    app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_SaveError"] = u"SaveError";
    app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_DeleteError"] = u"DeleteError";
    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"kept", kMyMix));
    const std::string before = ReadUserFile("HeadphoneEQProfile.dat");
    // The file was written by the test without attributes, so it is hidden by hand; the later
    // checks can then show that a failed rewrite leaves the attribute alone.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\Orvanta\\EffectPlugins\\HeadphoneEQProfile.dat",
                                   FILE_ATTRIBUTE_HIDDEN));
    ASSERT_NE(Open(), nullptr);
    LeavePresets({2, 2, 2, 2, 2, 2, 2, 2, 2, 3});
    const struct {
        const char* name;
        // The two faults hit different steps: the new content is written first and then moved over
        // the old file. Failing at either one has to leave the old file complete.
        bool failWrite;
    } faults[] = {{"the write fails", true}, {"the rename fails", false}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        app_->boxes.clear();
        auto& files = machine_.Get<ui::FileFaults>();
        if (fault.failWrite) files.FailWrites({.count = 1});
        else files.FailMoves({.count = 1, .status = STATUS_SHARING_VIOLATION});
        TypeName(u"new");
        EXPECT_EQ(eq_->SaveUserProfile(), 0);
        // Takes away a fault that was not used up, so it cannot reach the next pass.
        files.Clear();
        EXPECT_EQ(app_->boxes, std::vector<std::string>{"Error | SaveError | 16"});
        EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"), before);
        EXPECT_EQ(UserFileAttributes(u"HeadphoneEQProfile.dat"), FILE_ATTRIBUTE_HIDDEN) << "the old file as it was";
        // The new profile has to be withdrawn from list and map after the failure; otherwise the
        // page would offer something the file does not hold.
        EXPECT_EQ(ListItems(), std::vector<std::string>{"kept"});
        EXPECT_EQ(eq_->GetProfiles().size(), 1u);
    }
    app_->boxes.clear();
    // Deleting rewrites the file as well, so a failed move must keep the entry that was to go.
    machine_.Get<ui::FileFaults>().FailMoves({.count = 1, .status = STATUS_SHARING_VIOLATION});
    EXPECT_EQ(eq_->DeleteUserProfile(0), 0);
    machine_.Get<ui::FileFaults>().Clear();
    EXPECT_EQ(app_->boxes, std::vector<std::string>{"Error | DeleteError | 16"});
    EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"), before);
    EXPECT_EQ(ListItems(), std::vector<std::string>{"kept"});
}

TEST_F(EqPageTest, AMalformedFileListsNothingAndIsKeptAsideBeforeItsFirstRewrite) {
    // A sound record comes first, so the empty list below shows that one bad record rejects the
    // whole file and not just the part after it.
    std::string bad = EqFileRecord(u"fine", kMyMix);
    // A length of 256 units is over the limit for a stored name, just as a typed name of 256 units
    // is refused when saving.
    const uint32_t tooLong = 256;
    bad.append(reinterpret_cast<const char*>(&tooLong), 4);
    WriteUserFile("HeadphoneEQProfile.dat", bad);
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(ListItems().empty());
    LeavePresets({3, 3, 3, 3, 3, 3, 3, 3, 3, 4});
    TypeName(u"fresh");
    EXPECT_EQ(eq_->SaveUserProfile(), 1);
    // The copy set aside holds the original bytes, "fine" included, while the new file has only
    // the profile just saved.
    EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat.bad"), bad);
    EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"), EqFileRecord(u"fresh", {3, 3, 3, 3, 3, 3, 3, 3, 3, 4}));
    EXPECT_EQ(UserFileAttributes(u"HeadphoneEQProfile.dat"), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(UserFileAttributes(u"HeadphoneEQProfile.dat.bad"), FILE_ATTRIBUTE_NORMAL) << "kept aside as it was";
}

TEST_F(EqPageTest, DeletingKeepsTheListInLineWithTheFile) {
    app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_DeleteError"] = u"DeleteError";
    app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_LoadError"] = u"LoadError";
    ASSERT_NE(Open(), nullptr);
    // Nothing saved: deleting and applying say so.
    EXPECT_EQ(eq_->Click(u"BtnDelete"), 0);
    eq_->Click(u"BtnUserDefine");
    EXPECT_EQ(app_->boxes, (std::vector<std::string>{"Error | DeleteError | 16", "Error | LoadError | 16"}));

    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"a", Gains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) +
                                                EqFileRecord(u"b", kMyMix));
    // Selects the second profile, b, so that deleting it leaves the stored index past the end of
    // the list and the selection has to move to 0.
    app_->settings.eqIndex = 1;
    ASSERT_NE(Open(), nullptr);
    // Puts the page in the user's own state, which is the condition for the remaining profile to
    // be applied after the deletion.
    LeavePresets({4, 4, 4, 4, 4, 4, 4, 4, 4, 5});
    Driver().Clear();
    EXPECT_EQ(eq_->Click(u"BtnDelete"), 1);
    EXPECT_EQ(ListItems(), std::vector<std::string>{"a"});
    EXPECT_EQ(eq_->GetSelectedProfile(), 0);
    // In the user's own state the newly selected profile is applied.
    EXPECT_EQ(Driver().Lines("Set EQ_Slider1="), std::vector<std::string>{"Set EQ_Slider1=1"});
    EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"), EqFileRecord(u"a", Gains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // The rewrite after a deletion is hidden too.
    EXPECT_EQ(UserFileAttributes(u"HeadphoneEQProfile.dat"), FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(EqPageTest, PickingAProfileWritesOnlyWhenItDiffers) {
    Gains near = kMyMix;
    // The stored gain is 8.02 where the device has 8. That is within the tolerance, so picking the
    // profile must not write to the driver.
    near[7] += 0.02f;
    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"mine", near));
    SetBands(kMyMix);
    ASSERT_NE(Open(), nullptr);
    Driver().Clear();
    eq_->SelectionChanged(u"EQProfileList", 0);
    EXPECT_TRUE(Driver().Lines("Set ").empty());
    EXPECT_EQ(eq_->GetPresetIndex(), CEQHandler::kUserDefined);
    // Now several bands are far from the profile, and picking it sends all ten, not just those
    // that differ.
    SetBands(kRockGains);
    eq_->RefreshPage();
    eq_->SelectionChanged(u"EQProfileList", 0);
    EXPECT_EQ(Driver().Lines("Set ").size(), 10u);
}

TEST_F(EqPageTest, TheHeadsetAndSPDIFOutPagesShareTheirProfiles) {
    ASSERT_NE(Open("HeadsetEQ"), nullptr);
    LeavePresets({1, 1, 1, 1, 1, 1, 1, 1, 1, 3});
    TypeName(u"shared");
    ASSERT_EQ(eq_->SaveUserProfile(), 1);
    // Opened after the save, since a page reads the file when it opens.
    ASSERT_NE(Open("SPDIFOutEQ"), nullptr);
    EXPECT_EQ(ListItems(), std::vector<std::string>{"shared"});
}

// The reader at the page: a file it refuses lists nothing, says once in the
// debug output where it went wrong and is kept aside at the first rewrite;
// an empty or missing file is no fault.
TEST_F(EqPageTest, EveryUserFileTheReaderRefusesListsNothingAndIsLoggedOnce) {
    // Joins a length field with arbitrary bytes, for files whose stated length does not fit what
    // follows.
    const auto withLength = [](uint32_t units, const std::string& rest) {
        return std::string(reinterpret_cast<const char*>(&units), 4) + rest;
    };
    Gains nanGains = kMyMix;
    nanGains[5] = std::numeric_limits<float>::quiet_NaN();
    const std::string good = EqFileRecord(u"good", kMyMix);
    const struct {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::vector<std::string> listed;
        // The good record is 52 bytes long, so a second record starts at offset 52. A bad length
        // or short gains are placed at the start of their record; a NaN is placed at the gain
        // itself: 52 + 4 + 6 for the name, + 5 * 4 for the gains before it, is 82.
        const char* where;  // the log line's place, null: no line
    } rows[] = {
        {"a good file", good, {"good"}, nullptr},
        {"N 256", good + EqFileRecord(std::u16string(256, u'n'), kMyMix), {}, "record 1, offset 52"},
        {"N past the end", withLength(200, "ab"), {}, "record 0, offset 0"},
        {"gains cut short", good + EqFileRecord(u"cut", kMyMix).substr(0, 30), {}, "record 1, offset 52"},
        {"a NaN gain", good + EqFileRecord(u"nan", nanGains), {}, "record 1, offset 82"},
        {"an empty file", std::string(), {}, nullptr},
        {"no file", std::nullopt, {}, nullptr},
    };
    auto& debug = machine_.Get<kernel::DebugOutput>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The save at the end of each pass leaves a file, and a refused one leaves its .bad copy
        // too. Both have to go, or the next row would start from them.
        std::filesystem::remove(UserFile("HeadphoneEQProfile.dat"));
        std::filesystem::remove(UserFile("HeadphoneEQProfile.dat.bad"));
        if (row.file) WriteUserFile("HeadphoneEQProfile.dat", *row.file);
        debug.Clear();
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(ListItems(), row.listed);
        std::vector<std::string> lines;
        // Counts just the lines about equaliser profiles, so other debug output while the page
        // opens does not disturb the count.
        for (const kernel::DebugOutput::Message& line : debug.Messages())
            if (line.text.find("equaliser profiles") != std::string::npos) lines.push_back(line.text);
        // An assertion, because lines[0] is read below and must exist.
        ASSERT_EQ(lines.size(), row.where != nullptr ? 1u : 0u);
        if (row.where != nullptr) {
            EXPECT_NE(lines[0].find("HeadphoneEQProfile.dat"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(row.where), std::string::npos) << lines[0];
        }
        LeavePresets({3, 3, 3, 3, 3, 3, 3, 3, 3, 4});
        TypeName(u"fresh");
        // Saving works after every kind of file, and only a refused one may leave a .bad copy; an
        // empty or missing file has nothing worth keeping.
        EXPECT_EQ(eq_->SaveUserProfile(), 1);
        EXPECT_EQ(std::filesystem::exists(UserFile("HeadphoneEQProfile.dat.bad")), row.where != nullptr);
        if (row.where != nullptr) {
            EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat.bad"), *row.file);
        }
    }
}

// Only the quarter speaker page keeps its selection under its own key; the
// others share one.
TEST_F(EqPageTest, TheSelectedProfileLivesUnderTheQuarterKeyOnlyForTheQuarterSpeakerPage) {
    const struct {
        const char* page;
        const char* file;
        bool quarter;
    } rows[] = {
        {"SpeakerQuarterEQ", "SpeakerQuarterEQProfile.dat", true},
        {"SpeakerEQ", "SpeakerEQProfile.dat", false},
        {"HeadPhoneEQ", "HeadphoneEQProfile.dat", false},
        {"HeadsetEQ", "SPDIFOutEQProfile.dat", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        WriteUserFile(row.file, EqFileRecord(u"a", kMyMix) + EqFileRecord(u"b", kRockGains) +
                                    EqFileRecord(u"c", Gains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
        // Two different values, both valid for three profiles, so the selection shows which key
        // was read.
        app_->settings.eqIndex = 1;
        app_->settings.quarterEqIndex = 2;
        ASSERT_NE(Open(row.page), nullptr);
        EXPECT_EQ(eq_->GetSelectedProfile(), row.quarter ? 2 : 1);
        eq_->SelectionChanged(u"EQProfileList", 0);
        // The key of the other group must keep its value: picking 0 on the quarter page leaves
        // eqIndex at 1, and on the other pages quarterEqIndex stays 2.
        EXPECT_EQ(app_->settings.quarterEqIndex, row.quarter ? 0 : 2);
        EXPECT_EQ(app_->settings.eqIndex, row.quarter ? 1 : 0);
    }
}

// A list item the profiles do not hold (another page rewrote the shared
// file) is refused without emptying the list.
TEST_F(EqPageTest, DeletingANameTheProfilesLackKeepsTheList) {
    app_->dictionary[u"ml_HeadPhoneEQ_ProfileName_DeleteError"] = u"DeleteError";
    WriteUserFile("HeadphoneEQProfile.dat", EqFileRecord(u"kept", kMyMix));
    const std::string before = ReadUserFile("HeadphoneEQProfile.dat");
    ASSERT_NE(Open(), nullptr);
    // Adds an entry to the combo box alone, at index 1, so list and profiles disagree.
    List()->SetItemText(List()->AddString(u"gone"), u"gone");
    // The index refers to the list, and its text is the name looked up in the profiles. "gone" is
    // not there, so the call fails before anything is rewritten.
    EXPECT_EQ(eq_->DeleteUserProfile(1), 0);
    EXPECT_EQ(app_->boxes, std::vector<std::string>{"Error | DeleteError | 16"});
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"kept", "gone"}));
    EXPECT_EQ(ReadUserFile("HeadphoneEQProfile.dat"), before);
    EXPECT_EQ(eq_->GetProfiles().size(), 1u);
}

}  // namespace
}  // namespace effect_test
