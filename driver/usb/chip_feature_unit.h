#pragma once
// CChipFeatureUnit: a feature unit of the HVA2 and HVA3 chips. It is the
// version 1.0 unit except that
//   - its switches exist on the master only: one channel, channel 0, sent
//     with channel number 0;
//   - its two-byte levels are coded in the chip's own steps (the encoding),
//     and it reports the encoding's fixed range; GET_MAX, GET_MIN and GET_RES
//     are still sent, as the chip expects them, but not used;
//   - a level request goes to exactly the channel the node names: no second
//     try on the next channel and no exchange of the surround pairs;
//   - it reads no extension record and builds no effect switch.
// On HVA2 the tone controls (bass, mid, treble) stay one-byte class values
// (1/4 dB) with the range the device reports; HVA3 codes them like its
// levels. The nodes it builds carry the chip's own pool tag.
#include "driver/usb/chip_level_encoding.h"
#include "driver/usb/uac_feature_unit.h"

class CChipFeatureUnit : public CUacFeatureUnit {
public:
    struct Coding {
        const ChipLevelEncoding* encoding;
        bool oneByteTones;  // bass, mid and treble as one-byte class values
        ULONG nodeTag;
    };

    CChipFeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId, const Coding& coding);

    // The switch side answers one channel for its selectors (mute, AGC,
    // loudness); the level side counts channels as the version 1.0 unit does.
    NTSTATUS GetChannelCount(UCHAR selector, PULONG count) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

    // IFeatureUnitSwitch: channel 0 only. The level operations are the
    // version 1.0 unit's over the hooks below.
    using CUacFeatureUnit::GetControl;
    using CUacFeatureUnit::SetControl;
    NTSTATUS GetControl(UCHAR selector, ULONG channel, PUCHAR value) override;
    NTSTATUS SetControl(UCHAR selector, ULONG channel, UCHAR value) override;

protected:
    bool ReadsExtensionRecord() const override { return false; }
    NTSTATUS LevelChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel) override;
    ULONG LevelWidth(UCHAR selector) override;
    LONG DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes) override;
    ULONG EncodeLevel(UCHAR selector, LONG value, ULONG bytes) override;
    void RangeFromAnswers(UCHAR selector, ULONG bytes, const ULONG answers[3], PLONG maximum, PLONG minimum,
                          PLONG step) override;

private:

    Coding coding_;
};

// A chip unit class fixed to its coding.
template <const ChipLevelEncoding* Encoding, bool OneByteTones, ULONG NodeTag>
class CChipFeatureUnitOf : public CChipFeatureUnit {
public:
    CChipFeatureUnitOf(PUNKNOWN outerUnknown, ULONG provisionalId)
        : CChipFeatureUnit(outerUnknown, provisionalId, Coding{Encoding, OneByteTones, NodeTag}) {}
};
