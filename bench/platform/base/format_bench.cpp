// The formatter names filters, callback objects and registry values at start-up
// and writes debug lines; this measures it against the C library's snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/base/format.h"

static void BM_FormatBoundedWide(benchmark::State& state) {
    WCHAR buffer[64];
    int index = 0;
    for (auto _ : state) {
        base::FormatBounded(buffer, 64, u"%sOut%02d%s", u"SPK", index++ & 63, u"Wave");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_FormatBoundedWide);

static void BM_FormatBoundedNarrow(benchmark::State& state) {
    char buffer[64];
    int index = 0;
    for (auto _ : state) {
        base::FormatBounded(buffer, 64, "%sOut%02d%s", "SPK", index++ & 63, "Wave");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_FormatBoundedNarrow);

static void BM_SnprintfNarrow(benchmark::State& state) {
    char buffer[64];
    int index = 0;
    for (auto _ : state) {
        std::snprintf(buffer, 64, "%sOut%02d%s", "SPK", index++ & 63, "Wave");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SnprintfNarrow);
