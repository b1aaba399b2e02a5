#pragma once
// How many reports ThreadSanitizer has printed in this process so far (0
// without it): a test that provokes a race on purpose reads it before and
// after. Linking this in hooks the sanitizer's report call.
namespace fakes {

int RaceReportsSoFar();

}  // namespace fakes
