/*
 * Works out how much host-stolen time a thread's processor clock was charged. Refresh fills a
 * per-processor steal table from /proc/stat, and Read joins a thread's own counters with the table
 * entry of the processor it last ran on, so Refresh has to come first: Read fails for a processor
 * the table lacks. ChargedSteal compares two such readings, and HostReportedStall adds an amount
 * to the thread's running total.
 */
#include "platform/kernel/host_stalls.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kernel {
namespace {

// The fields of a processor's line of /proc/stat before its steal: user,
// nice, system, idle, iowait, irq, softirq.
constexpr int kFieldsBeforeSteal = 7;
// A thread's stat holds its processor as its 39th field, the 37th after
// the parenthesised name (which may hold spaces and parentheses itself).
constexpr int kProcessorAfterName = 37;

int64_t TicksToNanoseconds(long long ticks) {
    // The tick rate is asked for once and kept. Dividing before multiplying keeps the numbers
    // small: at 100 ticks a second each tick is 10,000,000 ns, so 3 ticks give 30,000,000.
    static const long perSecond = sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? static_cast<int64_t>(ticks) * (1'000'000'000 / perSecond) : 0;
}

// The whole of a small /proc file, or empty.
std::string ReadSmallFile(const char* path) {
    std::string text;
    if (FILE* file = std::fopen(path, "re")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
        std::fclose(file);
    }
    return text;
}

// "cpuN f1 f2 ... f7 steal ..." into `steal` at N; false for any other line.
bool ParseProcessorLine(const char* line, std::vector<int64_t>& steal) {
    // The digit test also turns away the "cpu" total line, where strtol would skip the spaces and
    // take the first count for a processor number.
    if (std::strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') return false;
    char* end = nullptr;
    const long processor = std::strtol(line + 3, &end, 10);
    if (processor < 0 || processor > 4096) return false;
    long long value = 0;
    // The bound is inclusive, so eight numbers are read and the last one, the steal, stays in
    // `value`. A line that ends early leaves `end` at `from` and is refused before the table
    // changes.
    for (int field = 0; field <= kFieldsBeforeSteal; ++field) {
        const char* from = end;
        value = std::strtoll(from, &end, 10);
        if (end == from) return false;
    }
    if (steal.size() <= static_cast<size_t>(processor)) steal.resize(static_cast<size_t>(processor) + 1, 0);
    steal[static_cast<size_t>(processor)] = TicksToNanoseconds(value);
    return true;
}

}  // namespace

void HostReportedStall(ThreadState& thread, int64_t nanoseconds) {
    if (nanoseconds > 0) thread.stallsReported.fetch_add(nanoseconds, std::memory_order_relaxed);
}

int64_t ChargedSteal(const HostReading& from, const HostReading& to) {
    const int64_t host = to.hostAt - from.hostAt, ran = to.ran - from.ran, steal = to.steal - from.steal;
    // With host 100, waited 50, ran 50 and steal 20, the thread held the processor for 50, its
    // share of the steal is 10, nothing was left out, and 10 is charged. With waited 0, ran 80 and
    // steal 20, the clock already left out 20, so the result is 0.
    if (from.cpu < 0 || from.cpu != to.cpu || host <= 0 || ran <= 0 || steal <= 0) return 0;
    const int64_t held = std::clamp<int64_t>(host - (to.waited - from.waited), 0, host);
    // Computed in double because the product of two nanosecond counts can overflow 64 bits: ten
    // seconds times ten seconds is already 1e20.
    const auto stealWhileHeld =
        static_cast<int64_t>(static_cast<double>(steal) * static_cast<double>(held) / static_cast<double>(host));
    const int64_t leftOut = std::max<int64_t>(0, held - ran);
    return std::clamp<int64_t>(stealWhileHeld - leftOut, 0, std::min(steal, ran));
}

bool HostStallReport::Refresh() {
    const std::string text = ReadSmallFile("/proc/stat");
    for (size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the text's size, and `at` then passes the end and
        // stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        ParseProcessorLine(line.c_str(), steal_);
        at = end + 1;
    }
    reports_ = reports_ || std::any_of(steal_.begin(), steal_.end(), [](int64_t steal) { return steal > 0; });
    return reports_;
}

bool HostStallReport::Read(pid_t hostThreadId, int64_t hostNow, HostReading* reading) const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(hostThreadId));
    long long ran = 0, waited = 0;
    if (std::sscanf(ReadSmallFile(path).c_str(), "%lld %lld", &ran, &waited) != 2) return false;
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(hostThreadId));
    const std::string stat = ReadSmallFile(path);
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return false;
    const char* field = stat.c_str() + nameEnd + 1;
    long long cpu = -1;
    // Each turn passes over one field, and the 37th is parsed when `skipped` is 36.
    for (int skipped = 0; skipped < kProcessorAfterName; ++skipped) {
        while (*field == ' ') ++field;
        if (*field == '\0') return false;
        if (skipped == kProcessorAfterName - 1) cpu = std::strtoll(field, nullptr, 10);
        while (*field != ' ' && *field != '\0') ++field;
    }
    if (cpu < 0 || static_cast<size_t>(cpu) >= steal_.size()) return false;
    *reading = HostReading{.hostAt = hostNow,
                           .ran = ran,
                           .waited = waited,
                           .cpu = static_cast<int>(cpu),
                           .steal = steal_[static_cast<size_t>(cpu)]};
    return true;
}

}  // namespace kernel
