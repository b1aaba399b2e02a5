// The lighting page's whole road on the installed program: a person picks
// the fifth swatch, chooses the colour cycle, switches the lighting off and
// on again; the lighting library's call log holds exactly what each input
// sent, and setting.ini's lighting section holds the last lit state. The
// page lit in a swatch's colour is compared with its reviewed picture.
// The settings dialog, opened as the tray menu opens it, previews the
// transparency on the main window while its slider moves; Cancel puts the
// setting's value back, OK keeps and writes it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "panel/device/led_cycle_tables.h"
#include "panel/skin/ix_skin_text_box.h"
#include "platform/base/format.h"
#include "platform/outside/kvhid/kvhid_exports.h"
#include "platform/ui/input_keys.h"
#include "panel/shell/main_window_messages.h"
#include "platform/ui/profile_api.h"
#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

constexpr const char16_t* kLightingRoadKvhid = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\KVHID\\KVHID_X64.dll";

// The lighting library's calls since the last take, which empties the log.
std::vector<std::string> TakeLightingCalls() {
    HMODULE library = LoadLibraryW(kLightingRoadKvhid);
    std::vector<std::string> lines;
    if (library == nullptr) return lines;
    auto copy = reinterpret_cast<PFN_KvhidTestCallLog>(GetProcAddress(library, "KvhidTestCallLog"));
    auto clear = reinterpret_cast<PFN_KvhidTestClearLog>(GetProcAddress(library, "KvhidTestClearLog"));
    if (copy != nullptr && clear != nullptr) {
        std::string text(copy(nullptr, 0), '\0');
        copy(text.data(), static_cast<ULONG>(text.size()));
        std::istringstream stream(text.c_str());
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        clear();
    }
    FreeLibrary(library);  // the panel's reference keeps it
    return lines;
}

std::vector<std::string> LightingRoadLit(const std::string& configuration, const std::string& colour) {
    return {"SetLEDStatus(2)=0", "GetLEDSupport(1)=0", "SetLEDConfiguration(" + configuration + ")=0",
            "SetLEDColorArray(128," + colour + ")=0", "SetLEDStatus(1)=0"};
}

std::string LightingRoadTable(const std::array<BYTE, kLedTableSize>& table) {
    std::string text;
    for (BYTE value : table) text += base::Utf16ToUtf8(base::FormatString(u"%02x", value));
    return text;
}

// A headphone and the lighting.
constexpr const char* kLightingRoadModel = R"(orvanta-headset-model 1
device F1A0 0220
lighting 1

endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00\7&2f1c6a0&0&00000"
name "Headphones"
features 0,0,0,0,0,0,0
format 2 16 44100
)";

// A lit, steady colour saved by an earlier run, at 60 ms.
void SaveLightingRoadState(const std::filesystem::path& appData, const char* red, const char* green, const char* blue) {
    std::ofstream(appData / "setting.ini", std::ios::binary)
        << "[Setting]\r\nWelcomeMsg=0\r\n[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=0\r\n"
           "LED_ArrarySize=128\r\nLED_Millisecond=60\r\nLED_TableRed="
        << red << "\r\nLED_TableGreen=" << green << "\r\nLED_TableBlue=" << blue << "\r\n";
}

class PanelLightingRoadTest : public panel_effects_road::PanelRowsRoadTest {
protected:
    PanelLightingRoadTest() { SaveLightingRoadState(folder_ / "C" / panel_machine::kAppDataHost, "10", "20", "30"); }
    // A run that shows the lighting's page once the window stands.
    static panel_machine::PanelRun LightingPageRun() {
        panel_machine::PanelRun run;
        run.steps = {{panel_machine::StepKind::Wait, "", 600},
                     {panel_machine::StepKind::Page, "PanelLEDLight"},
                     {panel_machine::StepKind::Wait, "", 200}};
        return run;
    }
    std::string SavedLighting(const char16_t* key) const {
        WCHAR text[400] = {};
        const std::u16string path = std::u16string(panel_machine::kAppDataFolder) + u"setting.ini";
        GetPrivateProfileStringW(u"LED_Configuration", key, u"-", text, 400, path.c_str());
        return base::Utf16ToUtf8(text);
    }
    // The list the click before opened takes the keys; it opens at the
    // steady effect the page shows, two steps above the colour cycle.
    void ChooseThirdEffect() {
        for (int step = 0; step < 2; ++step) input_.PressKey(VK_DOWN);
        input_.PressKey(VK_RETURN);
    }
};

TEST_F(PanelLightingRoadTest, ASwatchTheCycleOffAndOnReachTheLightsAndTheSavedSection) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run = LightingPageRun();
    const std::vector<std::function<void()>> inputs = {
        [this] { ClickControl(u"Color05"); },
        [this] { ClickControl(u"ComboBoxLightMode"); },
        [this] { ChooseThirdEffect(); },
        [this] { ClickControl(u"BtnEnableLED"); },
        [this] { ClickControl(u"BtnEnableLED"); },
    };
    for (size_t i = 0; i < inputs.size(); ++i) run.steps.push_back({panel_machine::StepKind::Wait, "", 200});
    run.steps.push_back({panel_machine::StepKind::Exit, ""});
    std::vector<std::vector<std::string>> sent;
    size_t step = 0;
    run.report = [&](const panel_machine::PanelStep&, const std::string&) {
        const size_t at = step++;
        if (at < 2) return;
        // What the previous input sent; the page's own first sends before them.
        std::vector<std::string> calls = TakeLightingCalls();
        if (at > 2 && at - 3 < inputs.size()) sent.push_back(std::move(calls));
        if (at - 2 < inputs.size()) inputs[at - 2]();
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    const std::vector<std::string> cycle = LightingRoadLit("1,128,60", "200/10/0");
    const std::vector<std::vector<std::string>> expected = {
        LightingRoadLit("0,128,0", "4/102/217"),
        {},
        cycle,
        {"SetLEDStatus(2)=0", "SetLEDConfiguration(0,128,0)=0", "SetLEDColorArray(128,0/0/0)=0", "SetLEDStatus(1)=0"},
        cycle,
    };
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sent[i], expected[i]) << "input " << i;

    const LedColourTables& tables = LedCycleTables();
    EXPECT_EQ(SavedLighting(u"LED_Status"), "1");
    EXPECT_EQ(SavedLighting(u"LED_Mode"), "1");
    EXPECT_EQ(SavedLighting(u"LED_ArrarySize"), "128");
    EXPECT_EQ(SavedLighting(u"LED_Millisecond"), "60");
    EXPECT_EQ(SavedLighting(u"LED_TableRed"), LightingRoadTable(tables.red));
    EXPECT_EQ(SavedLighting(u"LED_TableGreen"), LightingRoadTable(tables.green));
    EXPECT_EQ(SavedLighting(u"LED_TableBlue"), LightingRoadTable(tables.blue));
}

// The colour cycle ignores the chosen colour: the colour field goes off with
// the swatches and the boxes, so a click in it (or on a swatch) changes
// neither the colour shown nor the lights.
TEST_F(PanelLightingRoadTest, WithTheColourCycleTheColourFieldAndSwatchesTakeNoClick) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run = LightingPageRun();
    // What the page shows of the colour, and which of its controls are on.
    const auto colour = [] {
        std::string text;
        for (const char16_t* box : {u"EditRGB_R", u"EditRGB_G", u"EditRGB_B"}) {
            auto* control = dynamic_cast<IxSkinTextBox*>(Control(box));
            text += (control != nullptr ? base::Utf16ToUtf8(control->GetText()) : "missing") + "/";
        }
        for (const char16_t* name : {u"ColorPicker", u"Color02"}) {
            CxSkinCtrl* control = Control(name);
            text += control == nullptr ? " missing" : control->IsEnabled(TRUE) ? " on" : " off";
        }
        return text;
    };
    // A click in the colour field, left of the lightness bar.
    const auto clickField = [this] {
        const POINT at = CentreOnScreen(u"ColorPicker", -60, 20);
        input_.MoveTo(at);
        input_.Click(ui::MouseButton::Left, at);
    };
    std::vector<std::string> seen, sent;
    const std::vector<std::function<void()>> inputs = {
        [this] { ClickControl(u"ComboBoxLightMode"); },
        [this] { ChooseThirdEffect(); },
        [&] {
            seen.push_back(colour());
            TakeLightingCalls();
            clickField();
        },
        [&] {
            seen.push_back(colour());
            ClickControl(u"Color02");
        },
        [&] {
            seen.push_back(colour());
            sent = TakeLightingCalls();
        },
    };
    for (size_t i = 0; i < inputs.size(); ++i) run.steps.push_back({panel_machine::StepKind::Wait, "", 200});
    run.steps.push_back({panel_machine::StepKind::Exit, ""});
    size_t step = 0;
    run.report = [&](const panel_machine::PanelStep&, const std::string&) {
        const size_t at = step++;
        if (at >= 2 && at - 2 < inputs.size()) inputs[at - 2]();
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    // The page keeps the colour it showed (the saved one) and sends nothing.
    const std::string kept = "16/32/48/ off off";
    EXPECT_EQ(seen, (std::vector<std::string>{kept, kept, kept}));
    EXPECT_EQ(sent, std::vector<std::string>{});
}

TEST_F(PanelLightingRoadTest, ThePageLitInASwatchColourMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    SaveLightingRoadState(folder_ / "C" / panel_machine::kAppDataHost, "04", "66", "d9");
    ExpectPageMatchesPicture(kLightingRoadModel, "PanelLEDLight", "lighting_steady_swatch.png");
}

struct SettingsRoadRow {
    const char* what;
    std::vector<panel_machine::PanelStep> inDialog;
    // The main window's transparency while the dialog is open and after it.
    int previewed, after;
    const char *storedTransparency, *storedTray;
};

class PanelSettingsRoadTest : public panel_effects_road::PanelEffectsTest {
protected:
    std::string Stored(const char16_t* key) const {
        WCHAR text[64] = {};
        const std::u16string path = std::u16string(panel_machine::kAppDataFolder) + u"setting.ini";
        GetPrivateProfileStringW(u"Setting", key, u"-", text, 64, path.c_str());
        return base::Utf16ToUtf8(text);
    }
};

TEST_F(PanelSettingsRoadTest, TheDialogPreviewsTheTransparencyAndCancelOrOkDecideIt) {
    ASSERT_TRUE(installed_);
    using panel_machine::StepKind;
    const SettingsRoadRow rows[] = {
        {"slid, then Cancel", {{StepKind::Slide, "UITransparent", 0, 5}, {StepKind::Click, "Cancel"}}, 38, 1, "1", "1"},
        {"slid, then the close button",
         {{StepKind::Slide, "UITransparent", 0, 2}, {StepKind::Click, "BtnWinClose"}}, 62, 1, "1", "1"},
        {"slid and the tray cleared, then OK",
         {{StepKind::Slide, "UITransparent", 0, 5}, {StepKind::Click, "SystemTray"}, {StepKind::Click, "OK"}}, 38, 38,
         "38", "0"},
    };
    for (const SettingsRoadRow& row : rows) {
        SCOPED_TRACE(row.what);
        panel_machine::PanelRun run;
        // The first wait's report opens the dialog as the tray menu does; the
        // steps that follow run inside its modal loop.
        run.steps = {{StepKind::Wait, "", 600}, {StepKind::Wait, "", 100}};
        run.steps.insert(run.steps.end(), row.inDialog.begin(), row.inDialog.end());
        run.steps.push_back({StepKind::Wait, "", 100});
        run.steps.push_back({StepKind::Exit, ""});
        std::vector<std::string> outcomes;
        int previewed = -1, after = -1;
        run.report = [&](const panel_machine::PanelStep& step, const std::string& outcome) {
            outcomes.push_back(outcome);
            CLumivaneDlg* main = Dialog();
            if (outcomes.size() == 1 && main != nullptr) main->PostMessage(WM_COMMAND, kCmdAppSetting, 0);
            if (step.kind == StepKind::Slide && main != nullptr) previewed = main->GetTransparency();
            if (outcomes.size() == run.steps.size() - 1 && main != nullptr) after = main->GetTransparency();
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        EXPECT_EQ(previewed, row.previewed);
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(Stored(u"UITransparent"), row.storedTransparency);
        EXPECT_EQ(Stored(u"SystemTray"), row.storedTray);
        for (const std::string& outcome : outcomes) EXPECT_EQ(outcome.find("no "), std::string::npos) << outcome;
    }
}

}  // namespace
