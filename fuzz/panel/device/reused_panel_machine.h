#pragma once
// A fuzz machine reused across inputs whose headset model is the input (or
// the one installed, for a target fuzzing something else): the panel has
// run on it once, as on a first start (the device profile written,
// the stand-in libraries loaded and unloaded, so their start and end and the
// loader's unload stay covered); from then on the libraries stay loaded and
// each input resets them over its model, and after each input the panel's
// data folder goes back to where that first run left it and no library may
// still run its thread. Every input thus starts where every other one does.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "fuzz/panel/device/folder_baseline.h"
#include "fuzz/panel/device/fuzz_machine.h"
#include "fuzz/panel/device/held_stand_ins.h"
#include "panel/device/driver_instance.h"
#include "panel/markup/profile_control.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/system_thread.h"

namespace fuzz {

class ReusedPanelMachine {
public:
    // With `host` entered and the libraries installed in its program folder.
    explicit ReusedPanelMachine(FuzzMachine& host) : host_(host) {
        CDriverInstance* driver = CDriverInstance::GetDriverInstance();
        if (driver == nullptr) std::abort();
        driver->Release();
        CProfileControl::GetInstance()->Release();
        standIns_.emplace(kProgramFolder);
        appData_.emplace(host_.root / "C/ProgramData");
        host_.machine.Get<kernel::DebugOutput>().Clear();
    }
    ReusedPanelMachine(const ReusedPanelMachine&) = delete;
    ReusedPanelMachine& operator=(const ReusedPanelMachine&) = delete;

    // The input's model beside both libraries, which answer from it now.
    void BeginInput(const uint8_t* data, size_t size) {
        for (const char* model : kModels) host_.Write(model, data, size);
        inputModel_ = true;
        standIns_->Reset();
    }
    // For a target whose input is not the model: both libraries answer
    // from the one installed, which stays, as freshly loaded (the load, or
    // the end of the input before, reset them over it).
    void BeginInput() { inputModel_ = false; }
    // With the program's driver instance released.
    void EndInput() const {
        if (!standIns_->Stopped()) std::abort();
        std::error_code failed;
        if (inputModel_)
            for (const char* model : kModels) std::filesystem::remove(host_.root / "C" / model, failed);
        standIns_->Empty();
        appData_->Restore();
        host_.machine.Get<kernel::DebugOutput>().Clear();
        // The machine would hold the libraries' ended threads until the next
        // input starts one: every input would end with a block more than it
        // began with, and libFuzzer would run it again with a leak scan of
        // the whole heap.
        host_.machine.Get<kernel::SystemThreads>().DropEnded();
    }

private:
    static constexpr const char* kModels[] = {"Program Files/Orvanta RGB 7.1/Driver/x64/vista/Headset.model",
                                              "Program Files/Orvanta RGB 7.1/Driver/KVHID/Headset.model"};

    FuzzMachine& host_;
    std::optional<HeldStandIns> standIns_;
    std::optional<FolderBaseline> appData_;
    bool inputModel_ = false;
};

}  // namespace fuzz
