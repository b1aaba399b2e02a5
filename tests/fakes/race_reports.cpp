#include "tests/fakes/race_reports.h"

#include <atomic>

#include "tests/fakes/thread_sanitizer.h"

namespace {
std::atomic<int> gRaceReports{0};
}  // namespace

#ifdef ORV_THREAD_SANITIZER
// The sanitizer calls this hook once for each report it prints.
extern "C" void __tsan_on_report(const void*) { ++gRaceReports; }
#endif

namespace fakes {

int RaceReportsSoFar() { return gRaceReports; }

}  // namespace fakes
