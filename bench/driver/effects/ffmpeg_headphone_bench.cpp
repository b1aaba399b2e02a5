// FFmpeg's "headphone" filter (libavfilter, Debian's package) on the same
// input as the virtualiser's benchmark: 8 channels (7.1) of noise at 48 kHz
// in chunks of 512 frames, rendered to two ears in its frequency-domain mode
// with one stereo response per channel as long as the virtualiser's longest
// (1024 head and 7168 tail taps: 8192), one thread. The responses are the
// virtualiser's own: a channel's group head response, then the tail. The
// filter's processing size is its default and least (1024). Real-time
// factors: seconds of audio per second of work.
//
// Bench-only and optional: built with libavfilter when pkg-config finds it
// (apt-get install libavfilter-dev), else the benchmark only says so.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/driver/effects/effects_bench_stream.h"
#include "driver/virtualizer/headphone_tables.h"
#include "tests/driver/virtualizer/time_domain_render.h"

#ifdef ORV_HAVE_LIBAVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}
#endif

namespace {

using effects_bench::kChannels;
using effects_bench::kChunk;
using effects_bench::kRate;

#ifdef ORV_HAVE_LIBAVFILTER

namespace ht = headphone_tables;

using effects_bench::kAngle;
using effects_bench::kRoomCode;
// The group each channel of 7.1 (FL FR FC LFE BL BR SL SR) is heard through.
constexpr int kGroupOf[kChannels] = {0, 1, 2, 0, 3, 4, 3, 4};

AVFrame* PlanarFrame(const AVChannelLayout& layout, int samples, int64_t pts) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    frame->nb_samples = samples;
    frame->pts = pts;
    av_channel_layout_copy(&frame->ch_layout, &layout);
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    return frame;
}

// abuffer (7.1) and eight abuffers (stereo responses) into headphone, out
// through abuffersink.
struct Graph {
    explicit Graph(int size) {
        graph = avfilter_graph_alloc();
        graph->nb_threads = 1;
        const std::string audio = "sample_rate=48000:sample_fmt=fltp:time_base=1/48000:channel_layout=";
        ok = avfilter_graph_create_filter(&inputs[0], avfilter_get_by_name("abuffer"), "in", (audio + "7.1").c_str(),
                                          nullptr, graph) >= 0;
        for (int c = 1; ok && c <= kChannels; ++c)
            ok = avfilter_graph_create_filter(&inputs[c], avfilter_get_by_name("abuffer"), ("ir" + std::to_string(c)).c_str(),
                                              (audio + "stereo").c_str(), nullptr, graph) >= 0;
        const std::string options = "map=FL|FR|FC|LFE|BL|BR|SL|SR:type=freq:hrir=stereo:size=" + std::to_string(size);
        ok = ok && avfilter_graph_create_filter(&headphone, avfilter_get_by_name("headphone"), "headphone",
                                                options.c_str(), nullptr, graph) >= 0;
        ok = ok && avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                                graph) >= 0;
        for (int c = 0; ok && c <= kChannels; ++c) ok = avfilter_link(inputs[c], 0, headphone, c) >= 0;
        ok = ok && avfilter_link(headphone, 0, sink, 0) >= 0;
        ok = ok && avfilter_graph_config(graph, nullptr) >= 0;
    }
    ~Graph() { avfilter_graph_free(&graph); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Each channel's two responses, then the end of those inputs.
    bool LoadResponses() {
        const time_domain::ResponseSet set = time_domain::SetOf(ht::kGenerated, kRoomCode, kAngle);
        const int length = static_cast<int>(ht::kHeadLength + set.tailLength);
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        for (int c = 0; c < kChannels; ++c) {
            AVFrame* frame = PlanarFrame(stereo, length, 0);
            if (frame == nullptr) return false;
            for (int ear = 0; ear < 2; ++ear) {
                auto* out = reinterpret_cast<float*>(frame->extended_data[ear]);
                const float* head = set.head + (2 * kGroupOf[c] + ear) * ht::kHeadLength;
                const float* tail = set.tail + ear * set.tailLength;
                std::copy(head, head + ht::kHeadLength, out);
                std::copy(tail, tail + set.tailLength, out + ht::kHeadLength);
            }
            const int added = av_buffersrc_add_frame(inputs[c + 1], frame);
            av_frame_free(&frame);
            if (added < 0 || av_buffersrc_add_frame(inputs[c + 1], nullptr) < 0) return false;
        }
        return true;
    }

    // One chunk in, whatever output is ready taken out; false on an error.
    bool Run(const std::vector<std::vector<float>>& noise, int64_t pts) {
        const AVChannelLayout layout = AV_CHANNEL_LAYOUT_7POINT1;
        AVFrame* frame = PlanarFrame(layout, kChunk, pts);
        if (frame == nullptr) return false;
        for (int c = 0; c < kChannels; ++c)
            std::copy(noise[c].begin(), noise[c].end(), reinterpret_cast<float*>(frame->extended_data[c]));
        const int added = av_buffersrc_add_frame(inputs[0], frame);
        av_frame_free(&frame);
        if (added < 0) return false;
        AVFrame* out = av_frame_alloc();
        int got = 0;
        while ((got = av_buffersink_get_frame(sink, out)) >= 0) {
            benchmark::DoNotOptimize(out->extended_data[0]);
            av_frame_unref(out);
        }
        av_frame_free(&out);
        return got == AVERROR(EAGAIN);
    }

    AVFilterGraph* graph = nullptr;
    AVFilterContext* inputs[1 + kChannels] = {};
    AVFilterContext* headphone = nullptr;
    AVFilterContext* sink = nullptr;
    bool ok = false;
};

void BM_FfmpegHeadphone_8to2(benchmark::State& state) {
    Graph graph(static_cast<int>(state.range(0)));
    if (!graph.ok || !graph.LoadResponses()) {
        state.SkipWithError("libavfilter's headphone filter could not be set up");
        return;
    }
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.3f, 0.3f);
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(kChunk));
    for (auto& channel : noise)
        for (float& x : channel) x = sample(random);
    int64_t pts = 0;
    // The filter's first blocks, before timing.
    for (int i = 0; i < 8; ++i, pts += kChunk) graph.Run(noise, pts);
    for (auto _ : state) {
        if (!graph.Run(noise, pts)) state.SkipWithError("the headphone filter failed");
        pts += kChunk;
    }
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(kChunk) / kRate * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegHeadphone_8to2)->ArgName("size")->Arg(1024);

#else

void BM_FfmpegHeadphone_8to2(benchmark::State& state) {
    state.SkipWithError("built without libavfilter (apt-get install libavfilter-dev, then configure again)");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_FfmpegHeadphone_8to2)->ArgName("size")->Arg(1024);

#endif

}  // namespace
