#include "driver/usb/chip_feature_unit.h"

#include "driver/usb/feature_unit_rows.h"
#include "driver/usb/uac_request.h"

namespace {

constexpr ULONG kMinFeatureUnitLength = 7;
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

bool CChipFeatureUnit::IsOneByte(UCHAR selector) const { return coding_.oneByteTones && IsToneSelector(selector); }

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

NTSTATUS CChipFeatureUnit::GetControl(UCHAR selector, ULONG channel, PLONG value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR wire = 0;
    NTSTATUS status = LevelChannel(selector, channel, &wire);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = IsOneByte(selector) ? 1 : 2;
    UCHAR answer[2] = {};
    status = Transfer(kUacGetCur, selector, wire, answer, bytes);
    if (!NT_SUCCESS(status)) return status;
    const ULONG raw = ULONG(answer[0] | (answer[1] << 8));
    *value = bytes == 1 ? LevelFromDevice(raw, 1)
                        : chip_levels::LevelFromDevice(*coding_.encoding, static_cast<SHORT>(static_cast<USHORT>(raw)));
    return STATUS_SUCCESS;
}

NTSTATUS CChipFeatureUnit::SetControl(UCHAR selector, ULONG channel, LONG value) {
    UCHAR wire = 0;
    const NTSTATUS status = LevelChannel(selector, channel, &wire);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = IsOneByte(selector) ? 1 : 2;
    const ULONG device = bytes == 1 ? LevelToDevice(value, 1)
                                    : static_cast<USHORT>(chip_levels::LevelToDevice(*coding_.encoding, value));
    UCHAR out[2] = {static_cast<UCHAR>(device), static_cast<UCHAR>(device >> 8)};
    return Transfer(kUacSetCur, selector, wire, out, bytes);
}

NTSTATUS CChipFeatureUnit::GetRange(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) {
    if (maximum == nullptr || minimum == nullptr || step == nullptr) return STATUS_INVALID_PARAMETER;
    ULONG n = 0;
    NTSTATUS status = GetChannelCount(selector, &n);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = IsOneByte(selector) ? 1 : 2;
    ULONG answers[3] = {};
    status = ReadRange(selector, RangeChannel(selector, n), bytes, answers);
    if (!NT_SUCCESS(status)) return status;
    if (bytes == 1) {
        ScaleRange(answers, bytes, maximum, minimum, step);
    } else {
        *maximum = coding_.encoding->maximum;
        *minimum = coding_.encoding->minimum;
        *step = coding_.encoding->step;
    }
    return STATUS_SUCCESS;
}
