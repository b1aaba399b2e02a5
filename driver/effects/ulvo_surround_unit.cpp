/*
 * Joins a surround core and two limiters into one effect unit and keeps its two settings, the room
 * and the variant, in step with the core and the registry. Init builds the parts, loads the stored
 * settings and applies them; SetFormat later passes the stream's format to the parts. SetValues
 * applies a change to the core, then holds and stores it. If the core is missing, the settings are
 * still held and stored, but applying them does nothing.
 */
#include "driver/effects/ulvo_surround_unit.h"

#include "driver/effects/effects_pool_tags.h"
#include "driver/usb/unit_persistence.h"
#include "platform/portcls/ks_guids.h"

namespace {

constexpr ULONG kRoomIndex = 0;
constexpr ULONG kVariantIndex = 1;
constexpr ULONG kAngleSelection = 3;  // the angle both sets start with

// The sizes follow from the arguments: 2 channels of 16 bits give a block of 4 bytes and, at 44100
// Hz, 176400 bytes a second. The tag says float whatever the bit depth.
WAVEFORMATEX CoreFormat(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<WORD>(bits * channels / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    format.cbSize = 0;
    return format;
}

}  // namespace

CUlvoSurroundUnit::CUlvoSurroundUnit(PUNKNOWN outerUnknown, ULONG id) : CEffectUnitPaths(outerUnknown, id) {}

CUlvoSurroundUnit::~CUlvoSurroundUnit() { delete core_; }

NTSTATUS CUlvoSurroundUnit::Init(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    identity_ = kIdentity;
    parameterCount_ = kValueCount;
    const NTSTATUS status = InitProcessing(featureUnit, selector, device);
    if (!NT_SUCCESS(status)) return status;
    if (AllocateSets()) {
        // Each part is tried only once the one before it exists, and the core comes last, so
        // testing core_ below is enough to tell whether the chain was completed.
        wetLimiter_ = MakeLimiter(kWetPreGain);
        if (wetLimiter_ != nullptr) dryLimiter_ = MakeLimiter(1.0f);
        if (dryLimiter_ != nullptr) core_ = new (NonPagedPool, effects_tags::kUnitParts) CHeadphoneSurround;
    }
    if (core_ != nullptr) {
        // A starting format, so that the core has one before SetFormat brings the stream's own.
        coreFormat_ = CoreFormat(2, 44100, 16);
        core_->SetFormat(coreFormat_);
        core_->SetEnable(1);
        core_->SetSpeakerMode(0);
        core_->SetHeadphoneAngle(kAngleSelection);
        core_->SetSpeakerAngle(kAngleSelection);
        core_->SetCtcAngle(0);
        values_[kRoomIndex] = core_->GetHeadphoneRoom();
        values_[kVariantIndex] = core_->GetHeadphoneVariant();
    } else {
        values_[kRoomIndex] = 1;
        values_[kVariantIndex] = 0;
    }
    // Read into a local first: a stored room of 3 must not overwrite the valid default already in
    // values_.
    ULONG room = values_[kRoomIndex];
    if (unit_persistence::ReadIndexedNodeValue(RegistryDevice(), GetId(), kRoomIndex, &room, sizeof(room)) &&
        room < kRoomCount)
        values_[kRoomIndex] = room;
    // No range check is needed, as ApplyVariant takes any nonzero number as 1. A failed read is
    // not acted on.
    unit_persistence::ReadIndexedNodeValue(RegistryDevice(), GetId(), kVariantIndex, &values_[kVariantIndex],
                                           sizeof(ULONG));
    // The variant first: the room then renders with it.
    ApplyVariant(values_[kVariantIndex]);
    ApplyRoom(values_[kRoomIndex]);
    ReportMissingParts("CUlvoSurroundUnit");
    return status;
}

// Sets the flag on both the speaker and the headphone side, so it holds in either mode. A variant
// of 5 sets flag 1, while values_ keeps the 5. Setters are called only on a real change.
void CUlvoSurroundUnit::ApplyVariant(ULONG variant) {
    if (core_ == nullptr) return;
    const ULONG flag = variant != 0 ? 1 : 0;
    if (core_->GetSpeakerVariant() != flag) core_->SetSpeakerVariant(flag);
    if (core_->GetHeadphoneVariant() != flag) core_->SetHeadphoneVariant(flag);
}

// Changes the room only on the side the speaker mode selects; Init chose mode 0, which is the
// headphone side.
void CUlvoSurroundUnit::ApplyRoom(ULONG room) {
    if (core_ == nullptr) return;
    if (core_->GetSpeakerMode() != 0) {
        if (core_->GetSpeakerRoom() != room) core_->SetSpeakerRoom(room);
    } else if (core_->GetHeadphoneRoom() != room) {
        core_->SetHeadphoneRoom(room);
    }
}

WAVEFORMATEXTENSIBLE CUlvoSurroundUnit::FloatCopy(const WAVEFORMATEXTENSIBLE& format) {
    WAVEFORMATEXTENSIBLE copy = format;
    const WORD tag = format.Format.wFormatTag;
    const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
    // For an extensible format the low 16 bits of the subformat's Data1 hold the wave format tag,
    // so both kinds of header are tested for float alike.
    if (tag == WAVE_FORMAT_IEEE_FLOAT || (extensible && (format.SubFormat.Data1 & 0xFFFF) == WAVE_FORMAT_IEEE_FLOAT))
        return copy;
    if (!extensible) copy.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    // Six channels of 16 bits at 48000 Hz go from a 12-byte block to 24 bytes, and to 1152000
    // bytes a second.
    copy.Format.nBlockAlign = static_cast<WORD>(format.Format.nChannels * 4);
    copy.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * copy.Format.nBlockAlign;
    copy.Format.wBitsPerSample = 32;
    if (extensible) {
        copy.Samples.wValidBitsPerSample = 32;
        copy.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    return copy;
}

NTSTATUS CUlvoSurroundUnit::SetFormat(const WAVEFORMATEXTENSIBLE* format) {
    if (format == nullptr) return STATUS_SUCCESS;
    CUacEffectUnit::SetFormat(format);
    format_ = *format;
    floatFormat_ = FloatCopy(*format);
    // The core is told the stream's own bit depth, while the limiters get the 32-bit float copy.
    coreFormat_ = CoreFormat(format->Format.nChannels, format->Format.nSamplesPerSec, format->Format.wBitsPerSample);
    if (core_ != nullptr) core_->SetFormat(coreFormat_);
    SetLimiterFormats(floatFormat_);
    return STATUS_SUCCESS;
}

NTSTATUS CUlvoSurroundUnit::Reset() {
    ResetLimiterStates();
    return STATUS_SUCCESS;
}

NTSTATUS CUlvoSurroundUnit::GetValues(ULONG first, ULONG count, PULONG values) {
    // The sum is taken in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass. A count of 0 within range succeeds and copies nothing.
    if (values == nullptr || static_cast<ULONGLONG>(first) + count > kValueCount) return STATUS_INVALID_PARAMETER;
    mutex_.Acquire();
    for (ULONG i = 0; i < count; ++i) values[i] = values_[first + i];
    mutex_.Release();
    return STATUS_SUCCESS;
}

NTSTATUS CUlvoSurroundUnit::SetValues(ULONG first, ULONG count, const ULONG* values) {
    PAGED_CODE();
    if (values == nullptr || count == 0 || static_cast<ULONGLONG>(first) + count > kValueCount)
        return STATUS_INVALID_PARAMETER;
    mutex_.Acquire();
    bool rejected = false;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG index = first + i;
        const ULONG value = values[i];
        if (index == kRoomIndex && value >= kRoomCount) {
            rejected = true;  // the room stays what it was
            // Later values still count: room 3 with variant 1 applies and stores the variant, then
            // returns the error.
            continue;
        }
        if (value != values_[index]) {
            if (index == kRoomIndex) {
                ApplyRoom(value);
            } else {
                ApplyVariant(value);
            }
            values_[index] = value;
        }
        // Written even when the value is unchanged, so the registry gets a default that was never
        // stored.
        unit_persistence::WriteIndexedNodeValue(RegistryDevice(), GetId(), index, &values_[index], sizeof(ULONG));
    }
    mutex_.Release();
    return rejected ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}
