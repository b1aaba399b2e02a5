#pragma once
// The installed panel for benchmarks: the program started on an emulated
// machine beside the stand-in libraries and the default headset model, as
// the program starts it, its main window modeless on this thread (the
// benchmark drives it), the start page shown. The user has been welcomed
// before: the welcome message is modal and would hold the start-up.
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "panel/program/panel_windows.h"
#include "panel/shell/lumivane_dlg.h"
#include "platform/kernel/machine.h"

class IDriverInstance;
class IHandler;

namespace bench_panel {

// The program's windows, but the main window is made by the benchmark.
class BenchWindows : public CPanelWindows {
public:
    void RunMainDialog(CLumivaneApp&) override {}
};

class InstalledPanel {
public:
    // `windows` outlives the panel; `tag` names its folder; the libraries
    // answer from `model` (empty: the default headset model).
    InstalledPanel(BenchWindows& windows, const std::string& tag, const std::string& model = {});
    ~InstalledPanel();
    InstalledPanel(const InstalledPanel&) = delete;
    InstalledPanel& operator=(const InstalledPanel&) = delete;

    // Every message the UI thread has waiting, handled.
    static void Pump();
    bool Ready() const;
    // Shows the page and handles what that posted.
    void Show(const std::u16string& page, bool force = false);
    // The refresh timer's tick after a device event asked for one.
    void RefreshTick();
    // Shows or hides the main window (a hidden one is drawn and published
    // all the same, but the desktop does not compose it).
    void SetShown(bool shown);
    // The handler of the named page when it is shown, else null.
    IHandler* PageHandler(const std::u16string& page);

    CLumivaneApp& App() { return *app_; }
    CLumivaneDlg& Dialog() { return *dialog_; }

private:
    kernel::Machine machine_;
    kernel::MachineScope scope_;
    std::filesystem::path root_;
    bool installed_ = false;
    std::unique_ptr<CLumivaneApp> app_;
    std::unique_ptr<CLumivaneDlg> dialog_;
};

// The driver reads an idle refresh tick makes, straight on the driver
// instance: the main window's quick switches, the page's feature when it
// has one, each compared property from the device and from the cache, then
// the buttons. The number of differences found.
int ReadAsAnIdleTick(IDriverInstance& driver, const char16_t* pageFeature, std::span<const char16_t* const> compared);

}  // namespace bench_panel
