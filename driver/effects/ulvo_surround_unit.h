#pragma once
// CUlvoSurroundUnit: the headphone-surround effect unit of vendor switch 140.
// Its wet path is the headphone virtualiser's core (CHeadphoneSurround) at
// 2x into its limiter; its dry path the plain stereo fold. Two parameter
// values: 0 the room (0, 1 or 2), 1 the variant flag, each persisted under
// the node's name and its index ("Unit05_0", "Unit05_1").
//
// SetValues and GetValues run in the property path (PASSIVE_LEVEL) under the
// node's mutex; the core applies a room or variant change at its next block.
#include "driver/effects/effect_unit_paths.h"
#include "driver/effects/headphone_surround.h"

class CUlvoSurroundUnit : public CEffectUnitPaths {
public:
    static constexpr GUID kIdentity = {0xC7600B33, 0x1AA6, 0x4383, {0x91, 0x8D, 0x30, 0xD8, 0x48, 0xBB, 0xAD, 0x3E}};
    static constexpr float kWetPreGain = 2.0f;
    static constexpr ULONG kValueCount = 2;
    static constexpr ULONG kRoomCount = 3;

    CUlvoSurroundUnit(PUNKNOWN outerUnknown, ULONG id);
    ~CUlvoSurroundUnit() override;

    // The base's status; a part that could not be had is reported on the
    // debug output and the unit passes audio unchanged. A persisted room
    // outside 0 ... 2 is ignored.
    using CUacEffectUnit::Init;
    NTSTATUS Init(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);

    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE* format) override;
    NTSTATUS Reset() override;

    NTSTATUS GetParameters(ULONG first, ULONG count, PULONG values) override { return GetValues(first, count, values); }
    NTSTATUS SetParameters(ULONG first, ULONG count, const ULONG* values) override {
        return SetValues(first, count, values);
    }
    // STATUS_INVALID_PARAMETER when the range leaves 0 ... 1.
    NTSTATUS GetValues(ULONG first, ULONG count, PULONG values);
    // STATUS_INVALID_PARAMETER for an empty range, a range leaving 0 ... 1
    // or a room of 3 or more; the values it accepted are applied, stored and
    // persisted all the same.
    NTSTATUS SetValues(ULONG first, ULONG count, const ULONG* values);

    const CHeadphoneSurround* Core() const { return core_; }
    // The stream format as the limiters get it: 32-bit float.
    static WAVEFORMATEXTENSIBLE FloatCopy(const WAVEFORMATEXTENSIBLE& format);

protected:
    bool HasCore() const override { return core_ != nullptr; }
    void RenderWet(float* const* wet, ULONG frames) override { core_->Process(wet, frames); }
    // The core's render and its fold both read channels 2 and up.
    bool WetCarriesOthers(ULONG channelCount) const override { return channelCount >= 3; }

private:
    void ApplyRoom(ULONG room);
    void ApplyVariant(ULONG variant);

    CHeadphoneSurround* core_ = nullptr;
    ULONG values_[kValueCount] = {};
    WAVEFORMATEX coreFormat_{};
    WAVEFORMATEXTENSIBLE floatFormat_{};
};
