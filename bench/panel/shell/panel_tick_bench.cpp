// The main window's refresh tick on the installed panel (the stand-in
// library on the default headset model, the gain-control page shown):
// a tick that finds nothing modified beside the bare driver reads it makes
// (goal: the tick within 1.5x of its reads), and a page built again on each
// visit beside a page kept in the cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "panel/program/panel_windows.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/process.h"
#include "platform/ui/system_info_command_line.h"
#include "platform/ui/window_api.h"
#include "tools/panel_machine/panel_machine.h"

namespace {

// A page that stays alive, hidden, when it is left.
class KeptPage final : public CBaseHandler {
public:
    explicit KeptPage(std::u16string_view name) { name_ = std::u16string(name); }
    bool KeepPageCached() override { return true; }
};

// The program's windows, but the main window is made by the bench, and two
// pages keep themselves cached.
class BenchWindows final : public CPanelWindows {
public:
    void RunMainDialog(CLumivaneApp&) override {}
    IHandler* CreateHandler(std::u16string_view name) override {
        if (name == u"HeadPhoneEQ" || name == u"HeadPhoneSetting") return new KeptPage(name);
        return CPanelWindows::CreateHandler(name);
    }
};

// The installed panel started as the program starts it, its main window
// modeless on this thread, the gain-control page shown.
struct Panel {
    Panel() : scope(machine) {
        root = std::filesystem::temp_directory_path() / ("orv_panel_tick_" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "C");
        machine.Get<kernel::FileSystem>().SetRoot(root);
        std::string error;
        installed = panel_machine::InstallPanel(machine, "", error);
        // A panel that has welcomed its user before: the welcome message is
        // modal and would hold the start-up that the benchmark times around.
        const std::filesystem::path appData = root / "C" / panel_machine::kAppDataHost;
        std::filesystem::create_directories(appData);
        std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\n";
        ui::Process& process = ui::DefaultProcess(machine);
        process.SetImagePath(panel_machine::kExecutable);
        process.SetCommandLine(panel_machine::CommandLine(u""));
        app = std::make_unique<CLumivaneApp>(&windows);
        app->InitInstance();
        dialog = std::make_unique<CLumivaneDlg>(*app);
        app->m_pMainWnd = dialog.get();
        dialog->Create(kMainDialogTemplate, nullptr);
        Pump();
        if (dialog->MainHandler() != nullptr) dialog->MainHandler()->ShowPage(u"MicInAGC", false);
        Pump();
    }
    ~Panel() {
        dialog.reset();
        app->m_pMainWnd = nullptr;
        app->ExitInstance();
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    bool Ready() const { return installed && dialog->MainHandler() != nullptr && app->DriverInstance() != nullptr; }

    kernel::Machine machine;
    kernel::MachineScope scope;
    std::filesystem::path root;
    bool installed = false;
    BenchWindows windows;
    std::unique_ptr<CLumivaneApp> app;
    std::unique_ptr<CLumivaneDlg> dialog;
};

// Two ticks' worth, as a device event asks for one and the timer takes it.
void BM_RefreshTick(benchmark::State& state) {
    Panel panel;
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    MainWindowState& shared = GetMainWindowState();
    for (auto _ : state) {
        shared.refreshRequested.store(true);
        panel.dialog->SendMessage(WM_TIMER, kRefreshTimer, 0);
    }
}
BENCHMARK(BM_RefreshTick);

// The reads that tick makes, straight on the driver instance: the main
// window's effect switches (none on this model) and the page's switch from
// the device and from the cache, then the button states.
void BM_TickReads(benchmark::State& state) {
    Panel panel;
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IDriverInstance& driver = *panel.app->DriverInstance();
    for (auto _ : state) {
        std::u16string type;
        driver.GetDefaultRenderTypeName(type);
        benchmark::DoNotOptimize(driver.IsFeatureSupported(type + u"SVN"));
        benchmark::DoNotOptimize(driver.IsFeatureSupported(type + u"EX"));
        benchmark::DoNotOptimize(driver.IsFeatureSupported(u"AGC"));
        LONG device = 0, cached = 0;
        driver.GetProperty(u"AGCControl", &device, 1, sizeof(device), nullptr, 0, 0, FALSE, FALSE);
        driver.GetProperty(u"AGCControl", &cached, 1, sizeof(cached), nullptr, 0, 0, FALSE, TRUE);
        benchmark::DoNotOptimize(device != cached);
        driver.SyncButtons();
    }
}
BENCHMARK(BM_TickReads);

void ShowPages(benchmark::State& state, const char16_t* first, const char16_t* second) {
    Panel panel;
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IMainDialogHandler& main = *panel.dialog->MainHandler();
    bool flip = false;
    for (auto _ : state) {
        main.ShowPage((flip = !flip) ? first : second, false);
        Panel::Pump();
    }
}

// Each visit builds the page's document again.
void BM_RebuiltPage(benchmark::State& state) { ShowPages(state, u"HeadPhoneVol", u"MicInAGC"); }
BENCHMARK(BM_RebuiltPage);

// After the first visits both pages come back from the cache.
void BM_CachedPage(benchmark::State& state) { ShowPages(state, u"HeadPhoneEQ", u"HeadPhoneSetting"); }
BENCHMARK(BM_CachedPage);

}  // namespace
