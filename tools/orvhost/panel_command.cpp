#include "panel_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host_commands.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/presenter.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

// Long enough for the first refresh tick after the window stands.
constexpr int kSettleMs = 600;

struct PanelPlan {
    std::vector<panel_machine::PanelStep> steps;
    std::optional<fs::path> stateFolder;  // the machine's drive lives in "<state>/panel-machine"
    // Without a display: the main window's picture, written after the steps.
    std::optional<fs::path> headlessPicture;
};

// The machine's drive C lies in the state folder, so the panel's settings
// survive between runs; without one in a temporary folder removed at the end.
class PanelFolder {
public:
    explicit PanelFolder(const std::optional<fs::path>& state) {
        std::error_code failed;
        if (state) {
            root_ = *state / "panel-machine";
        } else {
            std::string pattern = (fs::temp_directory_path(failed) / "orv-panel-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) return;
            root_ = pattern;
            temporary_ = true;
        }
        fs::create_directories(root_ / "C", failed);
        if (failed) root_.clear();
    }
    ~PanelFolder() {
        std::error_code ignored;
        if (temporary_) fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
    bool temporary_ = false;
};

int RunPlanned(const PanelPlan& plan, bool& onDisplay) {
    kernel::Machine machine;
    // A person at the screen needs real time; a headless run is on virtual
    // time, which moves on whenever the panel waits.
    const bool display = std::getenv("DISPLAY") != nullptr;
    if (display) machine.Get<kernel::Clock>().UseRealTime();
    kernel::MachineScope scope(machine);
    onDisplay = ui::StartPresenter(machine, display ? ui::PresenterKind::X11 : ui::PresenterKind::Headless) ==
                ui::PresenterKind::X11;
    PanelFolder folder(plan.stateFolder);
    if (folder.Root().empty()) return Complain(kExitDevice, "cannot make the panel machine's folder");
    machine.Get<kernel::FileSystem>().SetRoot(folder.Root());
    std::string error;
    if (!panel_machine::InstallPanel(machine, "", error)) return Complain(kExitDevice, error);

    panel_machine::PanelRun run;
    run.steps = plan.steps;
    if (!onDisplay && plan.headlessPicture) {
        run.steps.push_back({panel_machine::StepKind::Wait, "", kSettleMs});
        run.steps.push_back({panel_machine::StepKind::Snapshot, plan.headlessPicture->string()});
    }
    // Without a display nobody closes the window: the run ends after its steps.
    if (!onDisplay && (run.steps.empty() || run.steps.back().kind != panel_machine::StepKind::Exit))
        run.steps.push_back({panel_machine::StepKind::Exit, ""});
    run.report = [](const panel_machine::PanelStep& step, const std::string& outcome) {
        std::printf("panel: %s: %s\n", panel_machine::StepText(step).c_str(), outcome.c_str());
        std::fflush(stdout);
    };
    std::printf("panel: %s on the %s\n", "started", onDisplay ? "X screen (close its window to end)" : "headless machine");
    std::fflush(stdout);
    const int code = panel_machine::RunPanel(run);
    std::printf("panel: ended (%d)\n", code);
    return code == 0 ? kExitOk : kExitDevice;
}

}  // namespace

int RunPanelCommand(const HostOptions& options) {
    PanelPlan plan;
    if (options.stateFolder) plan.stateFolder = fs::path(*options.stateFolder);
    if (options.script) {
        std::ifstream file(*options.script, std::ios::binary);
        if (!file) return Complain(kExitBadInput, "cannot read the script " + *options.script);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string error;
        if (!panel_machine::ParsePanelScript(text, plan.steps, error))
            return Complain(kExitBadInput, *options.script + ": " + error);
    }
    if (options.snapshot) {
        plan.steps.push_back({panel_machine::StepKind::Wait, "", kSettleMs});
        plan.steps.push_back({panel_machine::StepKind::Snapshot, *options.snapshot});
        plan.steps.push_back({panel_machine::StepKind::Exit, ""});
    }
    bool onDisplay = false;
    return RunPlanned(plan, onDisplay);
}

int ShowPanelAfterDemo(const HostOptions& options, const fs::path& folder) {
    PanelPlan plan;
    if (options.stateFolder) plan.stateFolder = fs::path(*options.stateFolder);
    const fs::path picture = fs::absolute(folder) / "panel-main-window.png";
    // On a display the window stays until it is closed; the picture is for
    // a run without one.
    plan.headlessPicture = picture;
    std::printf("\n");
    bool onDisplay = false;
    const int code = RunPlanned(plan, onDisplay);
    if (!onDisplay && fs::exists(picture)) std::printf("wrote the panel's main window to %s\n", picture.c_str());
    return code;
}

}  // namespace orvhost
