#pragma once
// How the emulated kernel stops on a rule the driver broke (the checks a
// checked Windows build or Driver Verifier would turn into a bug check):
// it names the rule on stderr and aborts, so a test sees it as a death.
namespace kernel {

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kernel
