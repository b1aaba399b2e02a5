// The chip's registers: every write merges into the shadow and sends the
// whole register; after a power-up register 5 is pulsed and the marked
// registers are written again from their shadows.
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/hva1_chip_requests.h"
#include "platform/kernel/system_time.h"

namespace {

constexpr USHORT kPulseRegister = 5;
constexpr USHORT kPulseMask = 0x3000;
constexpr LONGLONG kPulseGap = -10'000;  // 1 ms, relative, in 100 ns
constexpr USHORT kWholeValue = 0xFFFF;
constexpr ULONG kRestoredRegisters = 5;  // 0 to 4

}  // namespace

NTSTATUS CHva1AudioHal::WriteChipRegister(ULONG reg, USHORT value, USHORT mask) {
    PAGED_CODE();
    if (reg >= kRegisterCount) return STATUS_UNSUCCESSFUL;
    if (mask == 0) return STATUS_SUCCESS;
    // Another writer's merge must see this write's result, not the shadow
    // from before it: merge, request and update are one step.
    KernelMutexScope hold(registerLock_);
    ChipRegister& shadow = registers_[reg];
    const USHORT merged = mask == kWholeValue ? value : static_cast<USHORT>((shadow.value & ~mask) | (value & mask));
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    ChipRequestBlock* block = ChipRequestBlock::Allocate();
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (block != nullptr) {
        status = block->WriteRegister(usb, static_cast<UCHAR>(reg), merged);
        if (NT_SUCCESS(status)) {
            shadow.value = merged;
            shadow.flags &= static_cast<USHORT>(~kFlagUnwritten);
        }
        ChipRequestBlock::Free(block);
    }
    usb->Release();
    return status;
}

USHORT CHva1AudioHal::ReadChipShadow(ULONG reg) { return reg < kRegisterCount ? Register(reg).value : 0; }

NTSTATUS CHva1AudioHal::RestoreChipRegisters(ULONG) {
    PAGED_CODE();
    NTSTATUS status = WriteChipRegister(kPulseRegister, 0, kPulseMask);
    if (!NT_SUCCESS(status)) return status;
    LARGE_INTEGER gap;
    gap.QuadPart = kPulseGap;
    KeDelayExecutionThread(KernelMode, FALSE, &gap);
    status = WriteChipRegister(kPulseRegister, kPulseMask, kPulseMask);
    for (USHORT r = 0; r < kRestoredRegisters && NT_SUCCESS(status); ++r) {
        const ChipRegister shadow = Register(r);
        if ((shadow.flags & kFlagRestore) != 0) status = WriteChipRegister(r, shadow.value, kWholeValue);
    }
    return status;
}
