#pragma once
// A machine whose drive C is a fresh folder, for tests that read and write
// documents through the Win32 file calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"

namespace markup_test {

class MachineWithDriveC : public testing::Test {
protected:
    MachineWithDriveC() : scope_(machine_) {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        base_ = std::filesystem::path(testing::TempDir()) /
                (std::string("markup_") + test->test_suite_name() + "_" + test->name());
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_ / "C" / "docs");
        machine_.Get<kernel::FileSystem>().SetRoot(base_);
    }
    ~MachineWithDriveC() override { std::filesystem::remove_all(base_); }

    // "C:\docs\<name>" on the host.
    std::filesystem::path Host(const std::string& name) const { return base_ / "C" / "docs" / name; }
    void WriteDoc(const std::string& name, const std::string& bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    std::string ReadDoc(const std::string& name) const {
        std::ifstream file(Host(name), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    size_t FilesInDocs() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(base_ / "C" / "docs")) ++count;
        return count;
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_;
    std::filesystem::path base_;
};

}  // namespace markup_test
