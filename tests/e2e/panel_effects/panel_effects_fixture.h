#pragma once
// The effect pages' whole road: the program installed beside the stand-in
// libraries and a headset model (the default one, or one a row writes),
// driven by a script and by synthesised input on its real windows, with the
// library's call log and test hooks telling what reached the device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "panel/shell/base_handler.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/text_conversion.h"
#include "platform/outside/confora/confora_exports.h"
#include "platform/ui/library_api.h"
#include "platform/ui/window_api.h"
#include "tests/fakes/skin_dialog_fixture.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"

namespace panel_effects_road {

constexpr const char16_t* kConforaInstalled = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\vista\\Confora.dll";

// A hook of the library the panel holds loaded; null while it is not loaded.
template <typename Proc>
Proc Hook(const char* name) {
    HMODULE library = LoadLibraryW(kConforaInstalled);
    auto proc = library != nullptr ? reinterpret_cast<Proc>(GetProcAddress(library, name)) : nullptr;
    FreeLibrary(library);  // the panel's reference keeps it
    return proc;
}

// The lines of the library's call log that hold `text`, in order.
inline std::vector<std::string> LogLines(const std::string& text) {
    HMODULE library = LoadLibraryW(kConforaInstalled);
    std::vector<std::string> lines;
    if (library == nullptr) return lines;
    auto log = reinterpret_cast<PFN_ConforaTestCallLog>(GetProcAddress(library, "ConforaTestCallLog"));
    std::string all(log != nullptr ? log(nullptr, 0) : 1, '\0');
    if (log != nullptr) log(all.data(), static_cast<ULONG>(all.size()));
    FreeLibrary(library);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.find(text) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

inline void ClearLog() {
    if (auto clear = Hook<PFN_ConforaTestClearLog>("ConforaTestClearLog")) clear();
}

// A property's value on the device as the library holds it; "unread" when
// it cannot be read.
inline std::string DeviceValue(ULONG endpoint, const char16_t* name) {
    WCHAR text[64] = {};
    auto get = Hook<PFN_ConforaTestGetValue>("ConforaTestGetValue");
    if (get == nullptr || get(endpoint, name, text, 64) != 0) return "unread";
    return base::Utf16ToUtf8(text);
}

// A model text with whole lines replaced, each (old, new) at the old line's
// first place; a line that is not there fails the test that asked.
inline std::string ModelWithLines(std::string model, const std::vector<std::pair<std::string, std::string>>& lines) {
    for (const auto& [from, to] : lines) {
        const size_t at = model.find(from + "\n");
        EXPECT_NE(at, std::string::npos) << "the model has no line \"" << from << "\"";
        if (at != std::string::npos) model.replace(at, from.size(), to);
    }
    return model;
}

class PanelEffectsTest : public skin_test::SkinDialogFixture {
protected:
    PanelEffectsTest() {
        std::string error;
        installed_ = panel_machine::InstallPanel(machine_, "", error);
        EXPECT_TRUE(installed_) << error;
        // A panel that has welcomed its user before: no modal welcome stands
        // over the pages the road clicks.
        const std::filesystem::path appData = folder_ / "C" / panel_machine::kAppDataHost;
        std::filesystem::create_directories(appData);
        std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\n";
    }

    // The next run's libraries answer from `model` (the installed panel stays).
    bool UseModel(const std::string& model) {
        std::string error;
        const bool written = panel_machine::InstallHeadsetModel(machine_, model, error);
        EXPECT_TRUE(written) << error;
        return written;
    }

public:
    // The running program's main window and its controls, by name (the UI thread's).
    static CLumivaneDlg* Dialog() { return dynamic_cast<CLumivaneDlg*>(AfxGetMainWnd()); }
    static CxSkinCtrl* Control(const char16_t* name) {
        CLumivaneDlg* dialog = Dialog();
        return dialog != nullptr ? FindControlByName(dialog->GetRoot(), name) : nullptr;
    }

protected:
    // "on", "off" or "missing".
    static std::string Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        if (button == nullptr) return "missing";
        return button->GetCheck() ? "on" : "off";
    }
    // The names among `names` whose buttons are checked, "|"-joined.
    template <typename Names>
    static std::string CheckedNames(const Names& names) {
        std::string set;
        for (const char16_t* name : names)
            if (Checked(name) == "on") set += (set.empty() ? "" : "|") + base::Utf16ToUtf8(name);
        return set;
    }
    // Where a person would take the control: its centre on screen, or the
    // point `dx`, `dy` from it.
    static POINT CentreOnScreen(const char16_t* name, int dx = 0, int dy = 0) {
        CxSkinCtrl* control = Control(name);
        EXPECT_NE(control, nullptr) << base::Utf16ToUtf8(name);
        if (control == nullptr) return {};
        CRect inRoot, window;
        control->GetRectInRoot(&inRoot);
        Dialog()->GetWindowRect(&window);
        return {window.left + inRoot.CenterPoint().x + dx, window.top + inRoot.CenterPoint().y + dy};
    }
    // The window system queues the input; the UI thread takes it before the
    // next step.
    void ClickControl(const char16_t* name) {
        const POINT centre = CentreOnScreen(name);
        input_.MoveTo(centre);
        input_.Click(ui::MouseButton::Left, centre);
    }
    // A slider's thumb taken at its centre and moved `pixels` towards higher
    // values in two moves: up a standing slider, right a lying one.
    void DragSlider(const char16_t* name, int pixels) {
        CxSkinCtrl* control = Control(name);
        ASSERT_NE(control, nullptr) << base::Utf16ToUtf8(name);
        CRect rect;
        control->GetRectInRoot(&rect);
        const bool standing = rect.Height() > rect.Width();
        const POINT grab = CentreOnScreen(name);
        input_.MoveTo(grab);
        input_.Press(ui::MouseButton::Left, grab);
        POINT at = grab;
        for (int step = 1; step <= 2; ++step) {
            at = standing ? POINT{grab.x, grab.y - pixels * step / 2} : POINT{grab.x + pixels * step / 2, grab.y};
            input_.MoveTo(at);
        }
        input_.Release(ui::MouseButton::Left, at);
    }

    bool installed_ = false;
};

// The profile list's names, "|"-joined.
inline std::string ProfileNames(CxSkinCtrl* control) {
    auto* list = dynamic_cast<IxSkinComboBox*>(control);
    if (list == nullptr) return "missing";
    std::string names;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (i != 0) names += '|';
        names += base::Utf16ToUtf8(list->GetItemText(i));
    }
    return names;
}

inline int SliderPosition(CxSkinCtrl* control) {
    auto* slider = dynamic_cast<IxSkinSlider*>(control);
    return slider != nullptr ? static_cast<int>(slider->GetPos()) : -999;
}

}  // namespace panel_effects_road
