#pragma once
// A machine on virtual time whose files live in a fresh folder of the test's
// own, removed at the end; program paths "C:\..." map into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"

namespace ui::testing {

class MachineRoot {
public:
    MachineRoot() : scope_(machine_) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("orv_root_" + std::to_string(::getpid()) + "_" + test->test_suite_name() + "_" + test->name() + "_" +
                 std::to_string(Counter()++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "C");
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
    }
    ~MachineRoot() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    // The host path of "C:\<relative>" (relative with '/').
    std::filesystem::path HostPath(const std::string& relative) const { return root_ / "C" / relative; }
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(HostPath(relative).parent_path());
        std::ofstream(HostPath(relative), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream file(HostPath(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    void CopyIn(const std::filesystem::path& hostFile, const std::string& relative) const {
        std::filesystem::create_directories(HostPath(relative).parent_path());
        std::filesystem::copy_file(hostFile, HostPath(relative), std::filesystem::copy_options::overwrite_existing);
    }
    kernel::Machine& Machine() { return machine_; }

private:
    static std::atomic<int>& Counter() {
        static std::atomic<int> counter{0};
        return counter;
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_;
    std::filesystem::path root_;
};

}  // namespace ui::testing
