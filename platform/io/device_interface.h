#pragma once
// Device interfaces: a machine-wide list of (class GUID, device, reference
// string) with their symbolic links and enabled states, as user mode and
// the audio stack find devices by class.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/io/io_types.h"

// PASSIVE_LEVEL. The link is allocated from paged pool; the caller frees it
// with RtlFreeUnicodeString. Registering the same triple again gives the same
// link.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName);
// Enabling an enabled interface answers STATUS_OBJECT_NAME_EXISTS, disabling a
// disabled one STATUS_OBJECT_NAME_NOT_FOUND; neither changes anything.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);

namespace io {

struct DeviceInterfaceEntry {
    GUID classGuid;
    PDEVICE_OBJECT pdo;
    std::u16string referenceString;  // without the leading backslash
    std::u16string symbolicLink;     // \??\ROOT#MEDIA#0000#{guid}\reference
    bool enabled = false;
};

class DeviceInterfaces {
public:
    // The links of a class, in registration order; only enabled ones unless asked.
    std::vector<std::u16string> List(const GUID& classGuid, bool includeDisabled = false) const;
    std::optional<DeviceInterfaceEntry> Find(const std::u16string& symbolicLink) const;

    // For the PnP manager: a removed device's interfaces go off, and a
    // deleted physical device's registrations are forgotten.
    void DisableAllOf(PDEVICE_OBJECT pdo);
    void ForgetAllOf(PDEVICE_OBJECT pdo);

    // The link of the registration, or the injected failure's status.
    NTSTATUS Register(PDEVICE_OBJECT pdo, const GUID& classGuid, const std::u16string& referenceString,
                      const std::u16string& instancePath, std::u16string* link);
    NTSTATUS SetState(const std::u16string& symbolicLink, bool enable);

    // Failure injection: from now on, enabling the disabled interface of
    // `classGuid` whose reference string is `referenceString` (any device)
    // answers `status` and leaves it off; STATUS_SUCCESS lifts it. Disabling is
    // never refused.
    void FailEnabling(const GUID& classGuid, const std::u16string& referenceString, NTSTATUS status);
    // The same for registering such an interface: nothing is registered.
    void FailRegistering(const GUID& classGuid, const std::u16string& referenceString, NTSTATUS status);

private:
    enum class Step { Register, Enable };
    struct InjectedFailure {
        Step step;
        GUID classGuid;
        std::u16string referenceString;
        NTSTATUS status;
    };
    void Arm(Step step, const GUID& classGuid, const std::u16string& referenceString, NTSTATUS status);
    // STATUS_SUCCESS when the step is not armed to fail. Called with the lock held.
    NTSTATUS InjectedStatus(Step step, const GUID& classGuid, const std::u16string& referenceString) const;

    mutable std::mutex lock_;
    std::vector<DeviceInterfaceEntry> entries_;
    std::vector<InjectedFailure> injectedFailures_;
};

}  // namespace io
