// The profile strip in a markup page over the real device road: which
// entries it lists and where, scrolling, the selection mark, and adding and
// deleting entries through the two profile dialogs (scripted here: each
// dialog's handler answers as the test says).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "panel/panels/panel_profile_handler.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"
#include "panel/skin/skin_panel.h"
#include "platform/ui/file_api.h"
#include "tests/panel/panels/profile_test_fixture.h"

namespace profile_test {
namespace {

// Drives the profile strip from outside: a test writes profile files to the fixture's machine,
// opens a page built from this markup, then clicks controls or changes device values and reads
// back buttons, positions, device writes and message boxes. Files needed for the first listing
// must exist before OpenStrip, which loads the list and refreshes once. The strip, its engine and
// the page's controls share one state, so checks often look at two of them. The list is 250 wide
// with pages of 100, and entries are 90 wide; the expected positions and scroll ranges follow from
// these numbers.
const char* const kStripMarkup =
    "<Canvas Name=\"PanelProfileList\" Left=\"0\" Top=\"0\" Width=\"250\" Height=\"60\" Page.cx=\"100\"/>"
    "<Button Name=\"ScrollLeft\" Left=\"0\" Top=\"100\" Width=\"40\" Height=\"20\"/>"
    "<Button Name=\"ScrollRight\" Left=\"50\" Top=\"100\" Width=\"40\" Height=\"20\"/>"
    "<Button Name=\"AddProfile\" Left=\"100\" Top=\"100\" Width=\"40\" Height=\"20\"/>"
    "<Button Name=\"DeleteProfile\" Left=\"150\" Top=\"100\" Width=\"40\" Height=\"20\"/>";

// Each entry asks for the same name and for Left 0. The distinct names and positions the tests see
// are therefore given by the strip: the button is found by its profile key, and its x comes from
// its place among the shown entries.
std::string EntryMarkup(const std::string& tooltip = "entry") {
    return "<RadioButton Name=\"Entry\" GroupName=\"ProfileEntries\" Left=\"0\" Top=\"5\" Width=\"90\" Height=\"50\" "
           "Tooltip=\"" + tooltip + "\"/>";
}

// A dialog's handler that, once its dialog is built, notes what the opener
// gave it, sets the parameters the test wants and ends with `answer`.
struct ScriptedDialog {
    // Filled by the handler with the strings the opener handed to the dialog.
    std::vector<std::u16string> offered;
    std::vector<std::pair<std::u16string, std::u16string>> params;
    // 6 is IDYES, the one answer after which the strip acts on the parameters.
    INT_PTR answer = 6;
    // Counts openings over the whole test, so a test that wants to show that no dialog opened has
    // to start from 0.
    int runs = 0;
};

// Stands in for the real dialog's handler. The dialog ends itself on its first refresh, so the
// click that opened it returns without any user input and the test can go on to check the result.
class ScriptedDialogHandler final : public CBaseHandler {
public:
    explicit ScriptedDialogHandler(ScriptedDialog& script) : script_(script) {}
    void RefreshPage() override {
        // The handler can be refreshed without a window, or in one that is no dialog; it then
        // leaves the script as it is.
        auto* dialog = window_ != nullptr ? dynamic_cast<CUIDialog*>(window_->GetOwnerWnd()) : nullptr;
        if (dialog == nullptr) return;
        ++script_.runs;
        script_.offered = dialog->Strings();
        for (const auto& [key, value] : script_.params) dialog->SetParam(key, value);
        // Comes last because the opener reads the parameters once the dialog has ended.
        dialog->EndDialog(static_cast<int>(script_.answer));
    }

private:
    // Held by reference, so the test's script has to outlive each handler made for it.
    ScriptedDialog& script_;
};

class ProfileStripTest : public ProfileFixture {
protected:
    // The device runs before a test body starts, so OpenStrip finds endpoints and can load the
    // list at once. The deferred fixture further down overrides this.
    void SetUp() override { StartProfileDevice(); }

    // The strip with its list loaded as the markup's list content does.
    CPanelProfileHandler* OpenStrip() {
        // Gives null when the page does not open or has another handler; callers assert on that
        // before they use the strip.
        auto* strip = dynamic_cast<CPanelProfileHandler*>(OpenPage("PanelProfile", kStripMarkup));
        if (strip == nullptr) return nullptr;
        // The rectangle is the place of the first entry, 90 by 50; later entries are set off from
        // it by the page width.
        strip->LoadProfileList(ListObject(), RECT{0, 0, 90, 50});
        strip->RefreshPage();
        return strip;
    }
    IxSkinObject* ListObject() const { return dynamic_cast<CxSkinObject*>(Control(u"PanelProfileList")); }
    CxSkinPanel* List() const { return dynamic_cast<CxSkinPanel*>(Control(u"PanelProfileList")); }
    // Left edges of the visible entries, by name, in child order; hidden
    // ones as "-".
    std::vector<std::string> Placement() const {
        // The x values include scrolling, so an entry scrolled off to the left shows a negative
        // number. A missing list gives an empty result rather than a crash, which then fails the
        // comparison.
        std::vector<std::string> placed;
        CxSkinPanel* list = List();
        for (int i = 0; list != nullptr && i < list->GetChildCount(); ++i) {
            auto* entry = dynamic_cast<CxSkinCtrl*>(list->GetChild(i));
            if (entry == nullptr) continue;
            placed.push_back(shell_test::Narrow(entry->GetName()) + "@" +
                             (entry->IsVisible() ? std::to_string(entry->GetPosition().x) : std::string("-")));
        }
        return placed;
    }
    // Also false when no such button exists. A test that expects false should therefore show
    // elsewhere that the button is there.
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    // Gives the dialog both things it needs to open: a markup file under its name and a handler
    // factory. The factory keeps a reference to the script, so the script has to live until the
    // last click that may open the dialog.
    void ScriptDialog(const char16_t* name, ScriptedDialog& script) {
        const std::string document = shell_test::Narrow(name);
        std::ofstream(HostFileOf(document + ".kvl"), std::ios::binary)
            << "<Window Name=\"" << document << "\" Width=\"200\" Height=\"100\"></Window>";
        app_->handlers[name] = [&script] { return new ScriptedDialogHandler(script); };
    }
    // The section in the document is called "Speakers", while folders, keys and property names use
    // "Speaker".
    std::string Speaker(const std::string& body) { return ProfileDocumentText({{"Speakers", body}}); }
    // Writes only the entry file, one level above the built-ins' "default" folder. These entries
    // have no document, and the user-defined one is listed all the same.
    void WriteFactoryEntry(const std::string& name) {
        WriteMachineFile("Program Files/Orvanta/profile/" + name, EntryMarkup("user defined"));
    }
};

TEST_F(ProfileStripTest, EntriesArePlacedAPageApartBuiltInsFirstAndTheUserDefinedLast) {
    WriteBuiltIn("A", Speaker(ProfileProperty("EQ_Slider1", "1")), EntryMarkup());
    WriteBuiltIn("B", ProfileDocumentText({{"Headphone", ProfileProperty("EQ_Slider1", "2")}}), EntryMarkup());
    WriteBuiltIn("C", Speaker(ProfileProperty("EQ_Slider1", "3")), EntryMarkup());
    WriteBuiltIn("NoDocument", "", "");  // neither file: nothing
    WriteMachineFile("Program Files/Orvanta/profile/default/Lonely.kvl", EntryMarkup());  // no document
    WriteUserProfile("Speaker", "Mine", Speaker(ProfileProperty("EQ_Slider1", "4")), EntryMarkup());
    WriteUserProfile("HeadPhone", "Theirs", ProfileDocumentText({{"Headphone", ProfileProperty("EQ_Slider1", "4")}}),
                     EntryMarkup());
    WriteFactoryEntry("UserDefine.kvl");
    WriteFactoryEntry("UserDefineFormwork.kvl");  // the template: never an entry
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->ListLoaded());
    // Children in build order (the speaker's folder before the headphone's).
    EXPECT_EQ(Placement(), (std::vector<std::string>{"A*@0", "B*@-", "C*@100", "Speaker_Mine@200", "HeadPhone_Theirs@-",
                                                     "UserDefine$@300"}));
    // Profiles for the other endpoint are loaded and get a button, but stay hidden. That is why a
    // change of the default endpoint only needs a new layout and no new search.
    EXPECT_FALSE(strip->Engine().LoadedProfiles().at(u"B*")->shown);
    EXPECT_FALSE(strip->Engine().LoadedProfiles().contains(u"Lonely*"));
    // From 0 to the last entry's right edge (300 + 90), 250 shown.
    EXPECT_EQ(List()->GetScrollSize(FALSE), 140);
    // The list starts at the left end, so there is nothing to scroll back to.
    EXPECT_FALSE(strip->IsElementEnabled(u"ScrollLeft"));
    EXPECT_TRUE(strip->IsElementEnabled(u"ScrollRight"));
    // Nothing equals the device: the user-defined entry is the selected one.
    EXPECT_EQ(strip->CurrentProfileName(), u"P_UD");
    EXPECT_TRUE(Checked(u"UserDefine$"));
    // The headphone made default: its entries and the shared ones.
    driver_->SetDefaultRenderEndpoint(u"HeadPhone");
    driver_->RefreshDefaultEndpoints();
    // Lays the entries out again for the new default endpoint. Hidden entries take up no page, so
    // B* moves to 0 and the last entry to 200.
    strip->ResetSelection();
    EXPECT_EQ(Placement(), (std::vector<std::string>{"A*@-", "B*@0", "C*@-", "Speaker_Mine@-", "HeadPhone_Theirs@100",
                                                     "UserDefine$@200"}));
    // The last entry now ends at 200 + 90 = 290, and 250 of that is visible.
    EXPECT_EQ(List()->GetScrollSize(FALSE), 40);
}

TEST_F(ProfileStripTest, ScrollingMovesByAPageAndKeepsTheEntriesInTheirScrolledPlaces) {
    // stem[0] is promoted to int, so the slider values are "65" to "68": each profile gets a value
    // of its own and no two are equal.
    for (const char* stem : {"A", "B", "C", "D"})
        WriteBuiltIn(stem, Speaker(ProfileProperty("EQ_Slider1", std::to_string(stem[0]))), EntryMarkup());
    WriteFactoryEntry("UserDefine.kvl");
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // Five entries: the last starts at 400 and ends at 490, less the 250 shown.
    EXPECT_EQ(List()->GetScrollSize(FALSE), 240);
    EXPECT_TRUE(strip->Click(u"ScrollRight"));
    EXPECT_EQ(List()->GetScrollPos(FALSE), 100);
    EXPECT_TRUE(strip->IsElementEnabled(u"ScrollLeft"));
    // A refresh lays the entries out again and must subtract the scroll position while doing so;
    // otherwise they would jump back to their unscrolled places while the position still said 100.
    strip->RefreshPage();
    EXPECT_EQ(Placement(), (std::vector<std::string>{"A*@-100", "B*@0", "C*@100", "D*@200", "UserDefine$@300"}));
    EXPECT_EQ(List()->GetScrollPos(FALSE), 100);
    EXPECT_TRUE(Control(u"ScrollLeft")->IsEnabled(FALSE));
    strip->Click(u"ScrollRight");
    strip->Click(u"ScrollRight");
    // Two more pages would lead from 100 to 300, so the position stops at the end of the range,
    // 240.
    EXPECT_EQ(List()->GetScrollPos(FALSE), 240);
    EXPECT_FALSE(strip->IsElementEnabled(u"ScrollRight"));
    // The test asks for no refresh after these clicks, so the clicks themselves have to carry the
    // state to the button.
    EXPECT_FALSE(Control(u"ScrollRight")->IsEnabled(FALSE));
    strip->Click(u"ScrollLeft");
    // Scrolling back takes off a full page from the clamped position, 240 - 100, and does not
    // return to a multiple of 100.
    EXPECT_EQ(List()->GetScrollPos(FALSE), 140);
}

TEST_F(ProfileStripTest, OneButtonPerKeyAndADocumentEvenWithoutAButton) {
    WriteFactoryEntry("UserDefine.kvl");
    // Both files lead to the one key UserDefine$, so the second finds its key already taken.
    WriteFactoryEntry("UserDefineToo.kvl");
    // The entry's markup breaks off inside the tag, so no button can be built from it, but its
    // document is sound.
    WriteBuiltIn("Broken", Speaker(ProfileProperty("EQ_Slider1", "1")), "<RadioButton");
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // The second user-defined entry does not stay behind as a stray button.
    EXPECT_EQ(Placement(), (std::vector<std::string>{"UserDefine$@0"}));
    // Loading the document does not depend on the button: the engine knows the profile although
    // the strip has nothing to show for it.
    EXPECT_TRUE(strip->Engine().LoadedProfiles().contains(u"Broken*"));
}

TEST_F(ProfileStripTest, AClickAppliesAProfileAndTheUserDefinedEntryIsMarkedOnlyByTheStrip) {
    WriteBuiltIn("Rock", Speaker(ProfileProperty("Enable_EQ_GFX", "1") + ProfileProperty("EQ_Slider1", "4")),
                 EntryMarkup());
    WriteFactoryEntry("UserDefine.kvl");
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(Checked(u"UserDefine$"));
    ASSERT_TRUE(ClickControl(u"Rock*"));
    EXPECT_EQ(strip->CurrentProfileName(), u"Rock*");
    EXPECT_EQ(DeviceValue(kSpeakerId, u"EQ_Slider1"), "4");
    // The click applies the profile; this call then brings the marks in line with the engine's
    // current profile.
    strip->UpdateSelection(1);
    EXPECT_TRUE(Checked(u"Rock*"));
    EXPECT_FALSE(Checked(u"UserDefine$"));
    // A click on the user-defined entry neither checks it nor applies.
    ClearDeviceLog();
    // The log was cleared just before, so the check below sees only what this click writes.
    ASSERT_TRUE(ClickControl(u"UserDefine$"));
    EXPECT_FALSE(Checked(u"UserDefine$"));
    EXPECT_TRUE(Writes().empty());
    // A change behind the panel: the next tick's report selects it.
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"0");
    std::u16string key;
    // Plays the periodic look by hand: find the property that differs, report it, then update the
    // marks. The key is the endpoint type and the property name joined by a dot.
    ASSERT_TRUE(strip->FindChangedProperty(key));
    EXPECT_EQ(key, u"Speaker.EQ_Slider1");
    ASSERT_TRUE(strip->OnPropertyChanged(key));
    strip->UpdateSelection(1);
    // Slider 1 is now "0" and Rock holds "4", so no profile matches the device and the mark goes
    // to the user-defined entry.
    EXPECT_TRUE(Checked(u"UserDefine$"));
}

TEST_F(ProfileStripTest, AWrittenDefaultEndpointTellsTheMainWindow) {
    // The current endpoint (the microphone) has no output terminal, so the
    // playback default is written, and the main window hears of it.
    WriteBuiltIn("Other", Speaker(ProfileProperty("DefaultDeviceControl", "0")), EntryMarkup());
    WriteBuiltIn("Same", Speaker(ProfileProperty("DefaultDeviceControl", "1")), EntryMarkup());
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    driver_->SelectEndpoint(u"MicInVol");
    // Drops what opening the page and selecting the endpoint have logged, so only posts made by
    // the two selections are counted.
    log_.clear();
    // Has to run before Other: it asks for the state the device is already in, so there is nothing
    // to write and no message. After Other, the same profile would cause a write.
    ASSERT_EQ(strip->SelectProfile(u"Same*"), 1);
    // Posted messages arrive only when the queue is run, so an empty list would prove nothing
    // without this.
    Pump();
    EXPECT_TRUE(Posts().empty());
    ASSERT_EQ(strip->SelectProfile(u"Other*"), 1);
    Pump();
    // Both selections return 1, so the result does not tell whether the default was written; the
    // message does.
    EXPECT_EQ(Posts(), (std::vector<std::string>{"post 1129 0"}));
}

// Save opens no dialog for settings a saved profile holds; the warning says
// why in the strip's terms: a saved profile is the chosen entry, or the
// custom entry is chosen while a saved profile, not yet marked, holds the
// same settings (a change made behind the panel, before its next look).
struct AddingRefusedRow {
    const char* name;
    // True for the case in which the device returns to the saved settings behind the panel, while
    // the mark still stands on the user-defined entry.
    bool customChosen;
    const char* warning;
};

class ProfileStripAddingTest : public ProfileStripTest, public ::testing::WithParamInterface<AddingRefusedRow> {};

TEST_P(ProfileStripAddingTest, SavingSettingsAProfileHoldsWarnsWhy) {
    WriteBuiltIn("Flat", Speaker(ProfileProperty("Enable_EQ_GFX", "0")), EntryMarkup());
    WriteFactoryEntry("UserDefine.kvl");
    // Makes the device differ from Flat before the page opens, so the strip starts on the
    // user-defined entry.
    if (GetParam().customChosen) SetDeviceValue(kSpeakerId, u"Enable_EQ_GFX", u"1");
    ScriptedDialog adding;
    ScriptDialog(u"Dialog_AddProFile", adding);
    for (const char16_t* key : {u"ml_PanelProfile_SavedProfileChosen", u"ml_PanelProfile_HasTheSameSettingInProfileList",
                                u"ml_DialogMsgBox_Warning"})
        app_->dictionary[key] = std::u16string(u"text of ") + key;
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    if (GetParam().customChosen) {
        ASSERT_TRUE(Checked(u"UserDefine$"));
        // Sets the device back to Flat's value without reporting the change. The mark is now out
        // of date, so the refusal has to come from comparing the settings themselves and not from
        // the mark.
        SetDeviceValue(kSpeakerId, u"Enable_EQ_GFX", u"0");
    } else {
        ASSERT_EQ(strip->CurrentProfileName(), u"Flat*");
    }
    ASSERT_TRUE(ClickControl(u"AddProfile"));
    EXPECT_EQ(adding.runs, 0);
    // Exactly one box is expected, and it is identified by its text keys, so the translated
    // wording does not matter.
    EXPECT_EQ(app_->boxKeys, (std::vector<std::string>{std::string(GetParam().warning) +
                                                       " | ml_DialogMsgBox_Warning | 48"}));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ProfileStripAddingTest,
    ::testing::Values(AddingRefusedRow{"ASavedProfileIsChosen", false, "ml_PanelProfile_SavedProfileChosen"},
                      AddingRefusedRow{"CustomIsChosenButASavedProfileHoldsTheSettings", true,
                                       "ml_PanelProfile_HasTheSameSettingInProfileList"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProfileStripTest, ASavedProfileBecomesAnEntryAndSavingItAgainKeepsItsButton) {
    WriteFactoryEntry("UserDefine.kvl");
    WriteUserProfile("Speaker", "Old", Speaker(ProfileProperty("Enable_EQ_GFX", "1")), EntryMarkup());
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"2");
    ScriptedDialog adding;
    ScriptDialog(u"Dialog_AddProFile", adding);
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // The dialog writes the pair; here the files stand in for it.
    WriteUserProfile("Speaker", "My mix", Speaker(ProfileProperty("EQ_Slider1", "2")), EntryMarkup("first"));
    // The pair was written after the strip had loaded its list, so the new entry can only come
    // from the dialog's answer.
    adding.params = {{u"AddingFile", u"My mix"}, {u"DescriptionName", u"first"}};
    ASSERT_TRUE(ClickControl(u"AddProfile"));
    // The names offered are those of the saved user profiles; the user-defined entry is not among
    // them.
    EXPECT_EQ(adding.offered, (std::vector<std::u16string>{u"Speaker_Old"}));
    // The new button is the last child, yet it is placed first: positions follow the order of the
    // keys, where "My mix" comes before "Old", and not the order of building.
    EXPECT_EQ(Placement(), (std::vector<std::string>{"Speaker_Old@100", "UserDefine$@200", "Speaker_My mix@0"}));
    EXPECT_EQ(strip->CurrentProfileName(), u"Speaker_My mix");
    EXPECT_TRUE(Checked(u"Speaker_My mix"));
    // Saved again over it (the device changed): one button, new description.
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"3");
    // These three calls let the strip notice the changed slider and move the choice to the
    // user-defined entry. Otherwise Save would refuse, because a saved profile would still be the
    // chosen one.
    strip->UpdateSelection(0);
    strip->OnPropertyChanged(u"Speaker.EQ_Slider1");
    strip->UpdateSelection(1);
    WriteUserProfile("Speaker", "My mix", Speaker(ProfileProperty("EQ_Slider1", "3")), EntryMarkup("second"));
    adding.params = {{u"AddingFile", u"My mix"}, {u"DescriptionName", u"second"}};
    ASSERT_TRUE(ClickControl(u"AddProfile"));
    // The same three children in the same places: the old button was reused or replaced, not
    // joined by a second one.
    EXPECT_EQ(Placement(), (std::vector<std::string>{"Speaker_Old@100", "UserDefine$@200", "Speaker_My mix@0"}));
    EXPECT_EQ(Control(u"Speaker_My mix")->GetToolTipText(), u"second");
    // The engine has read the document again; with the values from the first save it would still
    // hold "2".
    EXPECT_EQ(strip->Engine().LoadedProfiles().at(u"Speaker_My mix")->values.at(u"Speaker.EQ_Slider1").value, u"3");
    // Any answer but Yes changes nothing.
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"9");
    // No saved profile holds "9", so Save is not refused and the outcome depends on the dialog's
    // answer alone.
    strip->OnPropertyChanged(u"Speaker.EQ_Slider1");
    strip->UpdateSelection(1);
    adding.answer = 2;
    adding.params = {{u"AddingFile", u"Other"}};
    ASSERT_TRUE(ClickControl(u"AddProfile"));
    EXPECT_EQ(Placement(), (std::vector<std::string>{"Speaker_Old@100", "UserDefine$@200", "Speaker_My mix@0"}));
}

TEST_F(ProfileStripTest, DeletedProfilesLoseTheirButtonsAndTheCurrentOneGivesWayToTheUserDefined) {
    WriteFactoryEntry("UserDefine.kvl");
    WriteUserProfile("Speaker", "One", Speaker(ProfileProperty("Enable_EQ_GFX", "0")), EntryMarkup());
    WriteUserProfile("Speaker", "Two", Speaker(ProfileProperty("EQ_Slider1", "7")), EntryMarkup());
    WriteUserProfile("Speaker", "Three", Speaker(ProfileProperty("EQ_Slider1", "8")), EntryMarkup());
    ScriptedDialog deleting;
    ScriptDialog(u"Dialog_DelProFile", deleting);
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // One matches the device from the start, so it is the current profile, which the first
    // deletion then takes away.
    ASSERT_EQ(strip->CurrentProfileName(), u"Speaker_One");
    // The dialog reports a count and then one full path per index, with the index as the key. The
    // strip has to turn each path back into a key such as Speaker_One to find the entry.
    deleting.params = {{u"DeletingFileCount", u"2"},
                       {u"0", u"C:\\ProgramData\\Orvanta\\Profile\\Speaker\\One.kvl"},
                       {u"1", u"C:\\ProgramData\\Orvanta\\Profile\\Speaker\\Two.kvl"}};
    ASSERT_TRUE(ClickControl(u"DeleteProfile"));
    EXPECT_EQ(deleting.offered, (std::vector<std::u16string>{u"Speaker_One", u"Speaker_Three", u"Speaker_Two"}));
    // Three moves up from 100 to 0 and the user-defined entry from 300 to 100; the gaps are closed
    // at once.
    EXPECT_EQ(Placement(), (std::vector<std::string>{"Speaker_Three@0", "UserDefine$@100"}));
    EXPECT_EQ(strip->CurrentProfileName(), u"P_UD");
    EXPECT_TRUE(Checked(u"UserDefine$"));
    // A count beyond what the dialog was offered, or no number: bounded.
    deleting.params = {{u"DeletingFileCount", u"2000000000"},
                       {u"0", u"C:\\ProgramData\\Orvanta\\Profile\\Speaker\\Three.kvl"}};
    // Only index 0 has a path here. If the count were taken at its word, the loop would run two
    // billion times.
    ASSERT_TRUE(ClickControl(u"DeleteProfile"));
    EXPECT_EQ(Placement(), (std::vector<std::string>{"UserDefine$@0"}));
    // Nothing of the present endpoint left: no dialog.
    deleting.runs = 0;
    // The user-defined entry is still listed but cannot be deleted, so it does not count as
    // something to offer.
    ASSERT_TRUE(ClickControl(u"DeleteProfile"));
    EXPECT_EQ(deleting.runs, 0);
}

TEST_F(ProfileStripTest, RemovingEveryUserProfileClearsTheEndpointTypesFolders) {
    WriteFactoryEntry("UserDefine.kvl");
    WriteUserProfile("Speaker", "One", Speaker(ProfileProperty("EQ_Slider1", "1")), EntryMarkup());
    WriteUserProfile("HeadPhone", "Two", ProfileDocumentText({{"Headphone", ProfileProperty("EQ_Slider1", "1")}}),
                     EntryMarkup());
    WriteBuiltIn("Kept", Speaker(ProfileProperty("EQ_Slider1", "2")), EntryMarkup());
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // Covers both endpoint types, including the headphone's profile, whose button is hidden while
    // the speaker is the default.
    EXPECT_TRUE(strip->RemoveUserProfiles(TRUE));
    for (const char* gone : {"ProgramData/Orvanta/Profile/Speaker/One.kvl", "ProgramData/Orvanta/Profile/Speaker/One.profile",
                             "ProgramData/Orvanta/Profile/HeadPhone/Two.kvl",
                             "ProgramData/Orvanta/Profile/HeadPhone/Two.profile"})
        EXPECT_FALSE(MachineFileExists(gone)) << gone;
    // Built-ins lie in another folder and are not the user's, so they keep their files and their
    // entries.
    EXPECT_TRUE(MachineFileExists("Program Files/Orvanta/profile/default/Kept.kvl"));
    EXPECT_EQ(Placement(), (std::vector<std::string>{"Kept*@0", "UserDefine$@100"}));
}

// A profile whose entry cannot be deleted keeps its pair and its button (the
// next start lists it again) and the user is told once; the rest go.
TEST_F(ProfileStripTest, AnUndeletableUserProfileStaysListedWithItsPairAndTheUserIsTold) {
    WriteFactoryEntry("UserDefine.kvl");
    WriteUserProfile("Speaker", "One", Speaker(ProfileProperty("EQ_Slider1", "1")), EntryMarkup());
    WriteUserProfile("HeadPhone", "Stuck", ProfileDocumentText({{"Headphone", ProfileProperty("EQ_Slider1", "1")}}),
                     EntryMarkup());
    app_->dictionary[u"ml_PanelProfile_ProfileName_DeleteError"] = u"The profile could not be deleted.";
    app_->dictionary[u"ml_DialogMsgBox_Error"] = u"Error";
    CPanelProfileHandler* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // The headphone's folder comes first: its entry's delete fails.
    machine_.Get<ui::FileFaults>().FailDeletes({.skip = 0, .count = 1, .status = STATUS_SHARING_VIOLATION});
    // One failed delete makes the whole call return false, but does not stop it: the speaker's
    // profile is still removed.
    EXPECT_FALSE(strip->RemoveUserProfiles(TRUE));
    // Ends the fault before the checks, so that nothing later in the test meets it.
    machine_.Get<ui::FileFaults>().Clear();
    EXPECT_TRUE(MachineFileExists("ProgramData/Orvanta/Profile/HeadPhone/Stuck.kvl"));
    // Only the first delete was made to fail, so a second one would have succeeded. The document
    // is still there because it is not touched once its entry file could not be deleted; an entry
    // without its document would not be listed at the next start.
    EXPECT_TRUE(MachineFileExists("ProgramData/Orvanta/Profile/HeadPhone/Stuck.profile"));
    EXPECT_FALSE(MachineFileExists("ProgramData/Orvanta/Profile/Speaker/One.kvl"));
    EXPECT_FALSE(MachineFileExists("ProgramData/Orvanta/Profile/Speaker/One.profile"));
    // The stuck profile belongs to the headphone, so its button stays but is hidden and takes up
    // no place.
    EXPECT_EQ(Placement(), (std::vector<std::string>{"HeadPhone_Stuck@-", "UserDefine$@0"}));
    EXPECT_TRUE(strip->Engine().LoadedProfiles().contains(u"HeadPhone_Stuck"));
    EXPECT_EQ(app_->boxKeys,
              (std::vector<std::string>{"ml_PanelProfile_ProfileName_DeleteError | ml_DialogMsgBox_Error | 16"}));
    EXPECT_EQ(DebugLines("could not be deleted"),
              (std::vector<std::string>{"Profile: C:\\ProgramData\\Orvanta\\Profile\\HeadPhone\\Stuck.kvl could not be deleted\n"}));
}

// The device comes up only when the test says so.
class ProfileStripDeferredTest : public ProfileStripTest {
protected:
    // Empty on purpose: it replaces the base fixture's start of the device.
    void SetUp() override {}
};

TEST_F(ProfileStripDeferredTest, TheFirstRefreshWithEndpointsLoadsTheListWhereTheMarkupPutIt) {
    WriteBuiltIn("Rock", Speaker(ProfileProperty("EQ_Slider1", "4")), EntryMarkup());
    WriteFactoryEntry("UserDefine.kvl");
    // A device without endpoints yet: the strip only keeps the place.
    app_->driver.endpoints = 0;
    // The driver exists but has no endpoints, which is a different case from having no driver at
    // all, as in the last test.
    app_->driverInstance = &app_->driver;
    auto* strip = dynamic_cast<CPanelProfileHandler*>(OpenPage("PanelProfile", kStripMarkup));
    ASSERT_NE(strip, nullptr);
    strip->LoadProfileList(dynamic_cast<CxSkinObject*>(Control(u"PanelProfileList")), RECT{0, 0, 90, 50});
    strip->RefreshPage();
    EXPECT_FALSE(strip->ListLoaded());
    // No half-built list: not even the user-defined entry, which belongs to no endpoint type, is
    // added early.
    EXPECT_EQ(dynamic_cast<CxSkinPanel*>(Control(u"PanelProfileList"))->GetChildCount(), 0);
    StartProfileDevice();
    // LoadProfileList is not called a second time, so this refresh has to use the list and
    // rectangle kept from the first call.
    strip->RefreshPage();
    EXPECT_TRUE(strip->ListLoaded());
    CxSkinCtrl* rock = Control(u"Rock*");
    ASSERT_NE(rock, nullptr);
    // The entries must become children of the panel that the markup named, or scrolling would not
    // move them.
    EXPECT_EQ(rock->GetParent(), Control(u"PanelProfileList"));
    EXPECT_NE(Control(u"UserDefine$"), nullptr);
}

TEST(ProfileStripWithoutDevice, TheListWaitsForEndpoints) {
    // Without a driver instance nothing loads, and the place is kept.
    CPanelProfileHandler strip;
    // A null list is accepted here because nothing is built yet; the call only stores its
    // arguments. The refresh that follows has to check for a device before it uses them.
    strip.LoadProfileList(nullptr, RECT{0, 0, 10, 10});
    strip.RefreshPage();
    EXPECT_FALSE(strip.ListLoaded());
}

}  // namespace
}  // namespace profile_test
