#include "driver/usb/hva1_nodes.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "driver/adapter/wave_format_tag.h"
#include "driver/usb/hal_event.h"
#include "driver/usb/unit_persistence.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/dsp/vector.h"

namespace {

// Register 1's bits 4-5 carry the chip switch.
constexpr USHORT kSwitchMask = 0x30;
constexpr USHORT kSwitchSet = 0x10;
constexpr USHORT kSwitchClear = 0x30;

}  // namespace

NTSTATUS CHva1ProcessingSlots::Reserved1() { return STATUS_SUCCESS; }
NTSTATUS CHva1ProcessingSlots::Reserved2() { return STATUS_SUCCESS; }
NTSTATUS CHva1ProcessingSlots::SetFormat(const WAVEFORMATEXTENSIBLE*) { return STATUS_SUCCESS; }
NTSTATUS CHva1ProcessingSlots::ResetLimiters() { return STATUS_SUCCESS; }
NTSTATUS CHva1ProcessingSlots::Reset() { return STATUS_SUCCESS; }

CHva1SoftMuteNode::CHva1SoftMuteNode(PUNKNOWN outerUnknown, ULONG id) : CHva1ProcessingMute(outerUnknown, id) {}

NTSTATUS CHva1SoftMuteNode::SetValue(ULONG channel, UCHAR value) {
    PAGED_CODE();
    if (channel >= ReportedChannelCount()) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = values_.Set(channel, value);
    if (NT_SUCCESS(status))
        unit_persistence::WriteChannelValue(Device(), GetId(), EndpointType(), channel, &value,
                                            sizeof(value));
    return status;
}

NTSTATUS CHva1SoftMuteNode::ApplyAll(ULONG) { return STATUS_SUCCESS; }

NTSTATUS CHva1SoftMuteNode::SaveAll() { return STATUS_SUCCESS; }

// The values stored for the new hint come back without a device request.
NTSTATUS CHva1SoftMuteNode::SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) {
    PAGED_CODE();
    CBoolNode::SetEndpointType(endpointType, nullptr);
    for (ULONG c = 0; c < ReportedChannelCount(); ++c) {
        UCHAR value = 0;
        values_.Get(c, &value);
        if (unit_persistence::ReadChannelValue(Device(), GetId(), endpointType, c, &value, sizeof(value)))
            values_.Set(c, value);
    }
    PublishControlChange(callbackObject, GetId());
    return STATUS_SUCCESS;
}

CHva1SpdifVolumeNode::CHva1SpdifVolumeNode(PUNKNOWN outerUnknown, ULONG id) : CUacVolumeNode(outerUnknown, id) {}

NTSTATUS CHva1SpdifVolumeNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacVolumeNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IAudioUnit, static_cast<IAudioUnit*>(this)}});
}

float CHva1SpdifVolumeNode::GainOf(LONG level) {
    if (level == kSilence) return 0.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(level) / 1310720.0));
}

NTSTATUS CHva1SpdifVolumeNode::InitSpdifVolume(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    NTSTATUS status = InitLevel(featureUnit, selector, device);
    if (!NT_SUCCESS(status)) return status;
    const ULONG count = levels_.ChannelCount();
    if (!gains_.Allocate(NonPagedPool, usb_tags::kHva1, count)) return STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG c = 0; c < count; ++c) gains_[c] = GainOf(levels_.Values()[c]);
    gainCount_ = count;
    return STATUS_SUCCESS;
}

// Every level the node keeps (a set, a re-read, a restore) reaches the gain.
void CHva1SpdifVolumeNode::OnLevelKept(ULONG channel, LONG level) {
    if (channel < gainCount_) std::atomic_ref<float>(gains_[channel]).store(GainOf(level), std::memory_order_relaxed);
}

float CHva1SpdifVolumeNode::Gain(ULONG channel) const {
    return channel < gainCount_ ? std::atomic_ref<float>(gains_[channel]).load(std::memory_order_relaxed) : 0.0f;
}

NTSTATUS CHva1SpdifVolumeNode::Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) {
    if (EndpointType() != kHva1SpdifHint || format == nullptr || EffectiveFormatTag(*format) != WAVE_FORMAT_PCM)
        return STATUS_SUCCESS;
    if (!gains_ || data == nullptr) return STATUS_UNSUCCESSFUL;
    auto* const* channels = static_cast<float* const*>(data);
    const ULONG count = std::min<ULONG>({format->Format.nChannels, kMaxFormatChannels, gainCount_});
    if (std::any_of(channels, channels + count, [](const float* channel) { return channel == nullptr; }))
        return STATUS_UNSUCCESSFUL;
    for (ULONG c = 0; c < count; ++c) dsp::MultiplyByConstantInPlace(Gain(c), channels[c], static_cast<int>(frames));
    return STATUS_SUCCESS;
}

CHva1SwitchNode::CHva1SwitchNode(PUNKNOWN outerUnknown, ULONG id) : CSwitchNode22(outerUnknown, id) {}

NTSTATUS CHva1SwitchNode::InitSingleSwitch(IHva1ChipAccess* chip, PDEVICE_OBJECT device) {
    PAGED_CODE();
    if (chip == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = Init(0, 1);
    if (!NT_SUCCESS(status)) return status;
    chip_ = chip;
    device_ = device;
    UCHAR value = 0;
    unit_persistence::ReadNodeValue(device_, GetId(), &value, sizeof(value));
    return values_.Set(0, value);
}

NTSTATUS CHva1SwitchNode::GetValue(ULONG channel, PUCHAR value) {
    if (channel != 0) return STATUS_INVALID_PARAMETER;
    return CBoolNode::GetValue(channel, value);
}

// A value the chip refused is neither kept nor persisted.
NTSTATUS CHva1SwitchNode::SetValue(ULONG channel, UCHAR value) {
    PAGED_CODE();
    if (channel != 0 || chip_ == nullptr) return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(lock_);
    const NTSTATUS status =
        chip_->WriteChipRegister(hva1_registers::kLedAndRoute, value != 0 ? kSwitchSet : kSwitchClear, kSwitchMask);
    if (!NT_SUCCESS(status)) return status;
    values_.Set(0, value);
    unit_persistence::WriteNodeValue(device_, GetId(), &value, sizeof(value));
    return STATUS_SUCCESS;
}
