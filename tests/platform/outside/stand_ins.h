#pragma once
// Puts the outside stand-ins into a machine's program folder, beside a model
// (the default one or a test's own), and reaches their test hooks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/outside/confora/confora_exports.h"
#include "platform/outside/kvhid/kvhid_exports.h"
#include "platform/ui/library_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace outside::testing {

inline constexpr const char* kConforaFolder = "Program Files/Orvanta RGB 7.1/Driver/x64/vista/";
inline constexpr const char* kKvhidFolder = "Program Files/Orvanta RGB 7.1/Driver/KVHID/";
inline constexpr const char16_t* kConforaPath = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\vista\\Confora.dll";
inline constexpr const char16_t* kKvhidPath = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\KVHID\\KVHID_X64.dll";

inline std::string DefaultModel() {
    std::ifstream file(ORV_DEFAULT_HEADSET_MODEL, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

enum class Lighting { Installed, Missing };

// Into the program folder `programFolder` ("Program Files/<name>/") of the
// drive whose host folder is `driveC`, where a 64-bit panel on Vista or
// later looks for them.
inline void InstallStandInsUnder(const std::filesystem::path& driveC, const std::string& programFolder,
                                 const std::string& model, Lighting lighting = Lighting::Installed) {
    const auto put = [&driveC](const std::string& relative, const std::filesystem::path* copy, const std::string& text) {
        const std::filesystem::path target = driveC / relative;
        std::filesystem::create_directories(target.parent_path());
        if (copy != nullptr)
            std::filesystem::copy_file(*copy, target, std::filesystem::copy_options::overwrite_existing);
        else std::ofstream(target, std::ios::binary) << text;
    };
    const std::filesystem::path confora = ORV_CONFORA_DLL;
    const std::filesystem::path kvhid = ORV_KVHID_DLL;
    put(programFolder + "Driver/x64/vista/Confora.dll", &confora, "");
    put(programFolder + "Driver/x64/vista/Headset.model", nullptr, model);
    if (lighting == Lighting::Missing) return;
    put(programFolder + "Driver/KVHID/KVHID_X64.dll", &kvhid, "");
    put(programFolder + "Driver/KVHID/Headset.model", nullptr, model);
}

inline void InstallStandIns(ui::testing::MachineRoot& root, const std::string& model,
                            Lighting lighting = Lighting::Installed) {
    InstallStandInsUnder(root.HostPath(""), "Program Files/Orvanta RGB 7.1/", model, lighting);
}

// A hook of a loaded stand-in, by its name; fails the test when missing.
template <typename Proc>
Proc Hook(HMODULE module, const char* name) {
    auto proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
    EXPECT_NE(proc, nullptr) << name;
    return proc;
}

// The library's call log (Confora or Kvhid by `hookName`).
inline std::string CallLog(HMODULE module, const char* hookName) {
    auto log = Hook<ULONG (*)(char*, ULONG)>(module, hookName);
    if (log == nullptr) return "";
    std::string text(log(nullptr, 0), '\0');
    log(text.data(), static_cast<ULONG>(text.size()));
    text.pop_back();
    return text;
}
inline std::string ConforaLog(HMODULE module) { return CallLog(module, "ConforaTestCallLog"); }
inline std::string KvhidLog(HMODULE module) { return CallLog(module, "KvhidTestCallLog"); }

// How many lines of the log hold `text`.
inline int CountLines(const std::string& log, const std::string& text) {
    int count = 0;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (log.substr(start, end - start).find(text) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

}  // namespace outside::testing
