// The headset host. Until the driver can play, it lists what the build holds.
#include <cstdio>

#include "build_contents.h"

int main() {
    std::printf("Orvanta headset software: driver ORVANTARGB71 and control panel \"Orvanta RGB 7.1\",\n"
                "run over stand-ins for Windows on this machine.\n\n");
    std::printf("%-26s %-30s %s\n", "folder", "library", "sources");
    // Counts the rows with at least one source file, for the summary line at the end.
    std::size_t built = 0;
    for (std::size_t i = 0; i < kBuildContentsCount; ++i) {
        const BuildContentsRow& row = kBuildContents[i];
        // A row with no sources stays in the list and in the total, but not in the built count.
        // The column widths repeat those of the heading so that the table lines up.
        if (row.sourceCount == 0) {
            std::printf("%-26s %-30s %s\n", row.folder, row.target, "not built yet");
        } else {
            std::printf("%-26s %-30s %zu\n", row.folder, row.target, row.sourceCount);
            ++built;
        }
    }
    std::printf("\n%zu of %zu library folders have code.\n", built, kBuildContentsCount);
    return 0;
}
