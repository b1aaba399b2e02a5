#pragma once
// The shell's program execution, as a recorder that runs nothing: every call
// is kept in the machine's record, and the result is what a test scripted
// for that file (compared without case). This machine has none of the
// programs a Windows system would start (its media player, sound tools,
// browser), so any other file answers as a missing one does on Windows:
// SE_ERR_FNF, with ERROR_FILE_NOT_FOUND as the thread's last error.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

// Results of 32 and below are failures, as on Windows.
constexpr INT_PTR SE_ERR_FNF = 2;

namespace ui {
// What a test scripts for a program the machine starts: above 32.
constexpr INT_PTR kShellStarted = 42;
}  // namespace ui

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

namespace ui {

struct ShellExecution {
    HWND hwnd;
    // A null argument is recorded as absent (false), told from an empty one.
    bool hasOperation;
    std::u16string operation;
    std::u16string file;
    bool hasParameters;
    std::u16string parameters;
    bool hasDirectory;
    std::u16string directory;
    INT showCommand;
};

class ShellRecorder {
public:
    // Every later ShellExecuteW of `file` answers `result` (kShellStarted:
    // the machine starts it).
    void ScriptResult(std::u16string file, INT_PTR result);
    std::vector<ShellExecution> Executions() const;
    void Clear();

    INT_PTR Record(ShellExecution execution);

private:
    mutable std::mutex lock_;
    std::vector<ShellExecution> executions_;
    std::vector<std::pair<std::u16string, INT_PTR>> scripted_;
};

ShellRecorder& MachineShell(kernel::Machine& machine);

}  // namespace ui
