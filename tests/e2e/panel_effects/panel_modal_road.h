#pragma once
// Roads that go through the program's modal dialogs: each input comes once
// the program has gone idle, so a dialog it opened then shows, is the active
// window and takes the person's clicks and keys; the profile folders and
// their files as the program left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/window_api.h"
#include "tests/e2e/panel_effects/panel_effects_fixture.h"

namespace panel_effects_road {

class PanelModalRoadTest : public PanelEffectsTest {
public:
    // The open dialog above the main window (the active one), or none.
    static CxSkinDialog* OpenDialog() {
        HWND active = GetActiveWindow();
        // A popup menu open over a dialog is the dialog's.
        if (dynamic_cast<CxSkinMenu*>(CWnd::FromHandle(active)) != nullptr) active = GetWindow(active, GW_OWNER);
        auto* dialog = dynamic_cast<CxSkinDialog*>(CWnd::FromHandle(active));
        return dialog != Dialog() ? dialog : nullptr;
    }
    static CxSkinCtrl* DialogControl(const char16_t* name) {
        CxSkinDialog* dialog = OpenDialog();
        return dialog != nullptr ? FindControlByName(dialog->GetRoot(), name) : nullptr;
    }
    // The open dialog's name, or "main" while none is open.
    static std::string OpenDialogName() {
        CxSkinDialog* dialog = OpenDialog();
        return dialog != nullptr ? base::Utf16ToUtf8(dialog->GetName()) : "main";
    }

protected:
    // A click on the centre of a control of the open dialog.
    void ClickInDialog(const char16_t* name, ui::MouseButton button = ui::MouseButton::Left) {
        CxSkinCtrl* control = DialogControl(name);
        ASSERT_NE(control, nullptr) << base::Utf16ToUtf8(name);
        CRect inRoot, window;
        control->GetRectInRoot(&inRoot);
        OpenDialog()->GetWindowRect(&window);
        const POINT centre{window.left + inRoot.CenterPoint().x, window.top + inRoot.CenterPoint().y};
        input_.MoveTo(centre);
        input_.Click(button, centre);
    }
    // The text box menu the open dialog's handler has open, or none.
    static CxSkinMenu* DialogTextBoxMenu() {
        auto* object = dynamic_cast<CxSkinObject*>(OpenDialog());
        auto* handler = object != nullptr ? dynamic_cast<CBaseHandler*>(object->GetAttachedHandler()) : nullptr;
        return handler != nullptr ? handler->GetContextMenu() : nullptr;
    }
    // A person's click on the menu's item at `index`.
    void ClickMenuItem(CxSkinMenu* menu, int index) {
        CxSkinMenuItem* item = menu->GetItem(index);
        ASSERT_NE(item, nullptr);
        CRect window;
        menu->GetWindowRect(&window);
        const CRect rect(item->GetRect());
        const POINT at{window.left + rect.CenterPoint().x, window.top + rect.CenterPoint().y};
        input_.MoveTo(at);
        input_.Click(ui::MouseButton::Left, at);
    }
    // A click on the item of that name of the dialog's open text box menu.
    void ChooseTextBoxMenuItem(const char16_t* name) {
        CxSkinMenu* menu = DialogTextBoxMenu();
        ASSERT_NE(menu, nullptr);
        for (int i = 0; CxSkinMenuItem* item = menu->GetItem(i); ++i)
            if (item->GetName() == name) {
                ClickMenuItem(menu, i);
                return;
            }
        ADD_FAILURE() << "no menu item " << base::Utf16ToUtf8(name);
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

    // Runs the program through `opening`, then gives each input once the
    // program has gone idle, `millisecondsEach` apart; `look` is told before
    // each input and once after the last.
    void RunIdleInputs(const std::vector<panel_machine::PanelStep>& opening,
                       const std::vector<std::function<void()>>& inputs, const std::function<void()>& look,
                       int millisecondsEach = 300) {
        panel_machine::PanelRun run;
        run.steps = opening;
        // A click on no control: the runner lets the program go idle first.
        for (size_t i = 0; i <= inputs.size(); ++i) {
            run.steps.push_back({panel_machine::StepKind::Click, "(idle)"});
            run.steps.push_back({panel_machine::StepKind::Wait, "", millisecondsEach});
        }
        run.steps.push_back({panel_machine::StepKind::Exit, ""});
        size_t next = 0;
        run.report = [&](const panel_machine::PanelStep& step, const std::string&) {
            if (step.kind != panel_machine::StepKind::Click || step.text != "(idle)") return;
            look();
            if (next < inputs.size()) inputs[next++]();
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        EXPECT_EQ(next, inputs.size());
    }
    // The same with the side panel switched to the profile strip first.
    void RunWithStrip(const std::vector<std::function<void()>>& inputs, const std::function<void()>& look,
                      int millisecondsEach = 300) {
        RunIdleInputs({{panel_machine::StepKind::Wait, "", 600},
                       {panel_machine::StepKind::Click, "PanelSwitchButton"},
                       {panel_machine::StepKind::Wait, "", 300}},
                      inputs, look, millisecondsEach);
    }
};

}  // namespace panel_effects_road
