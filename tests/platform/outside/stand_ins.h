#pragma once
// Puts the outside stand-ins into a machine's program folder, beside a model
// (the default one or a test's own), and reaches their test hooks.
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

inline void InstallStandIns(ui::testing::MachineRoot& root, const std::string& model,
                            Lighting lighting = Lighting::Installed) {
    root.CopyIn(ORV_CONFORA_DLL, std::string(kConforaFolder) + "Confora.dll");
    root.WriteFile(std::string(kConforaFolder) + "Headset.model", model);
    if (lighting == Lighting::Missing) return;
    root.CopyIn(ORV_KVHID_DLL, std::string(kKvhidFolder) + "KVHID_X64.dll");
    root.WriteFile(std::string(kKvhidFolder) + "Headset.model", model);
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
