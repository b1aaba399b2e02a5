// The whole panel on the installed program with a headset of two outputs (a
// headphone, the default, and speakers at a rate of their own), in two
// starts of the program on one machine:
// - first: a built-in profile applied by its button (its writes in order);
//   a change behind the panel selects the user-defined entry at the next
//   tick; "  My mix  " typed, moved into the name box with the text box
//   menu and saved (both files exact); "MY MIX" again, the question closed
//   (nothing written), then Yes (the stored name's case kept, the pair
//   rewritten);
//   a save whose rename fails (the old pair kept byte for byte, the user
//   told); profiles planted malformed, nested too deep, or holding "nan":
//   the first two never listed, all logged, none touched, no value that is
//   no number reaches the device;
// - second: "My mix" listed again; the speakers' entry of the device list
//   makes them the default, and the status bar, the page and the strip
//   follow.
// The overwrite question, the information dialog and the settings dialog
// are compared with their reviewed pictures, the saved document with its
// reviewed text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/shell/main_handler.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_panel.h"
#include "platform/kernel/debug_print.h"
#include "platform/ui/file_api.h"
#include "tests/fakes/golden_image.h"
#include "tests/e2e/panel_effects/panel_modal_road.h"

namespace {

namespace fs = std::filesystem;

using panel_effects_road::PanelModalRoadTest;

constexpr ULONG kCompleteHeadphone = 1;  // the default model's headphone

// Speakers (3, type 1) beside the default headset's headphone, not the
// default output, at a rate of their own.
constexpr const char* kCompleteSpeakerEndpoint = R"(endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 0,0,0,0,0,0,0
format 2 16 44100
property DevChannelNumControl int 2
property DevSampleRateControl int 44100
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
)";

// The default headset with the speakers listed first; its headphone has
// the hardware tone controls, whose values are floats.
std::string CompleteRoadModel() {
    const std::string headphone = "endpoint 1 7 0 1 default";
    const std::string amplifier = "property HPAmplifierControl int 1 key int";
    return panel_effects_road::ModelWithLines(
        panel_machine::DefaultModel(),
        {{headphone, std::string(kCompleteSpeakerEndpoint) + "\n" + headphone},
         {amplifier, amplifier + "\nproperty HWEQBassControl float 0\nproperty HWEQTrebleControl float 0"}});
}

// A planted user profile's entry, as the add dialog makes it from the template.
std::string PlantedEntry(const std::string& name) {
    return "<RadioButton Name=\"" + name +
           "\" GroupName=\"ProfileEntries\" Left=\"0\" Top=\"2\" Width=\"72\" Height=\"24\" Text=\"" + name +
           "\" Tooltip=\"" + name +
           "\" Tooltip.Check=\"" + name + "\" Image.Normal=\"Main\\button.png\" Image.Selected=\"Main\\button_on.png\"/>\n";
}

std::string PlantedProperty(const std::string& name, const std::string& value) {
    return "<Property Name=\"" + name + "\" Value=\"" + value +
           "\" UIName=\"\" ValueType=\"\" Args=\"\" ArgsType=\"\" />";
}

std::string NestedTooDeep() {
    std::string text = "<Profile Name=\"UserDefine\">";
    for (int i = 0; i < 300; ++i) text += "<Endpoint Name=\"Headphone\" DataFlow=\"Out\">";
    for (int i = 0; i < 300; ++i) text += "</Endpoint>";
    return text + "</Profile>\n";
}

// The stems and documents planted into the headphone's profile folder.
const std::map<std::string, std::string>& PlantedProfiles() {
    static const std::map<std::string, std::string> planted = {
        {"Broken", "<Profile Name=\"UserDefine\">\n  <Endpoint Name=\"Headphone\" DataFlow=\"Out\">\n    <ApoEff"},
        {"Deep", NestedTooDeep()},
        {"Odd", "<Profile Name=\"UserDefine\">\n  <Endpoint Name=\"Headphone\" DataFlow=\"Out\">\n"
                "    <ApoEffect Name=\"HeadPhoneHWEQ\">" + PlantedProperty("HWEQBassControl", "nan") +
                PlantedProperty("HWEQTrebleControl", "2.5") + "</ApoEffect>\n"
                "    <ApoEffect Name=\"HeadPhoneEQ\">" + PlantedProperty("Enable_EQ_GFX", "1") +
                PlantedProperty("EQ_Slider2", "3") + "</ApoEffect>\n  </Endpoint>\n</Profile>\n"},
    };
    return planted;
}

class PanelCompleteRoadTest : public PanelModalRoadTest {
protected:
    PanelCompleteRoadTest() {
        UseModel(CompleteRoadModel());
        for (const auto& [stem, document] : PlantedProfiles()) {
            fs::create_directories(ProfileFolder("HeadPhone"));
            std::ofstream(ProfileFolder("HeadPhone") / (stem + ".profile"), std::ios::binary) << document;
            std::ofstream(ProfileFolder("HeadPhone") / (stem + ".kvl"), std::ios::binary) << PlantedEntry(stem);
        }
    }

    // The strip's entries from left to right (scrolled out of view
    // included), the selected one marked "+".
    static std::string ShownEntries() {
        auto* list = dynamic_cast<CxSkinPanel*>(Control(u"PanelProfileList"));
        if (list == nullptr) return "no strip";
        std::map<int, std::string> byPlace;
        for (int i = 0; i < list->GetChildCount(); ++i) {
            auto* entry = dynamic_cast<CxSkinCtrl*>(list->GetChild(i));
            if (entry == nullptr || !entry->IsVisible()) continue;
            std::string name = base::Utf16ToUtf8(entry->GetName());
            if (auto* button = dynamic_cast<IxSkinButton*>(entry); button != nullptr && button->GetCheck()) name += '+';
            byPlace[entry->GetPosition().x] = name;
        }
        std::string shown;
        for (const auto& [x, name] : byPlace) shown += (shown.empty() ? "" : " ") + name;
        return shown;
    }
    // Behind the panel: a value of the headphone changes and the device
    // tells of it.
    static void ChangeBehindThePanel(const char16_t* property, const char16_t* value) {
        auto set = panel_effects_road::Hook<PFN_ConforaTestSetValue>("ConforaTestSetValue");
        auto raise = panel_effects_road::Hook<PFN_ConforaTestRaiseEvent>("ConforaTestRaiseEvent");
        ASSERT_NE(set, nullptr);
        ASSERT_NE(raise, nullptr);
        set(kCompleteHeadphone, property, value);
        constexpr LONG kControlChanged = 12;
        raise(kCompleteHeadphone, kControlChanged, 0);
    }
    // The headphone folder's files with their bytes.
    std::map<std::string, std::string> HeadphoneFiles() const {
        std::map<std::string, std::string> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(ProfileFolder("HeadPhone"), ignored))
            files[entry.path().filename().string()] = ReadWhole(entry.path());
        return files;
    }
    // The debug log's profile lines since the last take, which empties it.
    std::vector<std::string> TakeProfileLog() {
        auto& debug = machine_.Get<kernel::DebugOutput>();
        std::vector<std::string> lines;
        for (const kernel::DebugOutput::Message& line : debug.Messages())
            if (line.text.starts_with("Profile: ")) lines.push_back(line.text);
        debug.Clear();
        return lines;
    }
    // The screen where the main window stands, dialogs over it included,
    // against its reviewed picture.
    void ExpectScreenMatchesGolden(const std::string& golden) {
        const std::string picture = (fs::path(::testing::TempDir()) / golden).string();
        ASSERT_TRUE(panel_machine::SavePictureWhole(Dialog()->m_hWnd, picture,
                                                    panel_machine::PictureScope::ScreenOverMainWindow));
        const std::optional<ui::Snapshot> shot = golden::LoadPng(picture);
        ASSERT_TRUE(shot.has_value());
        ExpectPictureMatchesGolden(*shot, fs::path(ORV_PANEL_COMPLETE_DIR) / "goldens" / golden);
    }
    // A text against its reviewed copy in the goldens folder.
    static void ExpectTextMatchesGolden(const std::string& text, const std::string& golden) {
        const fs::path path = fs::path(ORV_PANEL_COMPLETE_DIR) / "goldens" / golden;
        const char* remake = std::getenv("ORV_REMAKE_GOLDENS");
        if (remake != nullptr && std::string(remake) == "1") {
            std::ofstream(path, std::ios::binary) << text;
            std::printf("remade %s\n", path.string().c_str());
            return;
        }
        EXPECT_EQ(text, ReadWhole(path)) << path;
    }
    // The entry the add dialog makes of the template for "My mix".
    static std::string MixEntry(const std::string& tooltip) {
        return "<RadioButton Name=\"My mix\" GroupName=\"ProfileEntries\" Left=\"0\" Top=\"2\" Width=\"72\" "
               "Height=\"24\" Text=\"My mix\" Tooltip=\"" + tooltip + "\" Tooltip.Check=\"" + tooltip +
               "\" Image.Normal=\"Main\\button.png\" Image.Selected=\"Main\\button_on.png\" >\n</RadioButton>\n";
    }
    static CMainHandler* Main() {
        return Dialog() != nullptr ? dynamic_cast<CMainHandler*>(Dialog()->MainHandler()) : nullptr;
    }
    static std::string StatusText() {
        CxSkinCtrl* render = Control(u"Render_Method");
        CxSkinCtrl* rate = Control(u"KHzVaule");
        if (render == nullptr || rate == nullptr) return "no status";
        return base::Utf16ToUtf8(render->GetText()) + " " + base::Utf16ToUtf8(rate->GetText());
    }
    static std::string MessageText() {
        CxSkinCtrl* text = DialogControl(u"Message_Text");
        return text != nullptr ? base::Utf16ToUtf8(text->GetText()) : "no text";
    }
};

TEST_F(PanelCompleteRoadTest, ProfilesAreSavedOverwrittenKeptThroughFailuresAndListedAfterARestart) {
    ASSERT_TRUE(installed_);
    const std::map<std::string, std::string> planted = HeadphoneFiles();
    ASSERT_EQ(planted.size(), 6u);
    std::vector<std::string> seen;
    std::map<std::string, std::string> saved, closed, overwritten, afterFailure;
    std::string oddValues, typedName, gamingWrites;
    const auto TypedText = [](const char16_t* box) {
        auto* control = dynamic_cast<IxSkinTextBox*>(DialogControl(box));
        return control != nullptr ? base::Utf16ToUtf8(control->GetText()) : "missing";
    };
    bool questionPictured = false;
    // A change behind the panel: the selection follows at the next refresh
    // tick, whose phase the look just after it does not know.
    bool settling = false;
    const auto ChangeBehind = [&](const char16_t* property, const char16_t* value) {
        ChangeBehindThePanel(property, value);
        settling = true;
    };
    // The add dialog's name typed and Yes clicked.
    const auto name = [this](const char16_t* typed) {
        return [this, typed] {
            TypeInDialog(u"AddProfileName", typed);
            ClickInDialog(u"AddProFileBtnYes");
        };
    };
    const std::vector<std::function<void()>> inputs = {
        // The planted profiles' entries lie three pages to the right.
        [&] { ClickControl(u"ScrollRight"); },
        [&] { ClickControl(u"ScrollRight"); },
        [&] { ClickControl(u"ScrollRight"); },
        [&] { ClickControl(u"HeadPhone_Odd"); },
        [&] {
            oddValues = panel_effects_road::DeviceValue(kCompleteHeadphone, u"HWEQBassControl") + " " +
                        panel_effects_road::DeviceValue(kCompleteHeadphone, u"HWEQTrebleControl") + " " +
                        panel_effects_road::DeviceValue(kCompleteHeadphone, u"EQ_Slider2");
            ClickControl(u"ScrollLeft");
        },
        [&] { ClickControl(u"ScrollLeft"); },
        [&] { ClickControl(u"ScrollLeft"); },
        [&] {
            panel_effects_road::ClearLog();
            ClickControl(u"Gaming*");
        },
        [&] {
            for (const std::string& write : panel_effects_road::LogLines(",write)")) gamingWrites += write + "\n";
            ChangeBehind(u"EQ_Slider3", u"5");
        },
        [] {},  // the next refresh tick has come
        [&] { ClickControl(u"AddProfile"); },
        // The dialog as it opens, both boxes empty and each a field a person
        // sees; then the name typed into the description box, and moved to
        // the name box with the text box menu.
        [&] {
            ExpectScreenMatchesGolden("save_these_settings.png");
            TypeInDialog(u"AddProfileDescription", u"  My mix  ");
            ClickInDialog(u"AddProfileDescription", ui::MouseButton::Right);
        },
        [&] { ChooseTextBoxMenuItem(u"TextBox_SelectAll"); },
        [&] { ClickInDialog(u"AddProfileDescription", ui::MouseButton::Right); },
        [&] { ChooseTextBoxMenuItem(u"TextBox_Cut"); },
        [&] { ClickInDialog(u"AddProfileName", ui::MouseButton::Right); },
        [&] { ChooseTextBoxMenuItem(u"TextBox_Paste"); },
        [&] {
            typedName = TypedText(u"AddProfileName") + "|" + TypedText(u"AddProfileDescription");
            TypeInDialog(u"AddProfileDescription", u"Evening");
            ClickInDialog(u"AddProFileBtnYes");
        },
        [&] {
            saved = HeadphoneFiles();
            ChangeBehind(u"EQ_Slider4", u"-6");
        },
        [] {},
        [&] { ClickControl(u"AddProfile"); },
        name(u"MY MIX"),
        // The question, pictured, is closed by its close button.
        [&] {
            ExpectScreenMatchesGolden("overwrite_question.png");
            questionPictured = true;
            ClickInDialog(u"BtnWinClose");
        },
        [&] {
            closed = HeadphoneFiles();
            ClickControl(u"AddProfile");
        },
        name(u"MY MIX"),
        [&] { ClickInDialog(u"BtnYes"); },
        [&] {
            overwritten = HeadphoneFiles();
            ChangeBehind(u"EQ_Slider5", u"2");
        },
        [] {},
        [&] { ClickControl(u"AddProfile"); },
        name(u"My mix"),
        // The new entry's rename over the old one fails.
        [&] {
            machine_.Get<ui::FileFaults>().FailMoves({.skip = 2, .count = 1, .status = STATUS_SHARING_VIOLATION});
            ClickInDialog(u"BtnYes");
        },
        [&] {
            machine_.Get<ui::FileFaults>().Clear();
            afterFailure = HeadphoneFiles();
            ClickInDialog(u"BtnClose");
        },
    };
    RunWithStrip(
        inputs, [&] {
            if (std::exchange(settling, false)) return;
            std::string line = OpenDialogName() + ": " + ShownEntries();
            if (OpenDialogName() == "DialogMessageBox") line += " \"" + MessageText() + "\"";
            seen.push_back(line);
        });
    const std::string main = "main: Gaming* Movie* Music* ";
    const std::string question = "DialogMessageBox: Gaming* Movie* Music* HeadPhone_My mix HeadPhone_Odd UserDefine$+ "
                                 "\"Saved settings of this name exist. Replace them?\"";
    const std::string adding = "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_My mix HeadPhone_Odd UserDefine$+";
    EXPECT_EQ(seen, (std::vector<std::string>{
                        main + "HeadPhone_Odd UserDefine$+",
                        main + "HeadPhone_Odd UserDefine$+",
                        main + "HeadPhone_Odd UserDefine$+",
                        main + "HeadPhone_Odd UserDefine$+",
                        // "nan" was left out: the rest of the profile matches.
                        main + "HeadPhone_Odd+ UserDefine$",
                        main + "HeadPhone_Odd+ UserDefine$",
                        main + "HeadPhone_Odd+ UserDefine$",
                        main + "HeadPhone_Odd+ UserDefine$",
                        "main: Gaming*+ Movie* Music* HeadPhone_Odd UserDefine$",
                        // The change behind the panel, at the next tick.
                        main + "HeadPhone_Odd UserDefine$+",
                        // The add dialog with the text box menu open and closed in turn.
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        "Dialog_AddProFile: Gaming* Movie* Music* HeadPhone_Odd UserDefine$+",
                        main + "HeadPhone_My mix+ HeadPhone_Odd UserDefine$",
                        main + "HeadPhone_My mix HeadPhone_Odd UserDefine$+",
                        adding,
                        question,
                        main + "HeadPhone_My mix HeadPhone_Odd UserDefine$+",
                        adding,
                        question,
                        main + "HeadPhone_My mix+ HeadPhone_Odd UserDefine$",
                        main + "HeadPhone_My mix HeadPhone_Odd UserDefine$+",
                        adding,
                        question,
                        "DialogMessageBox: Gaming* Movie* Music* HeadPhone_My mix HeadPhone_Odd UserDefine$+ "
                        "\"The settings could not be saved; what was saved before is kept.\"",
                        main + "HeadPhone_My mix HeadPhone_Odd UserDefine$+",
                    }));
    EXPECT_TRUE(questionPictured);
    EXPECT_EQ(typedName, "  My mix  |");
    // The built-in profile's writes, in order, as reviewed.
    ExpectTextMatchesGolden(gamingWrites, "gaming_writes.txt");
    // No number that is none reached the device; the rest of the profile did.
    EXPECT_EQ(oddValues, "0 2.5 3");
    EXPECT_EQ(TakeProfileLog(),
              (std::vector<std::string>{
                  "Profile: Fail to load profile file( C:\\ProgramData\\Orvanta RGB 7.1\\Profile\\HeadPhone\\Broken.profile )\n",
                  "Profile: Fail to load profile file( C:\\ProgramData\\Orvanta RGB 7.1\\Profile\\HeadPhone\\Deep.profile )\n",
                  "Profile: HWEQBassControl value \"nan\" is no finite number, not kept\n",
                  "Profile: HWEQBassControl value \"nan\" is no finite number, skipped\n",
              }));
    // Saved whole, under the trimmed name; the entry exact, the document
    // as reviewed.
    ASSERT_EQ(saved.size(), planted.size() + 2);
    EXPECT_EQ(saved["My mix.kvl"], MixEntry("Evening"));
    ExpectTextMatchesGolden(saved["My mix.profile"], "my_mix.profile");
    // The question closed wrote nothing; Yes rewrote the pair under the
    // stored name; the failed rename kept it byte for byte.
    EXPECT_EQ(closed, saved);
    ASSERT_EQ(overwritten.size(), saved.size());
    EXPECT_EQ(overwritten["My mix.kvl"], MixEntry("My mix"));
    EXPECT_NE(overwritten["My mix.profile"], saved["My mix.profile"]);
    EXPECT_NE(overwritten["My mix.profile"].find("<Property Name=\"EQ_Slider4\" Value=\"-6\""), std::string::npos);
    EXPECT_EQ(afterFailure, overwritten);

    // The restart lists the profile again; the planted files stand as they
    // were. The speakers' entry makes them the default output: the status
    // bar, the page, the volume and the strip follow.
    std::vector<std::string> restarted;
    const auto look = [&] {
        std::string line = ShownEntries() + " | " +
                           base::Utf16ToUtf8(Main() != nullptr ? Main()->GetCurrentPageName() : u"no page");
        // The status panel stands where the strip does, one at a time.
        if (CxSkinCtrl* status = Control(u"PanelStatus"); status != nullptr && status->IsVisible())
            line += " | " + StatusText();
        restarted.push_back(line);
        // The library's log holds this run's calls only.
        for (const std::string& write : panel_effects_road::LogLines("DefaultDeviceControl,write"))
            restarted.push_back(write);
        panel_effects_road::ClearLog();
    };
    RunWithStrip({[&] { ClickControl(u"MenuSpeakers"); }, [&] { ClickControl(u"PanelSwitchButton"); }}, look);
    EXPECT_EQ(restarted, (std::vector<std::string>{
                             "Gaming* Movie* Music* HeadPhone_My mix HeadPhone_Odd UserDefine$+ | HeadPhoneVol",
                             // Both roles of the speakers.
                             "UserDefine$+ | SpeakerVol",
                             "PropertyControl(3,DefaultDeviceControl,write)=0",
                             "PropertyControl(3,DefaultDeviceControl,write)=0",
                             "UserDefine$+ | SpeakerVol | Speakers Out 44.1",
                         }));
    std::map<std::string, std::string> untouched = HeadphoneFiles();
    untouched.erase("My mix.kvl");
    untouched.erase("My mix.profile");
    EXPECT_EQ(untouched, planted);
}

// The title bar's buttons open the information and the settings dialogs
// over the main window, each as reviewed; their own buttons close them.
TEST_F(PanelCompleteRoadTest, TheInformationAndSettingsDialogsOpenFromTheTitleBarAsReviewed) {
    ASSERT_TRUE(installed_);
    std::vector<std::string> seen;
    const auto text = [](const char16_t* name) {
        CxSkinCtrl* control = DialogControl(name);
        return control != nullptr ? base::Utf16ToUtf8(control->GetText()) : "missing";
    };
    const std::vector<std::function<void()>> inputs = {
        [&] { ClickControl(u"BtnInfo"); },
        [&] {
            seen.push_back(text(u"DriverVer") + " | " + text(u"FirmwareVer") + " | " + text(u"DirectXVer") + " | " +
                           text(u"CPLVer"));
            ExpectScreenMatchesGolden("information.png");
            ClickInDialog(u"BtnExit");
        },
        [&] { ClickControl(u"BtnSetting"); },
        [&] {
            ExpectScreenMatchesGolden("settings.png");
            ClickInDialog(u"Cancel");
        },
    };
    RunIdleInputs({{panel_machine::StepKind::Wait, "", 600}}, inputs, [&] { seen.push_back(OpenDialogName()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"main", "DialogInfo", "6.0.1.8 | 1.04 | DirectX 12 | 1.0.0.1", "main",
                                              "Dialog_AppSetting", "main"}));
}

}  // namespace
