// profile_dialogs: the add and the delete profile dialog opened over the
// installed panel's main window, as the strip opens them: the document
// built, the handler made and its first refresh run (the delete dialog's
// list of two profiles filled and the first one's description read), then
// the dialog closed. Goal: under 20 ms a dialog.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/file_api.h"

namespace {

// Two user profiles of the default playback endpoint, as the add dialog
// leaves them; their keys, as the strip lists them.
std::vector<std::u16string> PlantProfilePairs() {
    std::u16string type;
    if (IDriverInstance* driver = GetAppDriverInstance()) driver->GetDefaultRenderTypeName(type);
    const std::u16string folder = GetAppServices()->AppDataFolder() + u"Profile\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + type).c_str(), nullptr);
    std::vector<std::u16string> keys;
    for (const char16_t* name : {u"Evening", u"Night"}) {
        for (const auto& [extension, text] : {std::pair{u".kvl", std::string("<RadioButton Tooltip=\"quiet\" />\n")},
                                              std::pair{u".profile", std::string("<Profile Name=\"UserDefine\" >\n</Profile>\n")}}) {
            const std::u16string path = folder + type + u"\\" + name + extension;
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(file);
        }
        keys.push_back(type + u"_" + name);
    }
    return keys;
}

void BM_ProfileDialogOpened(benchmark::State& state, const char16_t* document) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "profile_dialogs");
    if (!panel.Ready()) return state.SkipWithError("the main window did not start");
    const std::vector<std::u16string> keys = PlantProfilePairs();
    const std::u16string path = panel.App().ResolveSkinPath(document);
    {
        // The delete dialog lists both profiles, or it would measure nothing.
        CUIDialog dialog(kPopupDialogTemplate, &panel.Dialog());
        dialog.SetMarkupPath(path);
        dialog.Strings() = keys;
        if (!dialog.Create(kPopupDialogTemplate, &panel.Dialog())) return state.SkipWithError("the dialog did not open");
        auto* list = dynamic_cast<IxSkinComboBox*>(FindControlByName(dialog.GetRoot(), u"DelProfileBox"));
        const bool listed = list == nullptr || list->GetCount() == 2;
        dialog.DestroyWindow();
        if (!listed) return state.SkipWithError("the delete dialog did not list the profiles");
    }
    for (auto _ : state) {
        CUIDialog dialog(kPopupDialogTemplate, &panel.Dialog());
        dialog.SetMarkupPath(path);
        dialog.Strings() = keys;
        if (!dialog.Create(kPopupDialogTemplate, &panel.Dialog())) return state.SkipWithError("the dialog did not open");
        dialog.DestroyWindow();
        bench_panel::InstalledPanel::Pump();
    }
}

BENCHMARK_CAPTURE(BM_ProfileDialogOpened, add, u"Dialog_AddProFile.kvl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProfileDialogOpened, del, u"Dialog_DelProFile.kvl")->Unit(benchmark::kMillisecond);

}  // namespace

