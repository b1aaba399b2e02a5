#pragma once
// The two virtual times an io case can run in: deterministic (exact
// results), or race-hunting with a seed the test file chooses and names in
// the case's name, so a failure can be replayed.
namespace io::io_test {

enum class Time { Deterministic, RaceHunting };

}  // namespace io::io_test
