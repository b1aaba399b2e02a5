// The engine's format lists: every format it was given, and the 2-channel
// ones that headphone-type render endpoints offer. A variant may edit them
// when its engine is named, possibly while clients stream, so every reader
// and editor holds the engine mutex. The endpoint type is read before the
// mutex is taken: it asks the terminals, whose own locks are never taken
// inside the engine's.
#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/stream_engine.h"
#include "driver/adapter/wave_format_check.h"

namespace {

// Endpoint types whose render engines offer only stereo (HP, SPDIF, HeadSet,
// FHP).
constexpr ULONG kStereoOnlyEndpointTypes[] = {2, 3, 14, 17};

// A WAVE_FORMAT_EXTENSIBLE request carries at least this much after the
// 18-byte header; one claiming less cannot be a full record.

bool ChannelCountAccepted(WORD channels) { return channels >= 1 && channels <= CStreamEngine::kMaxChannels; }

NTSTATUS CopyFormatAt(const CPtrList* list, ULONG index, PWAVEFORMATEXTENSIBLE format) {
    if (format == nullptr) return STATUS_INVALID_PARAMETER;
    if (list == nullptr) return STATUS_UNSUCCESSFUL;
    PVOID record = nullptr;
    if (!list->GetAt(index, &record)) return STATUS_INVALID_PARAMETER;
    std::memcpy(format, record, sizeof(WAVEFORMATEXTENSIBLE));
    return STATUS_SUCCESS;
}

WORD SubFormatTag(const WAVEFORMATEXTENSIBLE& record) { return static_cast<WORD>(record.SubFormat.Data1 & 0xFFFF); }

}  // namespace

NTSTATUS CStreamEngine::AddFormat(const WAVEFORMATEXTENSIBLE* format) {
    PAGED_CODE();
    if (format == nullptr || !ChannelCountAccepted(format->Format.nChannels)) return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(mutex_);
    if (formats_ == nullptr || stereoFormats_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    CPtrList* targets[] = {formats_, format->Format.nChannels == 2 ? stereoFormats_ : nullptr};
    for (CPtrList* list : targets) {
        if (list == nullptr) continue;
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(WAVEFORMATEXTENSIBLE), pool_tags::kStreamEngine));
        if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        std::memcpy(copy, format, sizeof(WAVEFORMATEXTENSIBLE));
        if (list->AddTail(copy) == nullptr) {
            ExFreePoolWithTag(copy, pool_tags::kStreamEngine);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return STATUS_SUCCESS;
}

void CStreamEngine::RemoveFormats(FormatPredicate drop) {
    PAGED_CODE();
    KernelMutexScope hold(mutex_);
    for (CPtrList* list : {formats_, stereoFormats_}) {
        if (list == nullptr) continue;
        POSITION position = list->GetHeadPosition();
        POSITION current = position;
        PVOID data = nullptr;
        while (list->GetNext(&position, &data)) {
            if (drop(*static_cast<const WAVEFORMATEXTENSIBLE*>(data))) {
                list->RemoveAt(current);
                ExFreePoolWithTag(data, pool_tags::kStreamEngine);
            }
            current = position;
        }
    }
}

// An engine never offers an empty list: where the stereo rule would leave
// nothing (an engine with only multichannel formats), the full list stands.
CPtrList* CStreamEngine::FormatsOffered(ULONG endpointType) {
    if (direction_ == kEngineDirectionRender && stereoFormats_ != nullptr && !stereoFormats_->IsEmpty()) {
        for (ULONG stereoOnly : kStereoOnlyEndpointTypes)
            if (endpointType == stereoOnly) return stereoFormats_;
    }
    return formats_;
}

ULONG CStreamEngine::GetFormatCount() {
    const ULONG type = direction_ == kEngineDirectionRender ? GetEndpointType() : 0;
    KernelMutexScope hold(mutex_);
    const CPtrList* offered = FormatsOffered(type);
    return offered == nullptr ? 0 : static_cast<ULONG>(offered->GetCount());
}

NTSTATUS CStreamEngine::GetFormat(ULONG index, PWAVEFORMATEXTENSIBLE format) {
    const ULONG type = direction_ == kEngineDirectionRender ? GetEndpointType() : 0;
    KernelMutexScope hold(mutex_);
    return CopyFormatAt(FormatsOffered(type), index, format);
}

ULONG CStreamEngine::GetFullFormatCount() {
    KernelMutexScope hold(mutex_);
    return formats_ == nullptr ? 0 : static_cast<ULONG>(formats_->GetCount());
}

NTSTATUS CStreamEngine::GetFullFormat(ULONG index, PWAVEFORMATEXTENSIBLE format) {
    KernelMutexScope hold(mutex_);
    return CopyFormatAt(formats_, index, format);
}

// The request comes from outside (a KS data format): a plain WAVEFORMATEX is
// read for its 18 bytes only, an extensible one for at most the 40 bytes of
// a record, and only when its cbSize says it holds them.
NTSTATUS CStreamEngine::FindFormat(PWAVEFORMATEX format) {
    if (format == nullptr) return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(mutex_);
    if (formats_ == nullptr || !ChannelCountAccepted(format->nChannels)) return STATUS_NO_MATCH;
    const bool extensible = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    if (extensible && format->cbSize < kExtensibleExtraBytes) return STATUS_NO_MATCH;

    POSITION position = formats_->GetHeadPosition();
    PVOID data = nullptr;
    while (formats_->GetNext(&position, &data)) {
        const auto* record = static_cast<const WAVEFORMATEXTENSIBLE*>(data);
        if (extensible) {
            if (std::memcmp(record, format, sizeof(WAVEFORMATEXTENSIBLE)) == 0) return STATUS_SUCCESS;
            continue;
        }
        if (record->Format.nChannels != format->nChannels || record->Format.nSamplesPerSec != format->nSamplesPerSec ||
            record->Format.wBitsPerSample != format->wBitsPerSample || SubFormatTag(*record) != format->wFormatTag)
            continue;
        // The record's rates and alignment replace the request's; the
        // request keeps its own tag and carries nothing after the header.
        const WORD tag = format->wFormatTag;
        std::memcpy(format, record, offsetof(WAVEFORMATEX, cbSize));
        format->wFormatTag = tag;
        format->cbSize = 0;
        return STATUS_SUCCESS;
    }
    return STATUS_NO_MATCH;
}
