#include "driver/usb/hva1_feature_unit13.h"

#include "driver/adapter/audio_hal.h"
#include "driver/adapter/registry_settings.h"
#include "driver/usb/feature_unit_builder.h"
#include "driver/usb/hva1_nodes.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/chip_level_encoding.h"

namespace {

using chip_levels::kSilence;
constexpr USHORT kDeviceSilence = 0x8000;
constexpr UCHAR kRangeChannel = 1;
constexpr USHORT kLedMask = 0x30;
constexpr USHORT kLedOn = 0x30;
constexpr USHORT kLedOff = 0x10;

// Applied level (what the listener hears) and the chip's value, 1/256 dB.
constexpr Hva1LevelRow kLevelTable[] = {
    {0, 0},          {-62, -256},     {-128, -512},    {-192, -768},    {-263, -1024},   {-331, -1280},
    {-402, -1536},   {-477, -1792},   {-556, -2048},   {-638, -2304},   {-717, -2560},   {-804, -2816},
    {-894, -3072},   {-989, -3328},   {-1088, -3584},  {-1188, -3840},  {-1298, -4096},  {-1411, -4352},
    {-1529, -4608},  {-1657, -4864},  {-1785, -5120},  {-1920, -5376},  {-2082, -5632},  {-2240, -5888},
    {-2420, -6144},  {-2612, -6400},  {-2816, -6656},  {-3072, -6912},  {-3303, -7168},  {-3584, -7424},
    {-3917, -7680},  {-4301, -7936},  {-4788, -8192},  {-5402, -8448},  {-6221, -8704},  {-7578, -8960},
    {-8500, -9216},  {-8832, -9728},  {-32768, -9728},
};
constexpr ULONG kRows = sizeof(kLevelTable) / sizeof(kLevelTable[0]);
static_assert(kRows == 39);

constexpr FeatureRow kSpdifRows[] = {
    {.selector = kSelectorMute, .build = &BuildRow<CHva1SpdifMuteNode, &CUacSwitchNode::InitBoolean>},
    {.selector = kSelectorVolume, .build = &BuildRow<CHva1SpdifVolumeNode, &CHva1SpdifVolumeNode::InitSpdifVolume>},
};

UCHAR ReadLedSetting(PDEVICE_OBJECT device, PCWSTR name) {
    UCHAR value = 0;
    if (!NT_SUCCESS(RegistrySettings::ReadWriteBinary(device, kRegistryRead, &value, sizeof(value), name)))
        return 0;
    return value;
}

}  // namespace

CHva1FeatureUnit13::CHva1FeatureUnit13(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacFeatureUnit(outerUnknown, provisionalId) {}

std::span<const Hva1LevelRow> CHva1FeatureUnit13::Table() { return kLevelTable; }

// The first row at or below the level answers; a level above 0 dB takes row
// 0, one below the last row takes the last row.
SHORT CHva1FeatureUnit13::DeviceForApplied(LONG applied) {
    for (ULONG row = 0; row < kRows; ++row) {
        if (kLevelTable[row].applied == applied) return kLevelTable[row].device;
        if (kLevelTable[row].applied < applied) return kLevelTable[row == 0 ? 0 : row - 1].device;
    }
    return kLevelTable[kRows - 1].device;
}

// The row before the first one whose device value lies below; past the
// table the device value itself, which the set above sends back unchanged.
LONG CHva1FeatureUnit13::AppliedForDevice(SHORT device) {
    for (ULONG row = 1; row < kRows; ++row)
        if (kLevelTable[row].device < device) return kLevelTable[row - 1].applied;
    return device;
}

NTSTATUS CHva1FeatureUnit13::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    needMuteLed_ = ReadLedSetting(device, u"NeedMuteLED");
    reverseMuteLed_ = ReadLedSetting(device, u"ReverseMuteLED");
    chip_ = Hva1ChipAccessOf(hal);
    return CUacFeatureUnit::Init(descriptor, available, owner, hal);
}

NTSTATUS CHva1FeatureUnit13::BuildNodes(CAudioHal* hal) { return BuildOnlyRows(hal, usb_tags::kHva1, kSpdifRows); }

NTSTATUS CHva1FeatureUnit13::SetControl(UCHAR selector, ULONG channel, UCHAR value) {
    const NTSTATUS status = CUacFeatureUnit::SetControl(selector, channel, value);
    if (!NT_SUCCESS(status) || selector != kSelectorMute || needMuteLed_ == 0 || chip_ == nullptr) return status;
    const bool ledOn = reverseMuteLed_ != 0 ? value == 0 : value != 0;
    chip_->WriteChipRegister(hva1_registers::kLedAndRoute, ledOn ? kLedOn : kLedOff, kLedMask);
    return status;
}

// Presence is asked of the logical channel before the surround pairs are
// exchanged for the wire.
NTSTATUS CHva1FeatureUnit13::LevelChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel) {
    ULONG count = 0;
    const NTSTATUS status = GetChannelCount(selector, &count);
    if (!NT_SUCCESS(status)) return status;
    if (channel >= count) return STATUS_INVALID_PARAMETER;
    const ULONG logical = count > 1 ? channel + 1 : channel;
    if (!EntryHas(selector, logical)) return STATUS_INVALID_PARAMETER;
    *wireChannel = SwapSurroundPairs(logical);
    return STATUS_SUCCESS;
}

LONG CHva1FeatureUnit13::DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes) {
    if (bytes == 1) return CUacFeatureUnit::DecodeLevel(selector, raw, bytes);
    if ((raw & 0xFFFF) == kDeviceSilence) return kSilence;
    return AppliedForDevice(static_cast<SHORT>(static_cast<USHORT>(raw))) * 256;
}

ULONG CHva1FeatureUnit13::EncodeLevel(UCHAR selector, LONG value, ULONG bytes) {
    if (bytes == 1) return CUacFeatureUnit::EncodeLevel(selector, value, bytes);
    if (value == kSilence) return kDeviceSilence;
    return static_cast<USHORT>(DeviceForApplied(value / 256));
}

// MAX, MIN and RES of channel 1; RES is asked but the step is the table's.
NTSTATUS CHva1FeatureUnit13::GetRange(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) {
    if (maximum == nullptr || minimum == nullptr || step == nullptr) return STATUS_INVALID_PARAMETER;
    if (LevelBytes(selector) == 1) return CUacFeatureUnit::GetRange(selector, maximum, minimum, step);
    if (!HasControl(selector)) return STATUS_INVALID_PARAMETER;
    ULONG answers[3] = {};
    const NTSTATUS status = ReadRange(selector, kRangeChannel, 2, answers);
    if (!NT_SUCCESS(status)) return status;
    const auto deviceMinimum = static_cast<SHORT>(static_cast<USHORT>(answers[1]));
    LONG lowest = deviceMinimum;
    for (ULONG row = 1; row < kRows; ++row) {
        if (kLevelTable[row].device < deviceMinimum) {
            lowest = kLevelTable[row].applied;
            break;
        }
    }
    *maximum = AppliedForDevice(static_cast<SHORT>(static_cast<USHORT>(answers[0]))) * 256;
    *minimum = lowest * 256;
    *step = kRangeStep;
    return STATUS_SUCCESS;
}
