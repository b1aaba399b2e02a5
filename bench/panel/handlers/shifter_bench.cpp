// The speaker shifter on the installed panel (the stand-in library on the
// default headset model): one step of a turning rotation (the eight angles
// written to the headphone by type and each reported) beside the eight bare
// by-type writes it makes (goal: within 1.3x).
#include <benchmark/benchmark.h>

#include <array>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/virtual_handler.h"

namespace {

constexpr const char16_t* kShifterPage = u"HeadPhoneVirtual";
constexpr LONG kShifterHeadphoneType = 7;
constexpr float kShifterStep = 0.035f;

// The panel's eight angles then eight ratios, turned one step.
std::array<float, 16> TurnedSpeakers(size_t step) {
    std::array<float, 16> speakers{};
    for (int channel = 0; channel < speaker_shifter::kChannelCount; ++channel) {
        const float rest = speaker_shifter::DegreesToAngle(speaker_shifter::kChannels[channel].defaultDegrees);
        speakers[static_cast<size_t>(channel)] =
            channel == 7 ? rest : rest + kShifterStep * static_cast<float>(step % 180);
        speakers[8 + static_cast<size_t>(channel)] = 0.68f;
    }
    return speakers;
}

void BM_ShifterRotationStep(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "shifter_step");
    panel.Show(kShifterPage);
    auto* page = dynamic_cast<CVirtualHandler*>(panel.PageHandler(kShifterPage));
    if (!panel.Ready() || page == nullptr) return state.SkipWithError("the shifter page did not start");
    if (page->IsShifterEnabled() == 0) page->Enable();
    size_t step = 0;
    for (auto _ : state) {
        const std::array<float, 16> speakers = TurnedSpeakers(++step);
        benchmark::DoNotOptimize(page->OnSpeakersRotated(speakers.data(), 0));
    }
}
BENCHMARK(BM_ShifterRotationStep);

// The eight writes of a step, straight on the driver instance.
void BM_BareEightByTypeWrites(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "shifter_bare");
    panel.Show(kShifterPage);
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IDriverInstance& driver = *panel.App().DriverInstance();
    size_t step = 0;
    for (auto _ : state) {
        const std::array<float, 16> speakers = TurnedSpeakers(++step);
        for (int channel = 0; channel < speaker_shifter::kChannelCount; ++channel) {
            const LONG degrees = speaker_shifter::WrittenDegrees(speakers[static_cast<size_t>(channel)]);
            benchmark::DoNotOptimize(driver.SetPropertyByType(kShifterHeadphoneType,
                                                              speaker_shifter::kChannels[channel].angle, &degrees, 0,
                                                              4, nullptr, 0, 0));
        }
    }
}
BENCHMARK(BM_BareEightByTypeWrites);

}  // namespace
