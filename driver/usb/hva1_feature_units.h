#pragma once
// The HVA1 chip's feature units. The chip counts its two-byte levels in
// steps of its own: unit 9 (and 11) in 2/3 of the class's 1/256 dB below
// 0 dB, unit 2 (with 8 and 15) in 8/3; both in 1/3 from 0 dB up. Each is the
// version 1.0 unit with its levels scaled on the way (multiply, then divide,
// truncating, in 64 bits), its range maximum masked to the chip's grid and a
// fixed 1.5 dB step; silence and the one-byte tone controls travel as the
// class has them.
//
// Unit 11 of customer F's product 0x3750 also carries the jack's forced
// mute; the maker's product 0x0053 mutes unit 2 in software; customer E's
// product 0x268E adds a chip switch to it. Unit 16 (the S/PDIF input) builds
// only its S/PDIF mute. The units carry the chip's tag, as do the nodes the
// chip's own builders make; units 9 and 2 keep the 1.0 unit's builder, so
// their mute and volume nodes are 1.0 nodes with the 1.0 tag.
#include "driver/adapter/kernel_mutex.h"
#include "driver/usb/hva1_chip_access.h"
#include "driver/usb/uac_feature_unit.h"

class CHva1ScaledFeatureUnit : public CUacFeatureUnit {
public:
    // Below 0 dB a device value is worth numerator / denominator of its
    // class level; from 0 dB up, 3 times it. The range maximum is masked
    // before it is scaled.
    struct Scale {
        LONG numerator;
        LONG denominator;
        USHORT maximumMask;
    };
    static constexpr LONG kRangeStep = 0x18000;  // 1.5 dB

    CHva1ScaledFeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId, const Scale& scale);

    // Device level (1/65536 dB, as the class decodes it) to the chip's level and back.
    LONG ScaleFromDevice(LONG level) const;
    LONG ScaleToDevice(LONG level) const;

protected:
    LONG DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes) override;
    ULONG EncodeLevel(UCHAR selector, LONG value, ULONG bytes) override;
    void RangeFromAnswers(UCHAR selector, ULONG bytes, const ULONG answers[3], PLONG maximum, PLONG minimum,
                          PLONG step) override;

private:
    Scale scale_;
};

class CHva1FeatureUnit9 : public CHva1ScaledFeatureUnit {
public:
    CHva1FeatureUnit9(PUNKNOWN outerUnknown, ULONG provisionalId);
};

// Unit 11 with the jack's forced mute: the device is muted while the user's
// request or the forced mute is set. The mute's switch operations take
// channel 0 only; the request and the forced mute change under one lock, so
// a set and the jack never interleave.
class CHva1FeatureUnit11 : public CHva1FeatureUnit9, public IHva1ForcedMute {
public:
    CHva1FeatureUnit11(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    using CUacFeatureUnit::GetControl;
    using CUacFeatureUnit::SetControl;
    // The device's value; taken as the user's request only while not forced.
    NTSTATUS GetControl(UCHAR selector, ULONG channel, PUCHAR value) override;
    // Sends the request OR the forced mute.
    NTSTATUS SetControl(UCHAR selector, ULONG channel, UCHAR value) override;

    // IHva1ForcedMute: stores the forced mute and sends the request again with it.
    NTSTATUS SetForcedMute(UCHAR muted) override;

    UCHAR RequestedMute() const { return requestedMute_; }
    UCHAR ForcedMute() const { return forcedMute_; }

private:
    NTSTATUS SendMute();

    UCHAR forcedMute_ = 0;
    UCHAR requestedMute_ = 0;
    CKernelMutex muteLock_;
};

class CHva1FeatureUnit2 : public CHva1ScaledFeatureUnit {
public:
    CHva1FeatureUnit2(PUNKNOWN outerUnknown, ULONG provisionalId);
};

// The maker's product 0x0053: a software mute and a device volume.
class CHva1FeatureUnit2Mute : public CHva1FeatureUnit2 {
public:
    using CHva1FeatureUnit2::CHva1FeatureUnit2;

    NTSTATUS BuildNodes(CAudioHal* hal) override;
};

// Customer E's product 0x268E: the 1.0 unit's nodes, then the chip switch.
class CHva1FeatureUnit2Switch : public CHva1FeatureUnit2 {
public:
    using CHva1FeatureUnit2::CHva1FeatureUnit2;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
};

// Unit 16, the S/PDIF input: its mute only, as an S/PDIF input mute.
class CHva1FeatureUnit16 : public CUacFeatureUnit {
public:
    using CUacFeatureUnit::CUacFeatureUnit;

    NTSTATUS BuildNodes(CAudioHal* hal) override;
};
