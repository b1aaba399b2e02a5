// The machine targets' run settings (machine_run_settings.h), linked into
// each target that has no start of its own.
#include "fuzz/machine_run_settings.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::AddMachineRunSettings(argc, argv);
    return 0;
}
