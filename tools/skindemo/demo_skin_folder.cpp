/*
 * Copies the regular files at the top level of a host folder into the machine's drive C and
 * returns the machine's path for them. A failure returns empty but leaves earlier copies in place.
 */
#include "tools/skindemo/demo_skin_folder.h"

namespace skindemo {

std::u16string InstallDemoSkin(const std::filesystem::path& machineRoot, const std::filesystem::path& source) {
    const std::filesystem::path target = machineRoot / "C" / "skin";
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error) return {};
    for (const auto& entry : std::filesystem::directory_iterator(source, error)) {
        if (!entry.is_regular_file()) continue;
        std::filesystem::copy_file(entry.path(), target / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return {};
    }
    // An unreadable source yields an end iterator, so the loop never runs and this check catches
    // it.
    if (error) return {};
    return u"C:\\skin";
}

}  // namespace skindemo
