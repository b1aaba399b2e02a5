#pragma once
// The HVA2, HVA3 and HVB1 chip layers: version 1.0 layers that fill the
// capability record from their own tables and answer no topology interface
// (the device object then holds none for them). HVA2 and HVA3 build their
// entities with their own pool tags and choose their feature-unit classes by
// unit id (the chip codes each unit's levels its own way); HVB1 builds every
// feature unit as its own class, which hangs the effect units on it. The
// chip terminal classes and HVB1's own streaming parser come with their
// chips' work, and until then the version 1.0 classes and walk serve.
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

protected:
    ULONG EntityTag() const override;
    void FillCapabilities() override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
};

class CHva3AudioHal : public CChipAudioHal {
public:
    using CChipAudioHal::CChipAudioHal;

protected:
    ULONG EntityTag() const override;
    void FillCapabilities() override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
};

class CHvb1AudioHal : public CChipAudioHal {
public:
    using CChipAudioHal::CChipAudioHal;

protected:
    void FillCapabilities() override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
};
