#include "platform/base/wide_string.h"
#include "platform/ui/shell_api.h"
#include "platform/ui/sync_errors.h"

namespace ui {

void ShellRecorder::ScriptResult(std::u16string file, INT_PTR result) {
    std::lock_guard guard(lock_);
    scripted_.emplace_back(std::move(file), result);
}

std::vector<ShellExecution> ShellRecorder::Executions() const {
    std::lock_guard guard(lock_);
    return executions_;
}

void ShellRecorder::Clear() {
    std::lock_guard guard(lock_);
    executions_.clear();
    scripted_.clear();
}

INT_PTR ShellRecorder::Record(ShellExecution execution) {
    std::lock_guard guard(lock_);
    INT_PTR result = SE_ERR_FNF;
    // The latest script for the file wins.
    for (const auto& [file, scripted] : scripted_)
        if (base::EqualsNoCase(file, execution.file, base::CaseFold::Latin1)) result = scripted;
    executions_.push_back(std::move(execution));
    return result;
}

ShellRecorder& MachineShell(kernel::Machine& machine) { return machine.Get<ShellRecorder>(); }

}  // namespace ui

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand) {
    auto text = [](LPCWSTR value) { return value == nullptr ? std::u16string() : std::u16string(value); };
    const INT_PTR result = ui::MachineShell(kernel::CurrentMachine())
                               .Record({hwnd, operation != nullptr, text(operation), text(file), parameters != nullptr,
                                        text(parameters), directory != nullptr, text(directory), showCommand});
    if (result == SE_ERR_FNF) SetLastError(ERROR_FILE_NOT_FOUND);
    return reinterpret_cast<HINSTANCE>(result);
}
