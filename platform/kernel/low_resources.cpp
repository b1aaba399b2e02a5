/*
 * Picks by seeded random draws which allocations of started drivers fail, and keeps a line of text
 * for each failure recorded. The same seed gives the same failures as long as the draws come in
 * the same order. One lock guards the draws, the driver list and the failure lines.
 */
#include "platform/kernel/low_resources.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/format.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"

namespace kernel {

LowResources::LowResources() {
    const char* chosen = std::getenv("ORV_LOW_RESOURCES");
    if (chosen == nullptr || *chosen == '\0') return;
    char* end = nullptr;
    const uint64_t seed = std::strtoull(chosen, &end, 10);
    unsigned perMille = kDefaultPerMille;
    // "7:50" means seed 7 and 50 failures in a thousand; a plain "7" keeps the default rate.
    if (end != nullptr && *end == ':') perMille = static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10));
    Enable(seed, perMille);
}

void LowResources::Enable(uint64_t seed, unsigned failPerMille) {
    if (failPerMille > 1000) Fail("low resources failing %u allocations in a thousand", failPerMille);
    std::lock_guard guard(lock_);
    seed_ = seed;
    perMille_ = failPerMille;
    draws_.seed(seed);
    attempts_ = 0;
    enabled_.store(true);
}

void LowResources::DriverStarted(const void* driver) {
    std::lock_guard guard(lock_);
    if (std::find(started_.begin(), started_.end(), driver) == started_.end()) started_.push_back(driver);
}

void LowResources::DriverUnloaded(const void* driver) {
    std::lock_guard guard(lock_);
    std::erase(started_, driver);
}

bool LowResources::DrawFailure(const void* owner) {
    std::lock_guard guard(lock_);
    // An owner that has not started returns before the draw, so its allocations neither count as
    // attempts nor shift the random sequence.
    if (std::find(started_.begin(), started_.end(), owner) == started_.end()) return false;
    ++attempts_;
    // The draw is 0 to 999, so a rate of 50 fails on 0 to 49, 0 never fails and 1000 always does.
    return std::uniform_int_distribution<unsigned>(0, 999)(draws_) < perMille_;
}

void LowResources::Record(const std::string& what) {
    std::string line;
    {
        std::lock_guard guard(lock_);
        line = base::FormatString("low resources (seed %llu): allocation %llu fails: %s",
                                  static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(attempts_),
                                  what.c_str());
        failures_.push_back(line);
    }
    // Printed after the lock is released, so the output code does not run under it.
    CurrentMachine().Get<DebugOutput>().Print(DebugOutput::kDbgPrintComponent, DPFLTR_WARNING_LEVEL, line + "\n");
}

std::vector<std::string> LowResources::Failures() const {
    std::lock_guard guard(lock_);
    return failures_;
}

}  // namespace kernel
