// The lighting page's whole road on the installed program: a person picks
// the fifth swatch, chooses the colour cycle, switches the lighting off and
// on again; the lighting library's call log holds exactly what each input
// sent, and setting.ini's lighting section holds the last lit state.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "panel/device/led_cycle_tables.h"
#include "platform/base/format.h"
#include "platform/outside/kvhid/kvhid_exports.h"
#include "platform/ui/input_keys.h"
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

class PanelLightingRoadTest : public panel_effects_road::PanelEffectsTest {
protected:
    PanelLightingRoadTest() {
        // A lit, steady colour saved by an earlier run, at 60 ms.
        std::ofstream(folder_ / "C" / panel_machine::kAppDataHost / "setting.ini", std::ios::binary)
            << "[Setting]\r\nWelcomeMsg=0\r\n[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=0\r\n"
               "LED_ArrarySize=128\r\nLED_Millisecond=60\r\nLED_TableRed=10\r\nLED_TableGreen=20\r\n"
               "LED_TableBlue=30\r\n";
    }
    std::string SavedLighting(const char16_t* key) const {
        WCHAR text[400] = {};
        const std::u16string path = std::u16string(panel_machine::kAppDataFolder) + u"setting.ini";
        GetPrivateProfileStringW(u"LED_Configuration", key, u"-", text, 400, path.c_str());
        return base::Utf16ToUtf8(text);
    }
    // The list the click before opened takes the keys; it opens with no
    // item under the keys, and the first step down reaches the first item.
    void ChooseThirdEffect() {
        for (int step = 0; step < 3; ++step) input_.PressKey(VK_DOWN);
        input_.PressKey(VK_RETURN);
    }
};

TEST_F(PanelLightingRoadTest, ASwatchTheCycleOffAndOnReachTheLightsAndTheSavedSection) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run;
    run.steps = {{panel_machine::StepKind::Wait, "", 600},
                 {panel_machine::StepKind::Page, "PanelLEDLight"},
                 {panel_machine::StepKind::Wait, "", 200}};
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

}  // namespace
