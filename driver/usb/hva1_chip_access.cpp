#include "driver/usb/hva1_chip_access.h"

#include "driver/adapter/audio_hal.h"

// The reference the query took goes back at once: the HAL outlives the
// entities and nodes that keep the pointer.
IHva1ChipAccess* Hva1ChipAccessOf(CAudioHal* hal) {
    if (hal == nullptr) return nullptr;
    PVOID answer = nullptr;
    if (!NT_SUCCESS(hal->NonDelegatingQueryInterface(IID_IHva1ChipAccess, &answer))) return nullptr;
    auto* chip = static_cast<IHva1ChipAccess*>(answer);
    chip->Release();
    return chip;
}
