/*
 * Sets up a machine's drive C, which here is the host folder "C" under its file system root.
 * InstallPanel copies the skin parts and the libraries, then calls InstallHeadsetModel and last
 * writes the registry value. InstallHeadsetModel can also be called alone to replace just the
 * model. Both stop at the first failure they report, and what was copied before it stays.
 * SetBrokenKeptValuesAside goes through the same library folders, but carries on past a failed
 * copy.
 */
#include "tools/panel_machine/panel_machine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "panel/markup/kvl_embed.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/registry_text.h"
#include "platform/outside/common/kept_values.h"

namespace panel_machine {
namespace {

// The kernel's own spelling of a key under HKEY_LOCAL_MACHINE.
constexpr const char16_t* kShellFolders =
    u"\\Registry\\Machine\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct LibraryRow {
    const char* built;   // the stand-in as the build made it
    const char* folder;  // where the panel loads it from, below the program folder
    // The file name it gets in that folder, whatever the build called its file.
    const char* name;
};
// Each row's folder receives the library and a Headset.model, and is searched for a kept-values
// file, so a new row here reaches all three functions below.
constexpr LibraryRow kLibraries[] = {
    {ORV_CONFORA_DLL, "Driver/x64/vista/", "Confora.dll"},
    {ORV_KVHID_DLL, "Driver/KVHID/", "KVHID_X64.dll"},
};

// What the build's skin tree holds, copied under the program folder: the
// folders whole, the factory settings and the module list as files.
constexpr const char* kSkinParts[] = {"Skin", "lang", "sound", "profile", "FactoryDefault.xml", "Information.info"};

// The skin folder below the program folder, as the skin tree holds it.
constexpr const char* kSkinHostBelowProgram = "Skin/Lumivane";

// Returns false so that a caller can set the reason and leave in one statement.
bool Fail(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}

}  // namespace

std::string DefaultSkinTree() { return ORV_PANEL_SKIN_DIR; }

// A file that cannot be opened gives an empty string, which InstallHeadsetModel takes as its sign
// to fail.
std::string DefaultModel() {
    std::ifstream file(ORV_DEFAULT_HEADSET_MODEL, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsSkinPage(std::string_view name) {
    const std::u16string wide = base::Utf8ToUtf16(name);
    // Without the check for an empty name, "" would ask for "apo.kvl".
    if (name.empty() || !IsPlainDocumentName(wide)) return false;
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // Both sides are lowered, so "Mixer" becomes "apomixer.kvl" and matches a file named
    // "apoMixer.kvl".
    const std::string wanted = lower("apo" + std::string(name) + ".kvl");
    std::error_code failed;
    // A folder that cannot be opened gives an empty range through the error code, and the answer
    // is then false.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DefaultSkinTree()) / kSkinHostBelowProgram, failed))
        if (lower(entry.path().filename().string()) == wanted) return true;
    return false;
}

std::vector<std::string> SetBrokenKeptValuesAside(kernel::Machine& machine) {
    // kProgramHost has to stay relative: an absolute path on the right of "/" would replace the
    // root.
    const std::filesystem::path program = machine.Get<kernel::FileSystem>().Root() / "C" / kProgramHost;
    std::vector<std::string> lines;
    for (const LibraryRow& row : kLibraries) {
        const std::filesystem::path folder = program / row.folder;
        const std::string fault = outside::KeptValuesFault(folder.string());
        if (fault.empty()) continue;
        const std::filesystem::path kept = folder / outside::kKeptValuesFileName;
        std::filesystem::path aside = kept;
        // Appends to the file name itself, where "/=" would name a child of the file.
        aside += ".broken";
        std::error_code failed;
        std::filesystem::copy_file(kept, aside, std::filesystem::copy_options::overwrite_existing, failed);
        // A failed copy is told in the line too, and the original stays where it was.
        lines.push_back(kept.string() + ": " + fault +
                        (failed ? "; cannot copy it aside (" + failed.message() + ")" : "; copied to " + aside.filename().string()));
    }
    return lines;
}

bool InstallHeadsetModel(kernel::Machine& machine, const std::string& model, std::string& error) {
    const std::filesystem::path program = machine.Get<kernel::FileSystem>().Root() / "C" / kProgramHost;
    const std::string headset = model.empty() ? DefaultModel() : model;
    if (headset.empty()) return Fail(error, std::string("cannot read the headset model ") + ORV_DEFAULT_HEADSET_MODEL);
    for (const LibraryRow& row : kLibraries) {
        const std::filesystem::path path = program / row.folder / "Headset.model";
        std::error_code failed;
        std::filesystem::create_directories(path.parent_path(), failed);
        // Truncating leaves no tail of a longer, earlier model.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << headset;
        if (!file) return Fail(error, "cannot write " + path.string());
    }
    return true;
}

bool InstallPanel(kernel::Machine& machine, const std::string& model, std::string& error) {
    const std::filesystem::path program = machine.Get<kernel::FileSystem>().Root() / "C" / kProgramHost;
    std::error_code failed;
    // The folders come first in the list: creating them also creates the program folder, which the
    // single files need.
    for (const char* part : kSkinParts) {
        const std::filesystem::path from = std::filesystem::path(DefaultSkinTree()) / part;
        if (std::filesystem::is_regular_file(from, failed)) {
            std::filesystem::copy_file(from, program / part, std::filesystem::copy_options::overwrite_existing, failed);
        } else {
            std::filesystem::create_directories(program / part, failed);
            // Merges into a folder already there: files of the same name are overwritten, others
            // stay.
            std::filesystem::copy(from, program / part,
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                                  failed);
        }
        if (failed) return Fail(error, "cannot copy " + from.string() + ": " + failed.message());
    }
    for (const LibraryRow& row : kLibraries) {
        const std::filesystem::path folder = program / row.folder;
        std::filesystem::create_directories(folder, failed);
        std::filesystem::copy_file(row.built, folder / row.name, std::filesystem::copy_options::overwrite_existing,
                                   failed);
        if (failed) return Fail(error, std::string("cannot copy ") + row.built + ": " + failed.message());
    }
    if (!InstallHeadsetModel(machine, model, error)) return false;
    std::filesystem::create_directories(machine.Get<kernel::FileSystem>().Root() / "C" / "ProgramData", failed);
    // Takes no machine, so it writes to the current one.
    if (!kernel::WriteRegistryText(kShellFolders, u"Common AppData", u"C:\\ProgramData"))
        return Fail(error, "cannot write the shell's folder list");
    return true;
}

}  // namespace panel_machine
