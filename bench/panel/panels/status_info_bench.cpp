// status_info: on the installed panel with the default headset,
// - the main window (720 x 480, the status bar shown beside the start
//   page) repainted whole (goal: 200 a second), and the status bar's full
//   refresh (its device reads, icons and layout) with the repaint;
// - each information window opened: its document built, its handler's
//   first refresh made (the versions and logos, or the module list) and the
//   window closed again (goal: under 20 ms a window).
// Argument 1: the main window is shown, so the desktop composes it too; 0:
// hidden.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/panel/support/installed_panel.h"
#include "panel/panels/panel_status_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"

namespace {

CPanelStatusHandler* StatusBarOf(bench_panel::InstalledPanel& panel) {
    CxSkinObject* bar = CxSkinObject::FromLayer(FindControlByName(panel.Dialog().GetRoot(), u"PanelStatus"));
    auto* status = bar != nullptr ? dynamic_cast<CPanelStatusHandler*>(bar->GetAttachedHandler()) : nullptr;
    return status != nullptr && bar->GetLayer() != nullptr && bar->GetLayer()->IsVisible() ? status : nullptr;
}

void BM_MainWindowRepaintWithStatusBar(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "status_repaint");
    if (!panel.Ready() || StatusBarOf(panel) == nullptr) return state.SkipWithError("the status bar did not show");
    panel.SetShown(state.range(0) != 0);
    CLayerWnd* root = panel.Dialog().GetRoot();
    for (auto _ : state) root->Invalidate(TRUE);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainWindowRepaintWithStatusBar)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_StatusBarRefreshedAndRepainted(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "status_refresh");
    CPanelStatusHandler* status = StatusBarOf(panel);
    if (!panel.Ready() || status == nullptr) return state.SkipWithError("the status bar did not show");
    panel.SetShown(state.range(0) != 0);
    CLayerWnd* root = panel.Dialog().GetRoot();
    for (auto _ : state) {
        status->RefreshPage();
        root->Invalidate(TRUE);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StatusBarRefreshedAndRepainted)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The window built from its document over the main window, refreshed once
// by its handler as the modal dialog does at its start, then closed.
void BM_InformationWindowOpened(benchmark::State& state, const char16_t* document) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "info_open");
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    panel.SetShown(state.range(0) != 0);
    const std::u16string path = panel.App().ResolveSkinPath(std::u16string(document) + u".kvl");
    for (auto _ : state) {
        CUIDialog dialog(kPopupDialogTemplate, &panel.Dialog());
        dialog.SetMarkupPath(path);
        if (!dialog.Create(kPopupDialogTemplate, &panel.Dialog()) || dialog.GetAttachedHandler() == nullptr) {
            state.SkipWithError("the window did not open");
            break;
        }
        dialog.ShowWindow(SW_SHOW);
        bench_panel::InstalledPanel::Pump();
        dialog.DestroyWindow();
        bench_panel::InstalledPanel::Pump();
    }
}
BENCHMARK_CAPTURE(BM_InformationWindowOpened, DialogInfo, u"DialogInfo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InformationWindowOpened, DialogInfo_DetailWindow, u"DialogInfo_DetailWindow")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InformationWindowOpened, DialogInfo_Legal, u"DialogInfo_Legal")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
