#pragma once
// The HVA2, HVA3 and HVB1 chip layers: version 1.0 layers that fill the
// capability record from their own tables and answer no topology interface
// (the device object then holds none for them). HVA2 and HVA3 build their
// entities with their own pool tags, choose their feature-unit classes by
// unit id (the chip codes each unit's levels its own way) and build their
// terminals with the chips' own classes (no jacks, one output type); HVB1
// builds every feature unit as its own class, which hangs the effect units on
// it, and its render engines take eight channels and send the device two.
#include "driver/usb/uac1_audio_hal.h"

class CChipAudioHal : public CUac1AudioHal {
public:
    using CUac1AudioHal::CUac1AudioHal;
    // The record, then the AudioControl and AudioStreaming walks and
    // RestoreHardware; the first failure is returned.
    NTSTATUS DetectCapabilities() override;

protected:
    bool AnswersTopology() const override { return false; }
    bool MendsVendorATerminals() const override { return false; }
    virtual void FillCapabilities() = 0;
};

class CHva2AudioHal : public CChipAudioHal {
public:
    using CChipAudioHal::CChipAudioHal;
    const char* HalName() const override { return "CHva2AudioHal"; }

protected:
    ULONG EntityTag() const override;
    void FillCapabilities() override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
};

class CHva3AudioHal : public CChipAudioHal {
public:
    using CChipAudioHal::CChipAudioHal;
    const char* HalName() const override { return "CHva3AudioHal"; }

protected:
    ULONG EntityTag() const override;
    void FillCapabilities() override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
};

class CHvb1AudioHal : public CChipAudioHal {
public:
    using CChipAudioHal::CChipAudioHal;
    const char* HalName() const override { return "CHvb1AudioHal"; }

protected:
    // Render engines of eight channels that send the device two.
    StreamingParserKind StreamingParserUsed() const override { return StreamingParserKind::Hvb1; }
    void FillCapabilities() override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
};
