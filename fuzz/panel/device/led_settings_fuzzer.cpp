// LoadLedSettings on any setting.ini: the state it loads always keeps its
// ranges.
#include <cstdlib>

#include "fuzz/panel/device/fuzz_machine.h"
#include "panel/device/driver_instance.h"
#include "platform/kernel/debug_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine* host = new fuzz::FuzzMachine();
    kernel::MachineScope scope(host->machine);
    host->Write("ProgramData/Orvanta RGB 7.1/setting.ini", data, size);
    CDriverInstance* driver = CDriverInstance::GetDriverInstance();
    driver->LoadLedSettings(TRUE);
    LONG status = 0, mode = 0, interval = 0;
    driver->GetLedState(&status, &mode, &interval, nullptr);
    // Without the lighting library the state starts at zero and a load
    // corrects it into range.
    if ((status != 1 && status != 2) || mode < 0 || mode > 3 || interval < 10 || interval > 100) std::abort();
    driver->Release();
    // The machine keeps every line printed (a rejected document says why):
    // kept across inputs, they would grow the heap each input leaves behind.
    host->machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
