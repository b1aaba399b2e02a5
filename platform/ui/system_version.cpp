#include <mutex>

#include "platform/base/wide_string.h"
#include "platform/ui/sync_errors.h"
#include "platform/ui/version_api.h"

namespace {

struct VersionService {
    ui::SystemVersion version;
};

}  // namespace

namespace ui {

SystemVersion& MachineSystemVersion(kernel::Machine& machine) { return machine.Get<VersionService>().version; }

}  // namespace ui

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const ui::SystemVersion& version = ui::MachineSystemVersion(kernel::CurrentMachine());
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = version.platform;
    base::CopyBounded(info->szCSDVersion, 128, version.servicePack);
    return TRUE;
}

LCID GetSystemDefaultLCID() { return ui::MachineSystemVersion(kernel::CurrentMachine()).locale; }
