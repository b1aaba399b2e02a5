// A channel configuration changed: the wave filters of the engines whose
// output type changed are taken away and installed again under the name of
// their new type. The number is the lowest one no other engine of that type
// bears, so that two filters never share a name.
#include "driver/adapter/adapter_driver.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/base/format.h"

namespace {

constexpr ULONG kNameBytes = 102;
constexpr ULONG kNameCharacters = 49;  // bounded to 98 bytes

void FormatName(PWSTR buffer, ULONG type, bool capture, ULONG number) {
    base::FormatBounded(buffer, kNameCharacters + 1, capture ? u"%sIn%02lu" : u"%sOut%02lu", EndpointTypePrefix(type),
                        number);
}

bool SameName(PCWSTR a, PCWSTR b) {
    for (ULONG i = 0; i <= kNameCharacters; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

}  // namespace

NTSTATUS CUac1AudioHal::OnRenamedEngine(IStreamEngine* engine, PVOID) {
    return engine->UpdateSubdevice(functionalDeviceObject_, nullptr, static_cast<IAdapterCommon*>(this));
}

NTSTATUS CUac1AudioHal::ReinstallChangedSubdevices(PVOID argument) {
    PAGED_CODE();
    KernelMutexScope serialised(SubdeviceLock());
    const ULONG engines = GetEngineCount();
    if (engines == 0) return STATUS_UNSUCCESSFUL;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < engines; ++i) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(GetEngine(i, &engine)) || !HasChannelConfigChange(engine)) continue;
        auto* name = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kNameBytes, usb_tags::kNameBuffer));
        auto* other = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kNameBytes, usb_tags::kNameBuffer));
        if (name == nullptr || other == nullptr) {
            PauseAfterRename();
            if (name != nullptr) ExFreePoolWithTag(name, usb_tags::kNameBuffer);
            if (other != nullptr) ExFreePoolWithTag(other, usb_tags::kNameBuffer);
            return STATUS_UNSUCCESSFUL;
        }
        status = engine->RemoveSubdevice(functionalDeviceObject_);
        const ULONG type = engine->GetEndpointType();
        const bool capture = engine->GetDirection() != kEngineDirectionRender;
        if (NT_SUCCESS(status) && EndpointTypePrefix(type) == nullptr) status = STATUS_INVALID_PARAMETER;
        if (NT_SUCCESS(status)) {
            UCHAR* counter = nullptr;
            if (functionalDeviceObject_ != nullptr && type < kFilterCounterCount) {
                AdapterRecord* record = AdapterRecordOf(functionalDeviceObject_);
                counter = capture ? &record->captureCounters[type] : &record->renderCounters[type];
            }
            const ULONG next = counter != nullptr ? *counter : 0;
            ULONG number = next;
            for (ULONG k = 0; k < next && number == next; ++k) {
                FormatName(name, type, capture, k);
                bool used = false;
                for (ULONG j = 0; j < engines && !used; ++j) {
                    IStreamEngine* candidate = nullptr;
                    if (j == i || !NT_SUCCESS(GetEngine(j, &candidate)) || candidate->GetEndpointType() != type) continue;
                    used = NT_SUCCESS(candidate->GetName(other, kNameBytes)) && SameName(name, other);
                }
                if (!used) number = k;
            }
            // Taking the next free number uses it up.
            if (number == next && counter != nullptr && *counter < 0xFF) ++*counter;
            FormatName(name, type, capture, number);
            status = engine->SetName(name);
        }
        PauseAfterRename();
        ExFreePoolWithTag(name, usb_tags::kNameBuffer);
        ExFreePoolWithTag(other, usb_tags::kNameBuffer);
        if (!NT_SUCCESS(status)) return status;
        status = OnRenamedEngine(engine, argument);
        if (!NT_SUCCESS(status)) return status;
    }
    return status;
}
