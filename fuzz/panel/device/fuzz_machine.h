#pragma once
// One machine for a fuzz target's whole run, its files in a scratch folder
// of the process's own (in memory: most targets rewrite a file per input),
// and an application that answers the device layer.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch_folder.h"
#include "panel/framework/app_services.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"

namespace fuzz {

inline constexpr const char16_t* kProgramFolder = u"C:\\Program Files\\Orvanta RGB 7.1\\";
inline constexpr const char16_t* kAppDataFolder = u"C:\\ProgramData\\Orvanta RGB 7.1\\";

class FuzzApp : public IAppServices {
public:
    virtual ~FuzzApp() = default;
    std::u16string ProgramFolder() const override { return kProgramFolder; }
    std::u16string AppDataFolder() const override { return kAppDataFolder; }
    BOOL IsVistaOrLater() const override { return TRUE; }
    BOOL Is64BitSystem() const override { return TRUE; }
    std::u16string LastAPOName() const override { return u""; }
    void SetAudioDevice(const std::u16string&) override {}
    int ListenToDevice(ListenInput) const override { return 1; }
    IDriverInstance* DriverInstance() override { return driver; }
    IDriverInstance* driver = nullptr;
};

struct FuzzMachine {
    FuzzMachine() {
        root = ScratchFolder("orv_fuzz");
        std::filesystem::create_directories(root / "C/ProgramData/Orvanta RGB 7.1");
        std::filesystem::create_directories(root / "C/Program Files/Orvanta RGB 7.1");
        machine.Get<kernel::FileSystem>().SetRoot(root);
        // The application is the machine's program's: set where the panel
        // code looks it up, in the machine's process, not outside any machine.
        kernel::MachineScope scope(machine);
        SetAppServices(&app);
    }
    void Write(const std::string& relative, const uint8_t* data, size_t size) const {
        std::ofstream(root / "C" / relative, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
    }

    kernel::Machine machine;
    std::filesystem::path root;
    FuzzApp app;
};

}  // namespace fuzz
