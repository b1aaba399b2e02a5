#include "platform/io/device_registry.h"

#include <cstdint>
#include <span>

#include "platform/io/pnp_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/registry_tree.h"
#include "platform/kernel/zw_registry.h"

namespace io {
namespace {

constexpr std::u16string_view kControlSet = u"\\Registry\\Machine\\System\\CurrentControlSet";
constexpr std::u16string_view kProfile =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet";

NTSTATUS CreatePath(kernel::RegistryTree& tree, const std::u16string& fullPath, kernel::RegistryKeyRef& key) {
    constexpr std::u16string_view kRoot = u"\\Registry\\";
    if (fullPath.compare(0, kRoot.size(), kRoot) != 0) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    kernel::KeyDisposition disposition{};
    return tree.CreateKey(tree.Root(), std::u16string_view(fullPath).substr(kRoot.size()),
                          kernel::MissingParents::Create, key, disposition);
}

void SetText(kernel::RegistryTree& tree, const kernel::RegistryKeyRef& key, std::u16string_view name, ULONG type,
             const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    tree.SetValue(key, name, type, std::span(bytes, (text.size() + 1) * sizeof(WCHAR)));
}

}  // namespace

std::u16string DeviceRegistryPath(PDEVICE_OBJECT pdo, ULONG keyType) {
    const PnpManager& pnp = kernel::CurrentMachine().Get<PnpManager>();
    const bool profile = (keyType & PLUGPLAY_REGKEY_CURRENT_HWPROFILE) != 0;
    std::u16string path(profile ? kProfile : kControlSet);
    if ((keyType & PLUGPLAY_REGKEY_DRIVER) != 0) return path + u"\\Control\\Class\\" + pnp.DriverKeyNameOf(pdo);
    path += u"\\Enum\\" + pnp.InstancePathOf(pdo);
    // Through the hardware profile the device key is the instance key itself.
    return profile ? path : path + u"\\Device Parameters";
}

void InstallDeviceKeys(PDEVICE_OBJECT pdo) {
    kernel::RegistryTree& tree = kernel::CurrentMachine().Get<kernel::RegistryTree>();
    const PnpManager& pnp = kernel::CurrentMachine().Get<PnpManager>();
    const DeviceIdentity& identity = *pnp.IdentityOf(pdo);
    kernel::RegistryKeyRef key;
    if (!NT_SUCCESS(CreatePath(tree, std::u16string(kControlSet) + u"\\Enum\\" + pnp.InstancePathOf(pdo), key))) return;
    std::u16string ids;
    for (const std::u16string& id : identity.hardwareIds) ids += id + u'\0';
    SetText(tree, key, u"HardwareID", REG_MULTI_SZ, ids);
    SetText(tree, key, u"DeviceDesc", REG_SZ, identity.description);
    SetText(tree, key, u"Mfg", REG_SZ, identity.manufacturer);
    SetText(tree, key, u"Driver", REG_SZ, pnp.DriverKeyNameOf(pdo));
    CreatePath(tree, DeviceRegistryPath(pdo, PLUGPLAY_REGKEY_DRIVER), key);
}

}  // namespace io

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                 PHANDLE DevInstRegKey) {
    PAGED_CODE();
    (void)DesiredAccess;  // kernel handles are not access-checked
    if (DevInstRegKey == nullptr) return STATUS_INVALID_PARAMETER;
    *DevInstRegKey = nullptr;
    const ULONG kind = DevInstKeyType & (PLUGPLAY_REGKEY_DEVICE | PLUGPLAY_REGKEY_DRIVER);
    if (kind != PLUGPLAY_REGKEY_DEVICE && kind != PLUGPLAY_REGKEY_DRIVER) return STATUS_INVALID_PARAMETER;
    kernel::Machine& machine = kernel::CurrentMachine();
    io::PnpManager& pnp = machine.Get<io::PnpManager>();
    if (pnp.IdentityOf(DeviceObject) == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    // A driver opens its keys at every setting it reads or writes: the key
    // found once is kept with the device, and its path is walked again only
    // once keys may have left the tree.
    kernel::RegistryTree& tree = machine.Get<kernel::RegistryTree>();
    const size_t slot = (kind == PLUGPLAY_REGKEY_DRIVER ? 1 : 0) |
                        ((DevInstKeyType & PLUGPLAY_REGKEY_CURRENT_HWPROFILE) != 0 ? 2 : 0);
    const uint64_t generation = tree.Generation();
    kernel::RegistryKeyRef key = pnp.KeptDeviceKey(DeviceObject, slot, generation);
    if (key == nullptr) {
        const NTSTATUS status = io::CreatePath(tree, io::DeviceRegistryPath(DeviceObject, DevInstKeyType), key);
        if (!NT_SUCCESS(status)) return status;
        pnp.KeepDeviceKey(DeviceObject, slot, generation, key);
    }
    *DevInstRegKey = kernel::InsertKeyHandle(key);
    return STATUS_SUCCESS;
}
