// A reused fuzz machine's data folder goes back to its baseline after each
// input: every change an input makes must go, whatever its size and
// whenever it was made, or the next input starts where this one left off.
// A file's time of last write only moves by the file system's clock tick, so
// a rewrite within the tick of the file's last write before the baseline
// keeps that time (a row stands for it by setting the time back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/panel/device/folder_baseline.h"

namespace panel_device_test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::map<fs::path, std::string> Contents(const fs::path& folder) {
    std::map<fs::path, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        contents[fs::relative(entry.path(), folder)] = entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
    return contents;
}

struct InputRow {
    const char* name;
    // What an input does to the folder; `before` is the time of last write
    // Profile.xml had when the baseline was taken.
    void (*change)(const fs::path& folder, fs::file_time_type before);
};

const InputRow kInputs[] = {
    {"a value rewritten within the clock tick of the file's last write",
     [](const fs::path& folder, fs::file_time_type before) {
         WriteFile(folder / "Profile.xml", "<Profile Value=\"1\"/>");
         fs::last_write_time(folder / "Profile.xml", before);
     }},
    {"a value rewritten later",
     [](const fs::path& folder, fs::file_time_type) { WriteFile(folder / "Profile.xml", "<Profile Value=\"1\"/>"); }},
    {"a file grown", [](const fs::path& folder, fs::file_time_type) { WriteFile(folder / "setting.ini", "[a]\nb=1\n"); }},
    {"a file removed", [](const fs::path& folder, fs::file_time_type) { fs::remove(folder / "Sub" / "kept.txt"); }},
    {"a file added", [](const fs::path& folder, fs::file_time_type) { WriteFile(folder / "new.txt", "new"); }},
    {"a folder removed", [](const fs::path& folder, fs::file_time_type) { fs::remove_all(folder / "Sub"); }},
};

class FolderBaselineRows : public ::testing::TestWithParam<InputRow> {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("folder-baseline-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Sub");
        WriteFile(folder_ / "Profile.xml", "<Profile Value=\"0\"/>");
        WriteFile(folder_ / "setting.ini", "[a]\n");
        WriteFile(folder_ / "Sub" / "kept.txt", "kept");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_P(FolderBaselineRows, RestorePutsBackTheFolderAsTheBaselineFoundIt) {
    const fs::file_time_type before = fs::last_write_time(folder_ / "Profile.xml");
    const std::map<fs::path, std::string> baseline = Contents(folder_);
    const fuzz::FolderBaseline kept(folder_);
    for (int input = 0; input < 2; ++input) {
        SCOPED_TRACE(input);
        GetParam().change(folder_, before);
        kept.Restore();
        EXPECT_EQ(Contents(folder_), baseline);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FolderBaselineRows, ::testing::ValuesIn(kInputs), [](const auto& row) {
    std::string name = row.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace panel_device_test
