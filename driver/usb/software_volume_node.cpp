#include <algorithm>
#include <atomic>

#include "driver/adapter/wave_format_tag.h"
#include "driver/effects/pow_by_table.h"
#include "driver/usb/hal_event.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/unit_persistence.h"
#include "platform/dsp/vector.h"

namespace {

constexpr ULONG kGainTag = kernel::PoolTag("VTag");

// 10^(dB / 20), the exponent quantised to 0.1 dB by the table.
float GainOf(LONG level) { return PowByTableF(10.0f, static_cast<float>(level) / 65536.0f / 20.0f); }

}  // namespace

CUacSoftwareVolumeNode::CUacSoftwareVolumeNode(PUNKNOWN outerUnknown, ULONG id) : CUacVolumeNode(outerUnknown, id) {}

NTSTATUS CUacSoftwareVolumeNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacVolumeNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object,
                           {{&IID_ISelectorInput, static_cast<ISelectorInput*>(this)},
                            {&IID_IAudioUnit, static_cast<IAudioUnit*>(this)}});
}

NTSTATUS CUacSoftwareVolumeNode::InitSoftwareVolume(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    NTSTATUS status = InitLevel(featureUnit, selector, device);
    if (!NT_SUCCESS(status)) return status;
    const ULONG count = levels_.ChannelCount();
    if (!gains_.Allocate(NonPagedPool, kGainTag, ULONGLONG(count) + 1)) return STATUS_INSUFFICIENT_RESOURCES;
    gainCount_ = count + 1;
    for (ULONG c = 0; c < count; ++c) gains_[c] = GainOf(levels_.Values()[c]);
    return STATUS_SUCCESS;
}

void CUacSoftwareVolumeNode::OnLevelKept(ULONG channel, LONG level) {
    // The stream reads the gain while a property request sets it.
    if (channel < gainCount_) std::atomic_ref<float>(gains_[channel]).store(GainOf(level), std::memory_order_relaxed);
}

float CUacSoftwareVolumeNode::Gain(ULONG channel) const { return channel < gainCount_ ? std::atomic_ref<float>(gains_[channel]).load(std::memory_order_relaxed) : 0.0f; }

// The stored values of every channel the node holds, not only the reported
// ones, reach the gains: the stream may scale more channels than KS sees.
NTSTATUS CUacSoftwareVolumeNode::SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) {
    PAGED_CODE();
    {
        KernelMutexScope hold(deviceLock_);
        RestoreForEndpointType(endpointType);
        for (ULONG c = 0; c < levels_.ChannelCount(); ++c) {
            LONG value = 0;
            levels_.Get(c, &value);
            if (unit_persistence::ReadChannelValue(Device(), GetId(), endpointType, c, &value, sizeof(value)))
                SetOneChannel(c, value, nullptr);
        }
    }
    PublishControlChange(callbackObject, GetId());
    PublishControlChange(callbackObject, GetId());
    return STATUS_SUCCESS;
}

NTSTATUS CUacSoftwareVolumeNode::SelectionChanging(ULONG, ULONG) { return STATUS_SUCCESS; }

NTSTATUS CUacSoftwareVolumeNode::SetSelectedInput(ULONG selection) {
    selectedInput_.store(selection, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CUacSoftwareVolumeNode::SetInputNumber(ULONG input) {
    inputNumber_.store(input, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CUacSoftwareVolumeNode::Reserved1() { return STATUS_SUCCESS; }
NTSTATUS CUacSoftwareVolumeNode::Reserved2() { return STATUS_SUCCESS; }
NTSTATUS CUacSoftwareVolumeNode::SetFormat(const WAVEFORMATEXTENSIBLE*) { return STATUS_SUCCESS; }
NTSTATUS CUacSoftwareVolumeNode::ResetLimiters() { return STATUS_SUCCESS; }
NTSTATUS CUacSoftwareVolumeNode::Reset() { return STATUS_SUCCESS; }

NTSTATUS CUacSoftwareVolumeNode::Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) {
    if (selectedInput_.load(std::memory_order_relaxed) != inputNumber_.load(std::memory_order_relaxed) ||
        format == nullptr || EffectiveFormatTag(*format) != WAVE_FORMAT_PCM ||
        format->Format.nChannels == 0)
        return STATUS_SUCCESS;
    if (!gains_ || data == nullptr) return STATUS_UNSUCCESSFUL;
    auto* const* channels = static_cast<float* const*>(data);
    // The gain array's spare entry is no channel: only the node's channels scale.
    const ULONG count = std::min<ULONG>({format->Format.nChannels, kMaxFormatChannels, gainCount_ - 1});
    for (ULONG c = 0; c < count; ++c) {
        if (channels[c] == nullptr) return STATUS_UNSUCCESSFUL;
        dsp::MultiplyByConstantInPlace(Gain(c), channels[c], static_cast<int>(frames));
    }
    return STATUS_SUCCESS;
}
