#pragma once
// CHva1FeatureUnit13: the HVA1 chip's output unit. Its volume follows a
// loudness table: the level a listener hears (applied) and the value the
// chip takes (device) differ, row by row, in 1/256 dB. Node channel c is
// logical channel c + 1 (the master when the control has one channel), the
// control must be on that channel, and channels 5/6 travel as 7/8 and the
// other way round. Its mute may drive a mute LED through chip register 1
// (the NeedMuteLED and ReverseMuteLED settings). Its nodes are the S/PDIF
// mute and volume, which act on the samples of an S/PDIF stream.
#include <span>

#include "driver/usb/hva1_chip_access.h"
#include "driver/usb/uac_feature_unit.h"

struct Hva1LevelRow {
    SHORT applied;
    SHORT device;
};

class CHva1FeatureUnit13 : public CUacFeatureUnit {
public:
    static constexpr LONG kRangeStep = 0x4000;  // 0.25 dB

    CHva1FeatureUnit13(PUNKNOWN outerUnknown, ULONG provisionalId);

    // Reads the LED settings and keeps the HAL's chip access, then the 1.0
    // initialisation.
    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

    using CUacFeatureUnit::SetControl;
    // The 1.0 set; once the mute went out, the LED follows it (a failed LED
    // write does not change the answer).
    NTSTATUS SetControl(UCHAR selector, ULONG channel, UCHAR value) override;
    NTSTATUS GetRange(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) override;

    // The table both ways, in 1/256 dB: the device value sent for an applied
    // level, and the applied level answered for a device value.
    static SHORT DeviceForApplied(LONG applied);
    static LONG AppliedForDevice(SHORT device);
    static std::span<const Hva1LevelRow> Table();

    UCHAR NeedMuteLed() const { return needMuteLed_; }
    UCHAR ReverseMuteLed() const { return reverseMuteLed_; }

protected:
    NTSTATUS LevelChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel) override;
    LONG DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes) override;
    ULONG EncodeLevel(UCHAR selector, LONG value, ULONG bytes) override;

private:
    UCHAR needMuteLed_ = 0;
    UCHAR reverseMuteLed_ = 0;
    IHva1ChipAccess* chip_ = nullptr;  // not referenced: the HAL owns this unit
};
