// The profile dialogs' whole road on the installed program: the strip
// shown, "AddProfile" clicked, a name typed with spaces around it into the
// modal add dialog and Yes clicked; the pair is written under the default
// playback endpoint's folder and the strip gains the profile's button.
// Then the delete dialog deletes it after its question, closes itself with
// no profile left, and the button goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/skin/skin_dialog.h"
#include "platform/ui/window_api.h"
#include "tests/e2e/panel_effects/panel_effects_fixture.h"

namespace {

using panel_effects_road::PanelEffectsTest;

class PanelProfileDialogsRoadTest : public PanelEffectsTest {
protected:
    // The open dialog above the main window (the active one), or none.
    static CxSkinDialog* OpenDialog() {
        auto* dialog = dynamic_cast<CxSkinDialog*>(CWnd::FromHandle(GetActiveWindow()));
        return dialog != Dialog() ? dialog : nullptr;
    }
    static CxSkinCtrl* DialogControl(const char16_t* name) {
        CxSkinDialog* dialog = OpenDialog();
        return dialog != nullptr ? FindControlByName(dialog->GetRoot(), name) : nullptr;
    }
    // A click on the centre of a control of the open dialog.
    void ClickInDialog(const char16_t* name) {
        CxSkinCtrl* control = DialogControl(name);
        ASSERT_NE(control, nullptr) << base::Utf16ToUtf8(name);
        CRect inRoot, window;
        control->GetRectInRoot(&inRoot);
        OpenDialog()->GetWindowRect(&window);
        const POINT centre{window.left + inRoot.CenterPoint().x, window.top + inRoot.CenterPoint().y};
        input_.MoveTo(centre);
        input_.Click(ui::MouseButton::Left, centre);
    }
    void TypeInDialog(const char16_t* box, const std::u16string& text) {
        ClickInDialog(box);
        for (char16_t c : text) input_.TypeCharacter(c);
    }
    std::filesystem::path ProfileFolder(const std::string& type) const {
        return folder_ / "C" / panel_machine::kAppDataHost / "Profile" / type;
    }
    static std::string ReadWhole(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Runs the program with the strip shown; each input comes once the
    // program has gone idle (a modal dialog it opened then shows and is the
    // active window), and `look` is told before each input and once after
    // the last.
    void RunWithStrip(const std::vector<std::function<void()>>& inputs, const std::function<void()>& look) {
        panel_machine::PanelRun run;
        run.steps = {{panel_machine::StepKind::Wait, "", 600},
                     {panel_machine::StepKind::Click, "PanelSwitchButton"},
                     {panel_machine::StepKind::Wait, "", 300}};
        // A click on no control: the runner lets the program go idle first.
        for (size_t i = 0; i <= inputs.size(); ++i) {
            run.steps.push_back({panel_machine::StepKind::Click, "(idle)"});
            run.steps.push_back({panel_machine::StepKind::Wait, "", 300});
        }
        run.steps.push_back({panel_machine::StepKind::Exit, ""});
        size_t next = 0;
        run.report = [&](const panel_machine::PanelStep& step, const std::string&) {
            if (step.kind != panel_machine::StepKind::Click || step.text != "(idle)") return;
            look();
            if (next < inputs.size()) inputs[next++]();
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
    }
};

TEST_F(PanelProfileDialogsRoadTest, AProfileTypedIntoTheAddDialogIsSavedListedAndDeleted) {
    ASSERT_TRUE(installed_);
    std::vector<std::string> seen;
    std::string type;
    const std::vector<std::function<void()>> inputs = {
        [&] { ClickControl(u"AddProfile"); },
        [&] {
            TypeInDialog(u"AddProfileName", u"  My mix  ");
            TypeInDialog(u"AddProfileDescription", u"Evening");
            ClickInDialog(u"AddProFileBtnYes");
        },
        [&] { ClickControl(u"DeleteProfile"); },
        [&] { ClickInDialog(u"DelProFileBtnYes"); },
        // The question's Yes.
        [&] { ClickInDialog(u"BtnYes"); },
    };
    RunWithStrip(inputs, [&] {
        std::u16string typeName;
        if (IDriverInstance* driver = GetAppDriverInstance()) driver->GetDefaultRenderTypeName(typeName);
        type = base::Utf16ToUtf8(typeName);
        std::string line = OpenDialog() != nullptr ? base::Utf16ToUtf8(OpenDialog()->GetName()) : "main";
        std::error_code ignored;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(ProfileFolder(type), ignored))
            names.insert(entry.path().filename().string());
        for (const std::string& name : names) line += " " + name;
        const std::string entry = ReadWhole(ProfileFolder(type) / "My mix.kvl");
        const size_t tip = entry.find("Tooltip=\"");
        if (tip != std::string::npos) line += " " + entry.substr(tip, entry.find('"', tip + 9) - tip + 1);
        if (Control((typeName + u"_My mix").c_str()) != nullptr) line += " button";
        seen.push_back(line);
    });
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "main",
                        "Dialog_AddProFile",
                        "main My mix.kvl My mix.profile Tooltip=\"Evening\" button",
                        "Dialog_DelProFile My mix.kvl My mix.profile Tooltip=\"Evening\" button",
                        "DialogMessageBox My mix.kvl My mix.profile Tooltip=\"Evening\" button",
                        "main",
                    }));
}

}  // namespace
