// A typed profile name, read as UTF-16 units after one byte that chooses the
// playback endpoint's folder, goes through the add dialog's trimming and
// name check. A name refused is refused for a reason its text shows; a
// name accepted gives paths below MAX_PATH whose files the machine makes
// inside "Profile\<type name>\" of the app-data folder and nowhere else.
// No clock is involved.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch_folder.h"
#include "panel/panels/profile_name_check.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/file_api.h"

namespace {

constexpr const char16_t* kFuzzProfileTypes[] = {u"Speaker", u"HeadPhone", u"SPDIFOut", u"SpeakerQuarter", u"Headset"};

struct ProfileNameMachine {
    ProfileNameMachine() {
        root = fuzz::ScratchFolder("orv_fuzz_profile_name");
        for (const char16_t* type : kFuzzProfileTypes)
            std::filesystem::create_directories(root / "C" / "ProgramData" / "Orvanta" / "Profile" / std::filesystem::path(type));
        machine.Get<kernel::FileSystem>().SetRoot(root);
    }
    kernel::Machine machine;
    std::filesystem::path root;
};

// The machine's only file is `file`, and it lies in `folder`; with an
// empty `file`, the machine has no file at all.
bool OnlyFileOfFolder(const std::filesystem::path& root, const std::filesystem::path& folder,
                      const std::filesystem::path& file) {
    std::error_code failure;
    bool found = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, failure)) {
        if (entry.is_directory()) continue;
        if (found || file.empty() || !std::filesystem::equivalent(entry.path(), file, failure) ||
            !std::filesystem::equivalent(entry.path().parent_path(), folder, failure))
            return false;
        found = true;
    }
    return found == !file.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ProfileNameMachine* host = new ProfileNameMachine();
    if (size == 0) return 0;
    kernel::MachineScope scope(host->machine);
    const char16_t* type = kFuzzProfileTypes[data[0] % std::size(kFuzzProfileTypes)];
    std::u16string raw;
    for (size_t i = 1; i + 1 < size; i += 2) raw.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    const std::u16string folder = u"C:\\ProgramData\\Orvanta\\Profile\\" + std::u16string(type) + u"\\";
    const std::u16string name = TrimProfileName(raw);
    const ProfileNameVerdict verdict = CheckProfileName(name, folder);
    if ((verdict == ProfileNameVerdict::Empty) != name.empty()) std::abort();
    if (!name.empty() && (name.front() == u' ' || name.back() == u' ')) std::abort();
    if (verdict != ProfileNameVerdict::Accepted) return 0;

    const std::filesystem::path hostFolder =
        host->root / "C" / "ProgramData" / "Orvanta" / "Profile" / std::filesystem::path(type);
    for (const char16_t* extension : {u".profile", u".kvl"}) {
        const std::u16string path = ProfileFilePath(folder, name, extension);
        if (path.size() >= MAX_PATH || path.compare(0, folder.size(), folder) != 0) std::abort();
        std::filesystem::path mapped;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD created = GetLastError();
        if (const DWORD refused = ui::HostPathOf(path.c_str(), mapped); refused != ERROR_SUCCESS) {
            // The host keeps names shorter than Windows does (255 bytes of
            // UTF-8 against 255 UTF-16 units): the mapping answers such a
            // name as too long, the create fails the same way (the dialog
            // reports a failed save), and nothing is made.
            if (refused != ERROR_FILENAME_EXCED_RANGE || file != INVALID_HANDLE_VALUE || created != refused ||
                !OnlyFileOfFolder(host->root, hostFolder, {}))
                std::abort();
            continue;
        }
        // The name makes a file of the type's folder, and only there.
        if (file == INVALID_HANDLE_VALUE) std::abort();
        CloseHandle(file);
        if (!OnlyFileOfFolder(host->root, hostFolder, mapped)) std::abort();
        if (!DeleteFileW(path.c_str())) std::abort();
    }
    return 0;
}
