// The HAL's side of port class's power management: the stored values of
// every node go back to the device when it returns to D0.
#include "driver/adapter/audio_hal.h"

void CAudioHal::PowerChangeState(POWER_STATE newState) {
    PAGED_CODE();
    const DEVICE_POWER_STATE state = newState.DeviceState;
    if (state == powerState_) return;
    switch (state) {
        case PowerDeviceD0:
            // Every node gets its values back even when one refuses them.
            ApplyAllNodes(ApplyFailure::Continue);
            powerState_ = state;
            return;
        case PowerDeviceD1:
        case PowerDeviceD2:
        case PowerDeviceD3:
            powerState_ = state;
            return;
        default:
            return;
    }
}

NTSTATUS CAudioHal::QueryPowerChangeState(POWER_STATE newStateQuery) {
    UNREFERENCED_PARAMETER(newStateQuery);
    return STATUS_SUCCESS;
}

NTSTATUS CAudioHal::QueryDeviceCapabilities(PDEVICE_CAPABILITIES capabilities) {
    if (capabilities == nullptr) return STATUS_INVALID_PARAMETER;
    capabilities->SurpriseRemovalOK = 1;
    return STATUS_SUCCESS;
}
