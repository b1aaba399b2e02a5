#pragma once
// The demo skin's images, generated at build time on the host, as the panel
// sees a skin: files of the machine, in C:\skin. A machine reads images only
// through its drive C, never from host paths.
#include <filesystem>
#include <string>

namespace skindemo {

// Copies the files of `source` (by default the build's demo skin folder)
// into <machineRoot>/C/skin and returns the machine's folder, "C:\skin".
// Empty when a file cannot be copied.
std::u16string InstallDemoSkin(const std::filesystem::path& machineRoot,
                               const std::filesystem::path& source = ORV_DEMO_SKIN_DIR);

}  // namespace skindemo
