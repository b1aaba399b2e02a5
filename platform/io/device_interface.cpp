/*
 * Keeps a table of device interfaces, each tying a device, a class GUID and an optional reference
 * string to one symbolic link, and serves the kernel's register and set-state routines from it. An
 * interface starts disabled when registered and is later switched by its link alone. A second list
 * holds failures armed in advance, which registration and enabling consult before they change the
 * table. Both lists are guarded by the same lock.
 */
#include "platform/io/device_interface.h"

#include <algorithm>
#include <cstring>

#include "platform/base/wide_string.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl_string.h"

namespace io {
namespace {

// Links compare without case, as object names do.
bool SameLink(const std::u16string& a, const std::u16string& b) {
    return base::EqualsNoCase(a, b, base::CaseFold::Ascii);
}

}  // namespace

// Hands out copies of the links, so the result stays valid after the lock is released, though an
// interface may change state meanwhile.
std::vector<std::u16string> DeviceInterfaces::List(const GUID& classGuid, bool includeDisabled) const {
    std::lock_guard guard(lock_);
    std::vector<std::u16string> links;
    for (const DeviceInterfaceEntry& entry : entries_)
        if (entry.classGuid == classGuid && (entry.enabled || includeDisabled)) links.push_back(entry.symbolicLink);
    return links;
}

std::optional<DeviceInterfaceEntry> DeviceInterfaces::Find(const std::u16string& symbolicLink) const {
    std::lock_guard guard(lock_);
    for (const DeviceInterfaceEntry& entry : entries_)
        if (SameLink(entry.symbolicLink, symbolicLink)) return entry;
    return std::nullopt;
}

// The entries stay in the table, so their links can still be found and enabled again; ForgetAllOf
// is what removes them.
void DeviceInterfaces::DisableAllOf(PDEVICE_OBJECT pdo) {
    std::lock_guard guard(lock_);
    for (DeviceInterfaceEntry& entry : entries_)
        if (entry.pdo == pdo) entry.enabled = false;
}

void DeviceInterfaces::ForgetAllOf(PDEVICE_OBJECT pdo) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [pdo](const DeviceInterfaceEntry& entry) { return entry.pdo == pdo; });
}

NTSTATUS DeviceInterfaces::Register(PDEVICE_OBJECT pdo, const GUID& classGuid, const std::u16string& referenceString,
                                    const std::u16string& instancePath, std::u16string* link) {
    std::lock_guard guard(lock_);
    // Checked before the table is searched, so an armed failure also hits a repeat registration
    // that would otherwise succeed. The link is not written then.
    if (NTSTATUS injected = InjectedStatus(Step::Register, classGuid, referenceString); !NT_SUCCESS(injected))
        return injected;
    for (const DeviceInterfaceEntry& entry : entries_) {
        // Registering the same interface again returns the existing link and leaves its enabled
        // state alone.
        if (entry.pdo == pdo && entry.classGuid == classGuid && entry.referenceString == referenceString) {
            *link = entry.symbolicLink;
            return STATUS_SUCCESS;
        }
    }
    *link = u"\\??\\" + instancePath;
    std::replace(link->begin() + 4, link->end(), u'\\', u'#');
    std::u16string guidText = base::FormatGuidW(classGuid);
    for (char16_t& c : guidText) c = base::ToLower(c, base::CaseFold::Ascii);
    *link += u"#" + guidText;
    if (!referenceString.empty()) *link += u"\\" + referenceString;
    // The link belongs to the instance: a device that comes back on the
    // same instance path (the same port) takes the old registration over.
    for (DeviceInterfaceEntry& entry : entries_) {
        if (SameLink(entry.symbolicLink, *link)) {
            entry.pdo = pdo;
            // The earlier device's enabled state does not carry over: the interface must be
            // enabled again for the new one.
            entry.enabled = false;
            return STATUS_SUCCESS;
        }
    }
    entries_.push_back(DeviceInterfaceEntry{classGuid, pdo, referenceString, *link, false});
    return STATUS_SUCCESS;
}

NTSTATUS DeviceInterfaces::SetState(const std::u16string& symbolicLink, bool enable) {
    std::lock_guard guard(lock_);
    for (DeviceInterfaceEntry& entry : entries_) {
        if (!SameLink(entry.symbolicLink, symbolicLink)) continue;
        // Asking for the state already held changes nothing. A second enable returns
        // STATUS_OBJECT_NAME_EXISTS, which passes NT_SUCCESS; a second disable returns the same
        // error as an unknown link.
        if (entry.enabled == enable) return enable ? STATUS_OBJECT_NAME_EXISTS : STATUS_OBJECT_NAME_NOT_FOUND;
        if (enable) {
            // Only a real change from disabled to enabled can meet an armed failure, and the entry
            // then stays disabled.
            if (NTSTATUS injected = InjectedStatus(Step::Enable, entry.classGuid, entry.referenceString);
                !NT_SUCCESS(injected))
                return injected;
        }
        entry.enabled = enable;
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

void DeviceInterfaces::FailEnabling(const GUID& classGuid, const std::u16string& referenceString, NTSTATUS status) {
    Arm(Step::Enable, classGuid, referenceString, status);
}

void DeviceInterfaces::FailRegistering(const GUID& classGuid, const std::u16string& referenceString,
                                       NTSTATUS status) {
    Arm(Step::Register, classGuid, referenceString, status);
}

void DeviceInterfaces::Arm(Step step, const GUID& classGuid, const std::u16string& referenceString, NTSTATUS status) {
    std::lock_guard guard(lock_);
    // Removing the old entry first keeps at most one failure per step, class and reference. Arming
    // with a success status therefore just disarms it.
    std::erase_if(injectedFailures_, [&](const InjectedFailure& failure) {
        return failure.step == step && failure.classGuid == classGuid && failure.referenceString == referenceString;
    });
    if (!NT_SUCCESS(status)) injectedFailures_.push_back(InjectedFailure{step, classGuid, referenceString, status});
}

// Takes no lock itself: Register and SetState call it with lock_ held. A match is not used up, so
// the failure repeats until Arm replaces or clears it.
NTSTATUS DeviceInterfaces::InjectedStatus(Step step, const GUID& classGuid,
                                          const std::u16string& referenceString) const {
    for (const InjectedFailure& failure : injectedFailures_)
        if (failure.step == step && failure.classGuid == classGuid && failure.referenceString == referenceString)
            return failure.status;
    return STATUS_SUCCESS;
}

}  // namespace io

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName) {
    PAGED_CODE();
    if (PhysicalDeviceObject == nullptr || InterfaceClassGuid == nullptr || SymbolicLinkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    kernel::Machine& machine = kernel::CurrentMachine();
    io::PnpManager& pnp = machine.Get<io::PnpManager>();
    if (pnp.IdentityOf(PhysicalDeviceObject) == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string reference;
    // Length counts bytes and the buffer need not be terminated, hence the division. A null string
    // or buffer means an empty reference.
    if (ReferenceString != nullptr && ReferenceString->Buffer != nullptr)
        reference.assign(ReferenceString->Buffer, ReferenceString->Length / sizeof(WCHAR));
    // The reference follows a backslash in the link, so one inside it would blur where it begins.
    if (reference.find(u'\\') != std::u16string::npos) return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string link;
    const NTSTATUS registered = machine.Get<io::DeviceInterfaces>().Register(
        PhysicalDeviceObject, *InterfaceClassGuid, reference, pnp.InstancePathOf(PhysicalDeviceObject), &link);
    if (!NT_SUCCESS(registered)) return registered;
    // Room for the terminator, which MaximumLength counts and Length does not: a 40-character link
    // gives 82 and 80.
    const size_t bytes = (link.size() + 1) * sizeof(WCHAR);
    // Allocated the way RtlFreeUnicodeString gives it back.
    auto* buffer = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, bytes, kernel::kRtlStringPoolTag));
    // The registration already stands at this point, so a later call for the same interface finds
    // it and returns the same link.
    if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, link.c_str(), bytes);
    SymbolicLinkName->Buffer = buffer;
    SymbolicLinkName->Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    SymbolicLinkName->MaximumLength = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
    PAGED_CODE();
    if (SymbolicLinkName == nullptr || SymbolicLinkName->Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    const std::u16string link(SymbolicLinkName->Buffer, SymbolicLinkName->Length / sizeof(WCHAR));
    return kernel::CurrentMachine().Get<io::DeviceInterfaces>().SetState(link, Enable != FALSE);
}
