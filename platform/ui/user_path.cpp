/*
 * Turns a program's path into a host path by giving it the kernel's prefix and letting the
 * machine's file system map it, then translates the status into a Win32 error.
 */
#include "platform/ui/user_path.h"

#include <string>

#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/sync_errors.h"

namespace ui {

DWORD MapUserPath(std::u16string_view windowsPath, std::filesystem::path& hostPath) {
    std::u16string kernelPath = u"\\??\\";
    kernelPath.append(windowsPath);
    for (char16_t& c : kernelPath)
        if (c == u'/') c = u'\\';
    const NTSTATUS status = kernel::CurrentMachine().Get<kernel::FileSystem>().MapPath(kernelPath, hostPath);
    if (NT_SUCCESS(status)) return ERROR_SUCCESS;
    if (status == STATUS_OBJECT_NAME_INVALID) return ERROR_INVALID_NAME;
    if (status == STATUS_ACCESS_DENIED) return ERROR_ACCESS_DENIED;
    return ERROR_PATH_NOT_FOUND;
}

}  // namespace ui
