#pragma once
// Installs the panel on an emulated machine as its installer would: the
// program folder with the default skin ("Skin\Lumivane\"), the language
// files ("lang\"), the outside libraries' stand-ins beside a headset model
// ("Driver\..."), and the shell's folder list naming C:\ProgramData. The
// headset host, the panel's whole-road test and its benchmark set up their
// machines with it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/machine.h"

namespace panel_machine {

inline constexpr const char16_t* kExecutable = u"C:\\Program Files\\Orvanta RGB 7.1\\Orvanta RGB 7.1.exe";
// Where Windows keeps programs: every process finds it in %ProgramFiles%.
inline constexpr const char16_t* kProgramFiles = u"C:\\Program Files";

// The program's command line as the shell starts it: the quoted executable,
// then the switches, if any, after one space.
inline std::u16string CommandLine(std::u16string_view switches) {
    std::u16string line = u"\"";
    line.append(kExecutable).append(u"\"");
    if (!switches.empty()) line.append(u" ").append(switches);
    return line;
}
inline constexpr const char16_t* kProgramFolder = u"C:\\Program Files\\Orvanta RGB 7.1\\";
inline constexpr const char16_t* kSkinFolder = u"C:\\Program Files\\Orvanta RGB 7.1\\Skin\\Lumivane\\";
inline constexpr const char16_t* kAppDataFolder = u"C:\\ProgramData\\Orvanta RGB 7.1\\";
// The same folders relative to the machine's drive C, with '/'.
inline constexpr const char* kProgramHost = "Program Files/Orvanta RGB 7.1/";
inline constexpr const char* kSkinHost = "Program Files/Orvanta RGB 7.1/Skin/Lumivane/";
inline constexpr const char* kAppDataHost = "ProgramData/Orvanta RGB 7.1/";

// The build's default skin folder (what "Skin\" and "lang\" are copied from)
// and the default headset model's text.
std::string DefaultSkinTree();
std::string DefaultModel();

// True when the default skin holds the page of that name (its document
// "apo<name>.kvl" in the skin folder, the name's case aside), as the main
// window's content area loads it.
bool IsSkinPage(std::string_view name);

// `machine` must be the current machine with its file system's root set.
// `model`: the headset model's text; empty: the default one. False, with
// the reason in `error`, when a file could not be copied or written or the
// registry value not set.
bool InstallPanel(kernel::Machine& machine, const std::string& model, std::string& error);

// Each kept-values file beside the installed libraries that a start would
// not read whole (the libraries keep what reads and replace the file at
// their next write): copied aside as "Headset.values.broken" (over an older
// copy), so nothing of it is lost, and told as one line each: the file, why,
// and the copy. Call before the panel starts. `machine` as for InstallPanel.
std::vector<std::string> SetBrokenKeptValuesAside(kernel::Machine& machine);

// Puts another headset model (empty: the default one) beside the installed
// libraries, for the next time they load: a run that needs a device the
// default model lacks writes its own. False, with the reason in `error`,
// when it cannot be written.
bool InstallHeadsetModel(kernel::Machine& machine, const std::string& model, std::string& error);

}  // namespace panel_machine
