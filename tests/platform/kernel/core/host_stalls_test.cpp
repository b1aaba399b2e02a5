// What the watch takes off a thread's clock of the steal its host processor
// reports: the steal its clock was charged, whether the guest charges steal
// to the running thread or takes it off itself, and nothing it cannot place.
#include "platform/kernel/host_stalls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace kernel {
namespace {

constexpr int64_t kMs = 1'000'000;

struct StealCase {
    const char* name;
    HostReading to;  // from a reading at 0 of everything on processor 1
    int64_t charged;
};

const StealCase kStealCases[] = {
    {"held its processor, charged the steal: all of it",
     {.hostAt = 100 * kMs, .ran = 100 * kMs, .cpu = 1, .steal = 80 * kMs},
     80 * kMs},
    {"held its processor, the guest took the steal off its clock: none",
     {.hostAt = 100 * kMs, .ran = 20 * kMs, .cpu = 1, .steal = 80 * kMs},
     0},
    {"held its processor half the time: half the steal",
     {.hostAt = 100 * kMs, .ran = 50 * kMs, .waited = 50 * kMs, .cpu = 1, .steal = 40 * kMs},
     20 * kMs},
    {"moved to another processor: none", {.hostAt = 100 * kMs, .ran = 100 * kMs, .cpu = 2, .steal = 80 * kMs}, 0},
    {"no steal reported: none", {.hostAt = 100 * kMs, .ran = 100 * kMs, .cpu = 1, .steal = 0}, 0},
    {"steal past what its clock grew: what it grew at most",
     {.hostAt = 100 * kMs, .ran = 100 * kMs, .cpu = 1, .steal = 300 * kMs},
     100 * kMs},
};

TEST(HostStalls, ChargedStealIsWhatTheThreadsClockWasCharged) {
    const HostReading from{.hostAt = 0, .ran = 0, .waited = 0, .cpu = 1, .steal = 0};
    for (const StealCase& row : kStealCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChargedSteal(from, row.to), row.charged);
    }
}

TEST(HostStalls, ReadsTheCallingThreadsReportFromTheHost) {
    HostStallReport report;
    report.Refresh();
    HostReading reading;
    ASSERT_TRUE(report.Read(gettid(), 0, &reading));
    EXPECT_GT(reading.ran, 0);
    EXPECT_GE(reading.waited, 0);
    EXPECT_GE(reading.cpu, 0);
    EXPECT_LT(reading.cpu, sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_FALSE(report.Read(0, 0, &reading));
}

}  // namespace
}  // namespace kernel
