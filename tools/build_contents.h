#pragma once
// What this build holds: one row per library folder of the tree, filled in
// by CMake when the build is configured.
#include <cstddef>

struct BuildContentsRow {
    const char* folder;
    const char* target;
    std::size_t sourceCount;  // 0: the folder has no code yet
};

extern const BuildContentsRow kBuildContents[];
extern const std::size_t kBuildContentsCount;
