// LoadLibraryW over dlopen. A shared object is mapped once per process by
// the host's loader, so each load works on a private copy of the file: every
// machine then has its own globals and threads in the library.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/machine.h"
#include "platform/ui/file_api.h"
#include "platform/ui/library_api.h"
#include "platform/ui/library_imports.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/version_api.h"
#include "platform/ui/wingdi.h"

namespace {

// Narrows CreateThread to the two arguments the import table offers: default security, default
// stack size, started at once, with the thread id dropped.
HANDLE ImportCreateThread(DWORD (*start)(LPVOID), LPVOID parameter) {
    return CreateThread(nullptr, 0, start, parameter, 0, nullptr);
}
HANDLE ImportCreateEvent(BOOL manualReset, BOOL initialState) {
    return CreateEventW(nullptr, manualReset, initialState, nullptr);
}
// Writes through all three pointers without checking them, so the library must pass valid ones.
// The version is read from the current machine on each call, not fixed when the table is bound.
void ImportGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
    const ui::SystemVersion& version = ui::MachineSystemVersion(kernel::CurrentMachine());
    *major = version.ntMajor;
    *minor = version.ntMinor;
    *build = version.ntBuild;
}

// One loaded library. Its address is the HMODULE callers hold, and imports.hostFolder points into
// hostFolder's text, so a Module must not move once loaded; the map therefore owns it through a
// unique_ptr.
struct Module {
    void* handle = nullptr;
    std::filesystem::path hostPath;  // the file as found in the machine root
    std::filesystem::path copy;      // what was mapped
    std::u16string fileName;         // without folders
    // Folder of the original file, not of the temporary copy, so a library looking for its
    // neighbours finds them.
    std::string hostFolder;
    OrvLibraryImports imports{};
    // Loads not yet matched by a FreeLibrary; at zero the library is unloaded.
    int references = 0;
};

// A copy beside nothing else, so the host loader maps it anew, in a folder
// made for it alone: a name reckoned from the process id and a count would
// meet the folder an earlier process of the same id left (one that crashed,
// was killed, or a death test's child), and the load would fail with it.
bool CopyForLoad(const std::filesystem::path& source, std::filesystem::path& copy) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return false;
    // mkdtemp writes the six X's over in place, so the template has to be a modifiable string.
    // Process 4321 loading d3d9.dll might get orv-library-4321-aB3xYz/d3d9.dll. `copy` is set
    // before the file is copied, so it is meaningful only when the function returns true.
    std::string folder = (temp / ("orv-library-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(folder.data()) == nullptr) return false;
    copy = std::filesystem::path(folder) / source.filename();
    if (std::filesystem::copy_file(source, copy, error)) return true;
    std::filesystem::remove_all(folder, error);
    return false;
}

// Deletes the whole folder around the copy, so it must only be given a path made by CopyForLoad.
// Errors are dropped.
void RemoveCopy(const std::filesystem::path& copy) {
    std::error_code error;
    std::filesystem::remove_all(copy.parent_path(), error);
}

// The order matters: the detach call needs the code still mapped, and the file goes last. The
// Module must outlive this call, because the library may use its import table until DllMain
// returns. DllMain is optional.
void Unload(Module& module) {
    if (auto main = reinterpret_cast<OrvDllMainProc>(dlsym(module.handle, "DllMain")))
        main(&module, DLL_PROCESS_DETACH, nullptr);
    dlclose(module.handle);
    RemoveCopy(module.copy);
}

class LibraryLoader {
public:
    // Unloads whatever is still held when the loader goes away, whatever the reference counts say.
    ~LibraryLoader() {
        for (auto& [path, module] : modules_) Unload(*module);
    }

    HMODULE Load(const std::filesystem::path& hostPath) {
        std::unique_lock guard(lock_);
        // A repeated load only adds a reference: no new copy, no second binding and no second
        // attach call. The lock stays held from this search until the new entry is in the map, so
        // two threads loading one path cannot both map it.
        if (auto found = modules_.find(hostPath); found != modules_.end()) {
            ++found->second->references;
            return Handle(*found->second);
        }
        auto module = std::make_unique<Module>();
        module->hostPath = hostPath;
        module->fileName = base::Utf8ToUtf16(hostPath.filename().string());
        module->hostFolder = hostPath.parent_path().string();
        if (!CopyForLoad(hostPath, module->copy)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // RTLD_NOW resolves every symbol here, so an unresolved one fails the load instead of a
        // later call. RTLD_LOCAL keeps the library's symbols from being used to bind other
        // libraries, copies of the same file among them.
        module->handle = dlopen(module->copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module->handle == nullptr) {
            RemoveCopy(module->copy);
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        module->references = 1;
        // Filled by position, so the order must match the fields of OrvLibraryImports exactly.
        module->imports = OrvLibraryImports{sizeof(OrvLibraryImports), module->hostFolder.c_str(),
                                            &ImportCreateThread, &ImportCreateEvent, &SetEvent,
                                            &WaitForSingleObject, &CloseHandle, &GetTickCount,
                                            &CreateCompatibleDC, &CreateDIBSection, &SelectObject,
                                            &DeleteDC, &DeleteObject, &ImportGetNtVersionNumbers};
        // The reference is taken before the move empties `module`. The entry joins the map before
        // any start-up code runs, so a call back in with this handle finds it.
        Module& loaded = *module;
        modules_.emplace(hostPath, std::move(module));
        guard.unlock();
        // The library's start-up may start threads that call back in.
        if (auto bind = reinterpret_cast<OrvBindImportsProc>(dlsym(loaded.handle, "OrvBindImports")))
            bind(&loaded.imports);
        if (auto main = reinterpret_cast<OrvDllMainProc>(dlsym(loaded.handle, "DllMain")))
            main(&loaded, DLL_PROCESS_ATTACH, nullptr);
        return Handle(loaded);
    }

    FARPROC Find(HMODULE handle, const char* name) {
        std::lock_guard guard(lock_);
        Module* module = Lookup(handle);
        if (module == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // A hidden export gives the same answer as a missing one. Hiding affects only later
        // lookups; pointers already handed out keep working.
        void* symbol = IsHidden(*module, name) ? nullptr : dlsym(module->handle, name);
        if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
        return reinterpret_cast<FARPROC>(symbol);
    }

    BOOL Free(HMODULE handle) {
        // Declared outside the locked block so the Module survives it. The entry leaves the map
        // under the lock, making the handle unknown at once, while Unload runs with the lock
        // released: DllMain waits for its threads there, and they may still call into the loader.
        std::unique_ptr<Module> unloaded;
        {
            std::lock_guard guard(lock_);
            Module* module = Lookup(handle);
            if (module == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            if (--module->references > 0) return TRUE;
            auto found = modules_.find(module->hostPath);
            unloaded = std::move(found->second);
            modules_.erase(found);
        }
        Unload(*unloaded);
        return TRUE;
    }

    void Hide(std::u16string_view fileName, std::string_view exportName) {
        std::lock_guard guard(lock_);
        hidden_.emplace(Lowered(fileName), std::string(exportName));
    }
    void ShowAll() {
        std::lock_guard guard(lock_);
        hidden_.clear();
    }
    // Counts libraries, not references: one file loaded twice is 1.
    size_t Count() {
        std::lock_guard guard(lock_);
        return modules_.size();
    }
    void RemoveSystemFile(std::u16string_view fileName) {
        std::lock_guard guard(lock_);
        removedSystemFiles_.insert(Lowered(fileName));
    }
    void RestoreSystemFiles() {
        std::lock_guard guard(lock_);
        removedSystemFiles_.clear();
    }
    bool SystemFileRemoved(std::u16string_view fileName) {
        std::lock_guard guard(lock_);
        return removedSystemFiles_.contains(Lowered(fileName));
    }

private:
    static HMODULE Handle(Module& module) { return reinterpret_cast<HMODULE>(&module); }
    static std::u16string Lowered(std::u16string_view text) {
        std::u16string out(text);
        for (char16_t& c : out) c = base::ToLower(c, base::CaseFold::Latin1);
        return out;
    }

    // Call with lock_ held. The handle is only compared with known addresses, never read through,
    // so null or a foreign value simply yields null.
    Module* Lookup(HMODULE handle) {
        for (auto& [path, module] : modules_)
            if (Handle(*module) == handle) return module.get();
        return nullptr;
    }
    // The file name is compared without case, the export name exactly. For a built-in library the
    // name is that of its host file.
    bool IsHidden(const Module& module, const char* name) const {
        return hidden_.contains({Lowered(module.fileName), std::string(name)});
    }

    // Guards the three containers below and the reference counts inside the modules.
    std::mutex lock_;
    std::map<std::filesystem::path, std::unique_ptr<Module>> modules_;
    std::set<std::pair<std::u16string, std::string>> hidden_;
    std::set<std::u16string> removedSystemFiles_;
};

// Each machine has its own loader, so a handle from one machine is unknown in another.
LibraryLoader& Loader() { return kernel::CurrentMachine().Get<LibraryLoader>(); }

// What every machine's system folder holds without being given it: the
// libraries of ours that stand for the system's own.
struct SystemFile {
    const char16_t* name;
    const char* hostPath;
};
constexpr SystemFile kSystemFiles[] = {
    {u"d3d9.dll", ORV_D3D9_DLL},
    {u"ntdll.dll", ORV_NTDLL_DLL},
};
constexpr const char16_t* kSystemFolder = u"C:\\Windows\\System32\\";

// A colon also rules a name out, so "C:x.dll" is not bare; neither is an empty name.
bool IsBareName(std::u16string_view name) {
    return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

// A bare name is looked for in the system folder: a file put there wins, else
// the built-in one unless a test removed it.
DWORD SystemPathOf(std::u16string_view name, std::filesystem::path& hostPath) {
    std::error_code error;
    const std::u16string path = std::u16string(kSystemFolder) + std::u16string(name);
    if (ui::HostPathOf(path.c_str(), hostPath) == ERROR_SUCCESS && std::filesystem::is_regular_file(hostPath, error))
        return ERROR_SUCCESS;
    if (Loader().SystemFileRemoved(name)) return ERROR_MOD_NOT_FOUND;
    // The whole name must match, extension included: "D3D9.DLL" finds the first entry, "d3d9"
    // finds none. hostPath may already hold the failed system folder path, which is overwritten
    // here.
    for (const SystemFile& file : kSystemFiles)
        if (base::CompareNoCase(name, file.name, base::CaseFold::Latin1) == 0) {
            hostPath = file.hostPath;
            return ERROR_SUCCESS;
        }
    return ERROR_MOD_NOT_FOUND;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::filesystem::path hostPath;
    std::error_code error;
    const std::u16string_view name(fileName);
    // The || belongs to the second branch only: a bare name is judged by SystemPathOf alone, any
    // other must map to a host path and be a regular file.
    if (IsBareName(name) ? SystemPathOf(name, hostPath) != ERROR_SUCCESS
                         : ui::HostPathOf(fileName, hostPath) != ERROR_SUCCESS ||
                               !std::filesystem::is_regular_file(hostPath, error)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return Loader().Load(hostPath);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // Tested before the name is read, since an ordinal is a small number in the pointer's place
    // and not a string.
    if (procName == nullptr || IS_INTRESOURCE(procName)) {  // ordinals are not served
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return Loader().Find(module, procName);
}

BOOL FreeLibrary(HMODULE module) { return Loader().Free(module); }

namespace ui {

void HideLibraryExport(std::u16string_view fileName, std::string_view exportName) {
    Loader().Hide(fileName, exportName);
}
void ShowAllLibraryExports() { Loader().ShowAll(); }
size_t LoadedLibraryCount() { return Loader().Count(); }
// Once removed, a loaded built-in cannot gain references by its bare name either, because the name
// is resolved before the loaded modules are searched.
void RemoveSystemLibrary(std::u16string_view fileName) { Loader().RemoveSystemFile(fileName); }
void RestoreSystemLibraries() { Loader().RestoreSystemFiles(); }

}  // namespace ui
