/*
 * Runs the panel program inside an emulated machine whose files live in a temporary host folder,
 * and drives its main window from the calling thread. The constructor prepares the folder, the
 * libraries and the settings before it starts the application and creates the dialog, because
 * start-up reads what is already there. Later calls go through that dialog, and those that may
 * post messages end by emptying the queue. The destructor takes the dialog down before the
 * application. The idle-tick reads need only a driver instance and touch no window.
 */
#include "bench/panel/support/installed_panel.h"

#include <unistd.h>

#include <fstream>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"
#include "platform/kernel/file_system.h"
#include "platform/ui/process.h"
#include "platform/ui/system_info_command_line.h"
#include "platform/ui/window_api.h"
#include "tools/panel_machine/panel_machine.h"

namespace bench_panel {

InstalledPanel::InstalledPanel(BenchWindows& windows, const std::string& tag, const std::string& model)
    : scope_(machine_) {
    // The process id keeps simultaneous runs apart; within one process, panels alive together need
    // different tags.
    root_ = std::filesystem::temp_directory_path() / ("orv_" + tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "C");
    machine_.Get<kernel::FileSystem>().SetRoot(root_);
    std::string error;
    installed_ = panel_machine::InstallPanel(machine_, model, error);
    const std::filesystem::path appData = root_ / "C" / panel_machine::kAppDataHost;
    std::filesystem::create_directories(appData);
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // InitInstance runs.
    std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\n";
    ui::Process& process = ui::DefaultProcess(machine_);
    process.SetImagePath(panel_machine::kExecutable);
    process.SetCommandLine(panel_machine::CommandLine(u""));
    app_ = std::make_unique<CLumivaneApp>(&windows);
    app_->InitInstance();
    dialog_ = std::make_unique<CLumivaneDlg>(*app_);
    app_->m_pMainWnd = dialog_.get();
    dialog_->Create(kMainDialogTemplate, nullptr);
    Pump();
}

InstalledPanel::~InstalledPanel() {
    // The dialog was built on a reference to the application, so it goes first; the application's
    // plain pointer to it is then cleared before ExitInstance.
    dialog_.reset();
    app_->m_pMainWnd = nullptr;
    app_->ExitInstance();
    app_.reset();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void InstalledPanel::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool InstalledPanel::Ready() const {
    return installed_ && dialog_->MainHandler() != nullptr && app_->DriverInstance() != nullptr;
}

void InstalledPanel::Show(const std::u16string& page, bool force) {
    if (IMainDialogHandler* main = dialog_->MainHandler()) main->ShowPage(page, force);
    Pump();
}

void InstalledPanel::RefreshTick() {
    // The flag must be set before the message, since SendMessage handles the tick before it
    // returns.
    GetMainWindowState().refreshRequested.store(true);
    dialog_->SendMessage(WM_TIMER, kRefreshTimer, 0);
}

void InstalledPanel::SetShown(bool shown) {
    dialog_->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    Pump();
}

IHandler* InstalledPanel::PageHandler(const std::u16string& page) {
    CxSkinObject* canvas = CxSkinObject::FromLayer(FindControlByName(dialog_->GetRoot(), page.c_str()));
    // Null also covers a page that is found but has no handler attached.
    return canvas != nullptr ? canvas->GetAttachedHandler() : nullptr;
}

int ReadAsAnIdleTick(IDriverInstance& driver, const char16_t* pageFeature, std::span<const char16_t* const> compared) {
    int answers = 0;
    std::u16string type;
    driver.GetDefaultRenderTypeName(type);
    // Feature answers are added to the same sum as the property differences: two answers of 1 and
    // one differing property give 3.
    answers += driver.IsFeatureSupported(type + u"SVN");
    answers += driver.IsFeatureSupported(type + u"EX");
    if (pageFeature != nullptr) answers += driver.IsFeatureSupported(pageFeature);
    for (const char16_t* property : compared) {
        // Both start at zero, so a property that neither read fills in counts as equal.
        LONG device = 0, cached = 0;
        driver.GetProperty(property, &device, 1, sizeof(device), nullptr, 0, 0, FALSE, FALSE);
        // Only the last argument differs from the read above: TRUE asks for the cached value.
        driver.GetProperty(property, &cached, 1, sizeof(cached), nullptr, 0, 0, FALSE, TRUE);
        answers += device != cached ? 1 : 0;
    }
    driver.SyncButtons();
    return answers;
}

}  // namespace bench_panel
