#pragma once
// CDoHpUnit: the room-model effect unit of vendor switch 139. Its wet path is
// the room model (CDoHpProcessor) at +9 dB into its limiter; its dry path the
// plain stereo fold. It has no parameter values.
#include "driver/effects/dohp_processor.h"
#include "driver/effects/effect_unit_paths.h"

class CDoHpUnit : public CEffectUnitPaths {
public:
    static constexpr GUID kIdentity = {0xAC02E636, 0xCB62, 0x42EF, {0xA9, 0x7C, 0x5F, 0x4C, 0x1C, 0xDF, 0xEC, 0x13}};
    static constexpr float kWetPreGain = 2.8183f;

    CDoHpUnit(PUNKNOWN outerUnknown, ULONG id);
    ~CDoHpUnit() override;

    // The base's status; a part that could not be had is reported on the
    // debug output and the unit passes audio unchanged.
    using CUacEffectUnit::Init;
    NTSTATUS Init(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);

    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS Reset() override;

protected:
    bool HasCore() const override { return core_ != nullptr; }
    void RenderWet(float* const* wet, ULONG frames) override { core_->Process(wet, wet, frames); }
    // Keeps the room model's reverberation out of subnormal numbers.
    float InputBias() const override { return 1e-12f; }
    // The room model renders 6- and 8-channel input only.
    bool WetCarriesOthers(ULONG channelCount) const override { return channelCount == 6 || channelCount == 8; }

private:
    CDoHpProcessor* core_ = nullptr;
};
