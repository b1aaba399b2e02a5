#pragma once
// Run settings of the targets that build a machine (or a desktop) for each
// input: libFuzzer lets a target add flags before it reads its command line.
// They go first, so a flag given there still wins.
//
// -entropic=0: the entropic schedule keeps every feature seen fewer than 255
// times on a list of rare ones and searches that list for each feature an
// input touches. A machine touches tens of thousands, and every one of them
// stays rare for the first few hundred inputs, so the search cost several
// times the input itself (2 inputs a second beside 27 without it, with more
// features reached in the same time).
//
// -print_funcs=0: the NEW_FUNC lines name each function an input reaches
// first through the symbolizer, which reads the binary's debug information
// in a process of its own on the fuzzer's core. An input of a machine
// reaches functions of its own for minutes, and the lines cost up to a
// quarter of the HVA1 answers target's inputs in its first minute; the
// coverage it reports is the same without them.
#include <vector>

namespace fuzz {

// From a target's LLVMFuzzerInitialize.
inline void AddMachineRunSettings(int* argc, char*** argv) {
    static char entropic[] = "-entropic=0";
    static char quietFunctions[] = "-print_funcs=0";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), {entropic, quietFunctions});
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}

}  // namespace fuzz
