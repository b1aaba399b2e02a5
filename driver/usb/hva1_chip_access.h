#pragma once
// What the HVA1 chip's entities and nodes need of their HAL: the chip's
// register writes (merged with the HAL's shadow under the HAL's own lock),
// the shadows, and the product switches that shape output terminal 3. The
// HAL answers IID_IHva1ChipAccess from its non-delegating QueryInterface;
// entities keep the answer as a plain pointer, without a reference: the HAL
// owns its entities and outlives them.
//
// The line-in through unit (id 11) answers IID_IHva1ForcedMute, which the
// HAL's jack logic drives while the jack is free.
#include "driver/adapter/driver_object.h"
#include "driver/adapter/port_class.h"

class CAudioHal;

inline constexpr GUID IID_IHva1ChipAccess = base::GuidFromText("{0E7D5A39-6C14-4B8F-A2D1-93F5B07C6E28}");
struct IHva1ChipAccess : IUnknown {
    // Register `reg` := `value` under `mask`; the shadow changes only when
    // the chip took it. PASSIVE_LEVEL.
    STDMETHOD(WriteChipRegister)(ULONG reg, USHORT value, USHORT mask) = 0;
    STDMETHOD_(USHORT, ReadChipShadow)(ULONG reg) = 0;
    // The product switches (non-zero: set), after the HAL's product rules.
    STDMETHOD_(UCHAR, SupportHPOut)() = 0;
    STDMETHOD_(UCHAR, SupportSpdifOut)() = 0;
    STDMETHOD_(UCHAR, Disable8ChOutSupported)() = 0;
};

inline constexpr GUID IID_IHva1ForcedMute = base::GuidFromText("{5B0C27E4-8F31-4D6A-9E52-3A7C1D90B4F8}");
struct IHva1ForcedMute : IUnknown {
    STDMETHOD(SetForcedMute)(UCHAR muted) = 0;
};

// The chip registers the entities write.
namespace hva1_registers {
constexpr ULONG kOutputControl = 0;  // bit 15: S/PDIF output
constexpr ULONG kLedAndRoute = 1;    // bits 4-5: mute LED and chip switch; bit 1: analog output
constexpr ULONG kOutputRoute = 2;
}  // namespace hva1_registers

// The HAL's chip access, or null when `hal` is no HVA1 HAL.
IHva1ChipAccess* Hva1ChipAccessOf(CAudioHal* hal);
