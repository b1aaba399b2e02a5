#include "platform/kernel/system_version.h"

#include "platform/kernel/machine.h"

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version) {
    return kernel::CurrentMachine().Get<kernel::SystemVersion>().NtDdiVersion() >= version ? TRUE : FALSE;
}
