// The speaker volume page on the installed panel, over a headset whose
// speaker has eight channels. Its idle change test (nothing changed: every
// setting it shows read from the device and from the cache) beside those
// reads made straight on the driver instance (goal: within 1.25x), and a
// "MasterVol" drag step (the master written, the main window's slider and
// every channel shown again) beside the driver calls it makes (goal: within
// 1.5x); the main window with the page repainted whole (goal: 200 a second).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/endpoint/speaker_vol_handler.h"
#include "panel/skin/layer_wnd.h"

namespace {

// The speaker page of the four-speaker endpoint: the same page as
// "SpeakerVol", whose name the main window's own master slider also has (a
// lookup by name finds the slider first).
constexpr const char16_t* kSpeakerPage = u"SpeakerQuarterVol";
constexpr int kSpeakerBenchChannels = 8;

// The default headset's headphone and an eight-channel speaker (the quarter
// speaker's endpoint) with its output jack.
std::string SpeakerBenchModel() {
    std::string model =
        "orvanta-headset-model 1\ndevice F1A0 0220\n"
        "endpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\\7&2f1c6a0&0&00000\"\nname \"Headphones\"\n"
        "features 0,0,0,0,0,0,0\n"
        "format 2 16 44100\nproperty MuteControl int 0\nproperty VolumeScalarControl float 0.5 key int\n"
        "endpoint 3 12 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\\7&2f1c6a0&0&00002\"\nname \"Speakers\"\n"
        "features 0,0,0,0,0,0,0\n"
        "format 8 16 44100\nproperty VolumeScalarControl float 0.5 key int\n"
        "property VolumeControl float -30 key int\nproperty GetMinVol float -60 readonly\n"
        "property GetMaxVol float 0 readonly\nlevels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 8\n"
        "property MuteControl int 0\nproperty DevChannelNumControl int 8\n"
        "property DeviceSpecificControl int 0 key int\n";
    return model;
}

struct SpeakerPanel {
    SpeakerPanel() {
        panel.Show(kSpeakerPage);
        page = dynamic_cast<CSpeakerVolHandler*>(panel.PageHandler(kSpeakerPage));
        panel.SetShown(false);
    }
    bool Ready() const {
        return panel.Ready() && page != nullptr && page->GetChannelCount() == kSpeakerBenchChannels;
    }
    IDriverInstance& Driver() { return *panel.App().DriverInstance(); }

    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel{windows, "speaker_volume", SpeakerBenchModel()};
    CSpeakerVolHandler* page = nullptr;
};

void BM_SpeakerPageIdleModified(benchmark::State& state) {
    SpeakerPanel speaker;
    if (!speaker.Ready()) return state.SkipWithError("the speaker page did not start");
    for (auto _ : state) benchmark::DoNotOptimize(speaker.page->IsModified());
}
BENCHMARK(BM_SpeakerPageIdleModified);

// Each read from the device and from the cache, as the change test makes
// them: the channel count, mute, the master in dB, the eight channels'
// fractions and the output jack.
void BM_SpeakerPageBareReads(benchmark::State& state) {
    SpeakerPanel speaker;
    if (!speaker.Ready()) return state.SkipWithError("the speaker page did not start");
    IDriverInstance& driver = speaker.Driver();
    for (auto _ : state) {
        int differences = 0;
        for (const BOOL fromCache : {FALSE, TRUE}) {
            LONG count = 0, mute = 0, jack = 0, parameter = 0;
            driver.GetProperty(u"DevChannelNumControl", &count, 0, 2, nullptr, 0, 0, FALSE, fromCache);
            driver.GetProperty(u"MuteControl", &mute, 0, 4, nullptr, 0, 0, FALSE, fromCache);
            float level = 0.0f;
            LONG channel = -1;
            driver.GetProperty(u"VolumeControl", &level, 2, 4, &channel, 0, 4, FALSE, fromCache);
            for (channel = 0; channel < kSpeakerBenchChannels; ++channel)
                driver.GetProperty(u"VolumeScalarControl", &level, 2, 4, &channel, 0, 4, FALSE, fromCache);
            driver.GetProperty(u"DeviceSpecificControl", &jack, 0, 4, &parameter, 0, 4, FALSE, fromCache);
            differences += count + mute + jack;
        }
        benchmark::DoNotOptimize(differences);
    }
}
BENCHMARK(BM_SpeakerPageBareReads);

// Two positions a drag moves between, a step apart.
constexpr float kMasterDragPositions[] = {40.0f, 41.0f};

void BM_MasterVolDragStep(benchmark::State& state) {
    SpeakerPanel speaker;
    if (!speaker.Ready()) return state.SkipWithError("the speaker page did not start");
    size_t step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(speaker.page->ValueChanged(u"MasterVol", kMasterDragPositions[++step % 2], FALSE));
}
BENCHMARK(BM_MasterVolDragStep);

// The step's driver calls: the master written; the main window's slider
// (the master of each output type); the master in dB with the limits it is
// held in, then each channel's dB, limits and fraction.
void BM_MasterVolBareCalls(benchmark::State& state) {
    SpeakerPanel speaker;
    if (!speaker.Ready()) return state.SkipWithError("the speaker page did not start");
    IDriverInstance& driver = speaker.Driver();
    size_t step = 0;
    static constexpr LONG kOutputTypes[] = {1, 7, 4, 12, 13};
    for (auto _ : state) {
        const float fraction = kMasterDragPositions[++step % 2] / 100.0f;
        LONG channel = -1;
        driver.SetProperty(u"VolumeScalarControl", &fraction, 2, 4, &channel, 0, 4);
        float level = 0.0f, limit = 0.0f;
        for (const LONG type : kOutputTypes)
            driver.GetPropertyByType(type, u"VolumeScalarControl", &level, 2, 4, &channel, 0, 4, TRUE, FALSE);
        driver.GetProperty(u"VolumeControl", &level, 2, 4, &channel, 0, 4, TRUE, FALSE);
        for (int i = 0; i < 2; ++i) {
            driver.GetProperty(u"GetMaxVol", &limit, 2, 4, nullptr, 0, 0, TRUE, FALSE);
            driver.GetProperty(u"GetMinVol", &limit, 2, 4, nullptr, 0, 0, TRUE, FALSE);
        }
        for (channel = 0; channel < kSpeakerBenchChannels; ++channel) {
            driver.GetProperty(u"VolumeControl", &level, 2, 4, &channel, 0, 4, TRUE, FALSE);
            driver.GetProperty(u"GetMaxVol", &limit, 2, 4, nullptr, 0, 0, TRUE, FALSE);
            driver.GetProperty(u"GetMinVol", &limit, 2, 4, nullptr, 0, 0, TRUE, FALSE);
            driver.GetProperty(u"VolumeScalarControl", &level, 2, 4, &channel, 0, 4, TRUE, FALSE);
        }
        benchmark::DoNotOptimize(level + limit);
    }
}
BENCHMARK(BM_MasterVolBareCalls);

// The main window with the eight-channel speaker page in its content
// area, repainted whole (goal: 200 a second).
void BM_SpeakerPageRepaint(benchmark::State& state) {
    SpeakerPanel speaker;
    if (!speaker.Ready()) return state.SkipWithError("the speaker page did not start");
    CLayerWnd* root = speaker.panel.Dialog().GetRoot();
    for (auto _ : state) root->Invalidate(TRUE);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeakerPageRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
