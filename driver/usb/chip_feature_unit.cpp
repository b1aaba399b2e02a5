#include "driver/usb/chip_feature_unit.h"

#include "driver/usb/feature_unit_builder.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kMinFeatureUnitLength;
constexpr UCHAR kMasterChannel = 0;

bool IsSwitchSelector(UCHAR selector) {
    return selector == kSelectorMute || selector == kSelectorAgc || selector == kSelectorLoudness;
}

bool IsToneSelector(UCHAR selector) {
    return selector == kSelectorBass || selector == kSelectorMid || selector == kSelectorTreble;
}

}  // namespace

CChipFeatureUnit::CChipFeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId, const Coding& coding)
    : CUacFeatureUnit(outerUnknown, provisionalId), coding_(coding) {}

NTSTATUS CChipFeatureUnit::BuildNodes(CAudioHal* hal) { return BuildRows(hal, coding_.nodeTag, {}); }

NTSTATUS CChipFeatureUnit::GetChannelCount(UCHAR selector, PULONG count) {
    if (!IsSwitchSelector(selector)) return CUacFeatureUnit::GetChannelCount(selector, count);
    const UCHAR* d = Descriptor();
    if (count == nullptr || d == nullptr || DescriptorLength() < kMinFeatureUnitLength || d[1] != kCsInterface ||
        d[2] != kSubtypeFeatureUnit)
        return STATUS_INVALID_PARAMETER;
    *count = 1;
    return STATUS_SUCCESS;
}

NTSTATUS CChipFeatureUnit::GetControl(UCHAR selector, ULONG channel, PUCHAR value) {
    if (channel != 0 || value == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR answer = 0;
    const NTSTATUS status = Transfer(kUacGetCur, selector, kMasterChannel, &answer, 1);
    if (NT_SUCCESS(status)) *value = answer;
    return status;
}

NTSTATUS CChipFeatureUnit::SetControl(UCHAR selector, ULONG channel, UCHAR value) {
    if (channel != 0) return STATUS_INVALID_PARAMETER;
    return Transfer(kUacSetCur, selector, kMasterChannel, &value, 1);
}

// Node channel c is logical channel c + 1, or the master when the control
// has one channel; a channel without the control is refused.
NTSTATUS CChipFeatureUnit::LevelChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel) {
    ULONG n = 0;
    const NTSTATUS status = GetChannelCount(selector, &n);
    if (!NT_SUCCESS(status)) return status;
    if (channel >= n) return STATUS_INVALID_PARAMETER;
    const ULONG logical = n == 1 ? channel : channel + 1;
    if (!EntryHas(selector, logical)) return STATUS_INVALID_PARAMETER;
    *wireChannel = static_cast<UCHAR>(logical);
    return STATUS_SUCCESS;
}

ULONG CChipFeatureUnit::LevelWidth(UCHAR selector) {
    return coding_.oneByteTones && IsToneSelector(selector) ? 1 : 2;
}

LONG CChipFeatureUnit::DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes) {
    if (bytes == 1) return CUacFeatureUnit::DecodeLevel(selector, raw, bytes);
    return chip_levels::LevelFromDevice(*coding_.encoding, static_cast<SHORT>(static_cast<USHORT>(raw)));
}

ULONG CChipFeatureUnit::EncodeLevel(UCHAR selector, LONG value, ULONG bytes) {
    if (bytes == 1) return CUacFeatureUnit::EncodeLevel(selector, value, bytes);
    return static_cast<USHORT>(chip_levels::LevelToDevice(*coding_.encoding, value));
}

// The one-byte tones keep the device's range; every two-byte level reports
// the encoding's.
void CChipFeatureUnit::RangeFromAnswers(UCHAR selector, ULONG bytes, const ULONG answers[3], PLONG maximum,
                                        PLONG minimum, PLONG step) {
    if (bytes == 1) {
        CUacFeatureUnit::RangeFromAnswers(selector, bytes, answers, maximum, minimum, step);
        return;
    }
    *maximum = coding_.encoding->maximum;
    *minimum = coding_.encoding->minimum;
    *step = coding_.encoding->step;
}
