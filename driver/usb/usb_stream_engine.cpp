#include "driver/usb/usb_stream_engine.h"

#include <cstring>

#include "driver/adapter/adapter_common.h"
#include "driver/adapter/list_element.h"
#include "driver/usb/usb_pool_tags.h"

CUsbStreamEngine::CUsbStreamEngine(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CStreamEngine(outerUnknown, interfaceNumber), interfaceNumber_(interfaceNumber), terminalNodeId_(terminalNodeId) {}

CUsbStreamEngine::~CUsbStreamEngine() {
    if (altSettings_ == nullptr) return;
    PVOID entry = nullptr;
    while (altSettings_->RemoveHead(&entry)) ExFreePoolWithTag(entry, usb_tags::kStreamEngine);
    delete altSettings_;
}

NTSTATUS CUsbStreamEngine::Init(ULONG direction, IAdapterCommon* hal) {
    PAGED_CODE();
    if (altSettings_ == nullptr) altSettings_ = new (NonPagedPool, usb_tags::kStreamEngine) CPtrList;
    if (altSettings_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = CStreamEngine::Init(direction);
    if (NT_SUCCESS(status)) hal_ = hal;
    return status;
}

NTSTATUS CUsbStreamEngine::AddFormat(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting) {
    PAGED_CODE();
    NTSTATUS status = CStreamEngine::AddFormat(format);
    if (!NT_SUCCESS(status)) return status;
    if (altSettings_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    auto* entry = static_cast<AltSettingEntry*>(
        ExAllocatePoolWithTag(PagedPool, sizeof(AltSettingEntry), usb_tags::kStreamEngine));
    if (entry == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    entry->alternateSetting = alternateSetting;
    std::memcpy(&entry->format, format, sizeof(entry->format));
    if (altSettings_->AddTail(entry) == nullptr) {
        ExFreePoolWithTag(entry, usb_tags::kStreamEngine);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::FindAltSetting(const WAVEFORMATEXTENSIBLE* format, PUCHAR alternateSetting) {
    if (format == nullptr || alternateSetting == nullptr || altSettings_ == nullptr) return STATUS_INVALID_PARAMETER;
    POSITION position = altSettings_->GetHeadPosition();
    PVOID data = nullptr;
    while (altSettings_->GetNext(&position, &data)) {
        const auto* entry = static_cast<const AltSettingEntry*>(data);
        if (std::memcmp(&entry->format, format, sizeof(*format)) != 0) continue;
        *alternateSetting = entry->alternateSetting;
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

ULONG CUsbStreamEngine::AltSettingCount() const { return ListCount(altSettings_); }

NTSTATUS CUsbStreamEngine::FindEntity(ULONG id, IAudioNode** entity) {
    if (entity == nullptr) return STATUS_INVALID_PARAMETER;
    *entity = nullptr;
    for (ULONG i = 0; i < GetEntityCount(); ++i) {
        IAudioNode* candidate = nullptr;
        if (NT_SUCCESS(GetEntity(i, &candidate)) && candidate->GetId() == id) *entity = candidate;
    }
    return *entity != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
