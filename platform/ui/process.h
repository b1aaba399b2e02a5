#pragma once
// Processes of one machine. A machine runs one program by default (its
// default process); a test that runs a second instance of a program makes
// another process and enters it on the threads that run it. What Windows
// keeps per process lives here: the id, the executable's path, the command
// line, the environment, the framework's application object, and the
// program's own process-wide values (what its globals would hold).
// Named objects, windows, registered messages and broadcasts stay
// machine-wide, as they are system-wide on Windows.
//
// A thread enters its creator's process (CreateThread); a thread that
// entered none, or entered one of another machine, is in its machine's
// default process.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

class CWinApp;

DWORD GetCurrentProcessId();
// Only the executable (module null) is served. A path that does not fit is
// cut to size - 1 units and terminated; the answer is then `size` with
// ERROR_INSUFFICIENT_BUFFER, as on Windows.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// "%NAME%" becomes the variable's value (names without case); an unknown
// name and a lone "%" stay as they are. Answers the units needed with the
// terminator; `destination` gets the text only when it fits in `size`.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

namespace ui {

class Process {
public:
    static constexpr const char16_t* kDefaultImagePath = u"C:\\Program Files\\Program\\Program.exe";

    explicit Process(kernel::Machine& machine);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    kernel::Machine& machine() const { return machine_; }
    DWORD Id() const { return id_; }

    void SetImagePath(std::u16string path);
    std::u16string ImagePath() const;
    void SetCommandLine(std::u16string commandLine);
    // Stable until the next SetCommandLine.
    LPWSTR CommandLine();
    // An empty value removes the variable.
    void SetEnvironmentVariable(const std::u16string& name, const std::u16string& value);
    bool FindEnvironmentVariable(const std::u16string& name, std::u16string& value) const;

    // The framework's application object (CWinApp registers itself).
    CWinApp* Application() const { return application_.load(); }
    void SetApplication(CWinApp* application) { application_.store(application); }

    // The process's one `Value`, default-constructed on first use and
    // destroyed with the process: a program's process-wide variable.
    template <typename Value>
    Value& Get() {
        std::lock_guard guard(lock_);
        auto& slot = values_[std::type_index(typeid(Value))];
        if (!slot) slot = std::make_shared<Value>();
        return *static_cast<Value*>(slot.get());
    }

    // A program starts in the process as in a new one: the process-wide
    // values an earlier program left behind (its globals) are gone, so it
    // finds them default-constructed, as a fresh image finds its globals.
    // The id, paths, command line and environment stay. False, changing
    // nothing, while an application object is registered: a program still
    // runs here and holds its values. A reference an earlier Get handed
    // out dies with the values: nothing may keep one across a start. The
    // window system counts the start as a person's launch: the program may
    // take the foreground, on the screen too.
    bool StartProgram();

private:
    kernel::Machine& machine_;
    const DWORD id_;
    mutable std::mutex lock_;
    std::u16string imagePath_ = kDefaultImagePath;
    std::u16string commandLine_;
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> environment_;  // upper-cased name
    std::atomic<CWinApp*> application_{nullptr};
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The calling thread's process.
Process& CurrentProcess();
// The machine's default process.
Process& DefaultProcess(kernel::Machine& machine);

// Makes `process` current on this thread for the scope's lifetime.
class ProcessScope {
public:
    explicit ProcessScope(Process& process);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    Process* previous_;
};

// The process the thread entered, or null (the default process then serves).
Process* EnteredProcess();

}  // namespace ui
