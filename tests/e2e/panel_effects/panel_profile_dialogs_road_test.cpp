// The profile dialogs' whole road on the installed program: the strip
// shown, "AddProfile" clicked, a name typed with spaces around it into the
// modal add dialog and Yes clicked; the pair is written under the default
// playback endpoint's folder and the strip gains the profile's button.
// Then the delete dialog deletes it after its question, closes itself with
// no profile left, and the button goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "tests/e2e/panel_effects/panel_modal_road.h"

namespace {

using PanelProfileDialogsRoadTest = panel_effects_road::PanelModalRoadTest;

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
        std::string line = OpenDialogName();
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
