/*
 * Keeps per-process state (image path, command line, environment, typed values) and answers
 * Win32-style calls from it. Those calls reach their state through CurrentProcess, which picks the
 * process entered on this thread by a ProcessScope, or else the machine's default process. The
 * strings and the environment are guarded by the process's own lock, while the entered pointer is
 * thread-local and needs none.
 */
#include "platform/ui/process.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/base/wide_string.h"
#include "platform/ui/file_api.h"
#include "platform/ui/sync_errors.h"
#include "platform/ui/window_system.h"

namespace {

thread_local ui::Process* tEntered = nullptr;

// Process ids are multiples of 4; the default process is 4.
struct ProcessIds {
    std::atomic<DWORD> next{4};
};

struct DefaultProcessHolder {
    explicit DefaultProcessHolder(kernel::Machine& machine) : process(machine) {}
    ui::Process process;
};

// Folds a-z alone, so "Path" and "PATH" give one key, while names differing in the case of an
// accented letter stay distinct.
std::u16string UpperCased(const std::u16string& name) {
    std::u16string upper = name;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

}  // namespace

namespace ui {

// fetch_add returns the value before the addition, so successive processes of one machine get 4,
// 8, 12.
Process::Process(kernel::Machine& machine) : machine_(machine), id_(machine.Get<ProcessIds>().next.fetch_add(4)) {}

Process::~Process() = default;

void Process::SetImagePath(std::u16string path) {
    std::lock_guard guard(lock_);
    imagePath_ = std::move(path);
}

std::u16string Process::ImagePath() const {
    std::lock_guard guard(lock_);
    return imagePath_;
}

void Process::SetCommandLine(std::u16string commandLine) {
    std::lock_guard guard(lock_);
    commandLine_ = std::move(commandLine);
}

// The pointer leads into the stored string and outlives the lock, so a later SetCommandLine can
// leave it dangling.
LPWSTR Process::CommandLine() {
    std::lock_guard guard(lock_);
    return commandLine_.data();
}

void Process::SetEnvironmentVariable(const std::u16string& name, const std::u16string& value) {
    std::lock_guard guard(lock_);
    // An empty value removes the variable, so a later lookup reports it as missing rather than
    // empty.
    if (value.empty()) environment_.erase(UpperCased(name));
    else environment_[UpperCased(name)] = {name, value};
}

bool Process::FindEnvironmentVariable(const std::u16string& name, std::u16string& value) const {
    std::lock_guard guard(lock_);
    const auto found = environment_.find(UpperCased(name));
    if (found == environment_.end()) return false;
    value = found->second.second;
    return true;
}

bool Process::StartProgram() {
    std::unordered_map<std::type_index, std::shared_ptr<void>> left;
    {
        std::lock_guard guard(lock_);
        // With an application still set, nothing is changed and the start is refused.
        if (application_.load() != nullptr) return false;
        left.swap(values_);
    }
    // Destroyed outside the lock: a value's destructor may ask for another.
    left.clear();
    WindowSystem& system = machine_.Get<WindowSystem>();
    // lock_ is already released here, so the two locks are never held together in this method.
    std::lock_guard guard(system.lock());
    ++system.input.programStarts;
    return true;
}

Process& DefaultProcess(kernel::Machine& machine) { return machine.Get<DefaultProcessHolder>().process; }

Process& CurrentProcess() {
    kernel::Machine& machine = kernel::CurrentMachine();
    // A process entered for another machine is passed over, so callers don't get state belonging
    // to the wrong machine.
    if (tEntered != nullptr && &tEntered->machine() == &machine) return *tEntered;
    return DefaultProcess(machine);
}

Process* EnteredProcess() { return tEntered; }

// Scopes nest by remembering the previous process, so they must end in reverse order on the thread
// that began them.
ProcessScope::ProcessScope(Process& process) : previous_(tEntered) { tEntered = &process; }
ProcessScope::~ProcessScope() { tEntered = previous_; }

}  // namespace ui

DWORD GetCurrentProcessId() { return ui::CurrentProcess().Id(); }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    assert(module == nullptr && "only the executable's path is served");
    if (module != nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Works on a copy, so the length checked and the characters copied agree even if another
    // thread sets a new path.
    const std::u16string path = ui::CurrentProcess().ImagePath();
    // Equality also truncates, as the terminator needs a place: a 10-character path with size 10
    // yields 9 characters and returns 10.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), (size - 1) * sizeof(WCHAR));
        fileName[size - 1] = u'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view text(source);
    const ui::Process& process = ui::CurrentProcess();
    std::u16string expanded;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(u'%', at);
        if (open == std::u16string_view::npos) break;
        const size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) break;
        expanded.append(text.substr(at, open - at));
        std::u16string value;
        // With only B set, "%A%B%" first keeps "%A", then resumes at the second "%" and replaces
        // "%B%". The length test sends "%%" to the other branch, so it comes out unchanged.
        if (close > open + 1 && process.FindEnvironmentVariable(std::u16string(text.substr(open + 1, close - open - 1)), value)) {
            expanded += value;
            at = close + 1;
        } else {
            // Not a variable: the first "%" stays, and the second may open one.
            expanded.append(text.substr(open, close - open));
            at = close;
        }
    }
    expanded.append(text.substr(at));
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    // A buffer that is too small is left untouched; the caller learns this from a result above
    // size, which counts the terminator.
    if (destination != nullptr && needed <= size) std::memcpy(destination, expanded.c_str(), needed * sizeof(WCHAR));
    return needed;
}
