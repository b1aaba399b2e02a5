// The device-info store loading any Profile.xml: a load never writes, and
// every value read back stays within its bound.
#include <cstdlib>

#include "fuzz/panel/device/fuzz_machine.h"
#include "panel/device/device_info_setting.h"
#include "panel/markup/profile_control.h"
#include "platform/kernel/debug_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine* host = new fuzz::FuzzMachine();
    kernel::MachineScope scope(host->machine);
    host->Write("ProgramData/Orvanta RGB 7.1/Profile.xml", data, size);
    {
        CDeviceInfoSetting store(fuzz::kAppDataFolder);
        store.LoadProfileXml();
        for (LONG type : {1, 2, 4, 7, 11, 12, 104}) {
            WCHAR value[512] = {};
            store.AccessLocalProperty(type, u"__Balance", value, 3, sizeof(value), false);
            if (value[511] != 0) std::abort();
        }
    }
    CProfileControl::GetInstance()->Release();
    // The machine keeps every line printed (a rejected document says why):
    // kept across inputs, they would grow the heap each input leaves behind.
    host->machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
