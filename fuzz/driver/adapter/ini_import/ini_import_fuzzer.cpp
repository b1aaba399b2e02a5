// The INI file is outside input: whatever bytes it holds, the import reads it
// within its buffers, writes only values within their limits and never
// leaks. Each input is the whole file. One machine with its adapter serves
// the whole run; after each input it goes back to where the start left it
// (machine_baseline.h): the values and the stored version the import wrote
// go with the registry's roll-back, so every input is imported in full, as
// on a fresh machine.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "driver/adapter/ini_file.h"
#include "fuzz/machine_baseline.h"
#include "fuzz/scratch_folder.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "tests/driver/adapter/bases/adapter_device.h"

namespace {

struct FuzzMachine {
    FuzzMachine() {
        root = fuzz::ScratchFolder("ini_import_fuzz");
        std::filesystem::create_directories(root / "Windows");
        machine.Get<kernel::FileSystem>().SetRoot(root);
        if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter))) __builtin_trap();
        baseline.emplace(machine);
    }
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    adapter_test::AdapterDevice adapter;
    std::filesystem::path root;
    std::optional<fuzz::MachineBaseline> baseline;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzMachine* fuzz = new FuzzMachine;  // one machine for the whole run
    std::ofstream(fuzz->root / "Windows" / "ORVANTARGB71.INI", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (ImportIniFile(fuzz->adapter.device) != STATUS_SUCCESS) __builtin_trap();
    if (!fuzz->baseline->Restore()) __builtin_trap();
    return 0;
}
