// The device's ASIO settings: the per-engine records made when the hardware
// starts, the stored sample type, latency and rate, and the reset events
// that tell every client a setting changed.
#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/registry_settings.h"
#include "driver/adapter/usb_audio_device.h"
#include "driver/adapter/usb_device_ids.h"
#include "platform/kernel/object_manager.h"

namespace {

constexpr PCWSTR kSampleTypeValue = u"ASIOMLDataBitDepth";
constexpr PCWSTR kLatencyValue = u"ASIOMLDataLatency";
constexpr PCWSTR kRateValue = u"ASIOMLSampleRate";

// The stored 4-byte value, or its status.
NTSTATUS ReadStored(PDEVICE_OBJECT deviceObject, PCWSTR name, ULONG* value) {
    ULONG stored = 0;
    const NTSTATUS status =
        RegistrySettings::ReadWrite(deviceObject, kRegistryRead, nullptr, name, REG_DWORD, &stored, sizeof(stored));
    if (NT_SUCCESS(status)) *value = stored;
    return status;
}

const device_ids::AsioProductType* ProductTypeOf(USHORT vendorId, USHORT productId) {
    for (const device_ids::AsioProductType& row : device_ids::kAsioProductSampleTypes)
        if (row.product.vendorId == vendorId && row.product.productId == productId) return &row;
    return nullptr;
}

}  // namespace

// A stored value outside what the driver can serve (a latency index above
// 7, a type it does not know, a rate the ASIO engines lack) keeps the
// default: these values are read back from a registry anyone may edit.
NTSTATUS CUsbAudioDevice::SetUpAsio() {
    PAGED_CODE();
    FreeAsioRecords();
    const ULONG engines = GetEngineCount();
    if (engines != 0) {
        asioRecords_ = static_cast<asio::EngineRecord*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(asio::EngineRecord) * engines, pool_tags::kUsbDevice));
        asioRings_ = static_cast<asio::RingState*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(asio::RingState) * engines, pool_tags::kUsbDevice));
        if (asioRecords_ == nullptr || asioRings_ == nullptr) {
            FreeAsioRecords();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(asioRecords_, 0, sizeof(asio::EngineRecord) * engines);
        std::memset(asioRings_, 0, sizeof(asio::RingState) * engines);
        asioRecordCount_ = engines;
    }
    asioSampleType_ = asioRequestedType_ = asio::kDefaultSampleType;
    asioLatencyIndex_ = asio::kDefaultLatencyIndex;
    asioSampleRate_ = asio::kDefaultSampleRate;

    ULONG value = 0;
    const NTSTATUS typeRead = ReadStored(functionalDeviceObject_, kSampleTypeValue, &value);
    if (NT_SUCCESS(typeRead) && asio::IsKnownType(value)) asioSampleType_ = asioRequestedType_ = value;
    if (NT_SUCCESS(ReadStored(functionalDeviceObject_, kLatencyValue, &value)) && value < asio::kLatencyCount)
        asioLatencyIndex_ = value;
    if (NT_SUCCESS(ReadStored(functionalDeviceObject_, kRateValue, &value)) && value < asio::kLowestDsdRate &&
        NT_SUCCESS(AsioCheckRate(value, asio::kModePcm)))
        asioSampleRate_ = value;

    if (typeRead == STATUS_OBJECT_NAME_NOT_FOUND && AsioEngineCount() != 0) {
        if (const device_ids::AsioProductType* row = ProductTypeOf(vendorId_, productId_)) {
            asioSampleType_ = asioRequestedType_ = row->sampleType;
            PersistAsioValue(kSampleTypeValue, row->sampleType);
        }
    }
    return STATUS_SUCCESS;
}

void CUsbAudioDevice::FreeAsioRecords() {
    if (asioRecords_ != nullptr) ExFreePoolWithTag(asioRecords_, pool_tags::kUsbDevice);
    if (asioRings_ != nullptr) ExFreePoolWithTag(asioRings_, pool_tags::kUsbDevice);
    asioRecords_ = nullptr;
    asioRings_ = nullptr;
    asioRecordCount_ = 0;
}

// Registry write failures are not reported: the setting holds until the
// device goes.
void CUsbAudioDevice::PersistAsioValue(PCWSTR name, ULONG value) {
    RegistrySettings::ReadWrite(functionalDeviceObject_, kRegistryWrite, nullptr, name, REG_DWORD, &value,
                                sizeof(value));
}

void CUsbAudioDevice::PersistSampleType(ULONG sampleType) { PersistAsioValue(kSampleTypeValue, sampleType); }
void CUsbAudioDevice::PersistLatency(ULONG latencyIndex) { PersistAsioValue(kLatencyValue, latencyIndex); }
void CUsbAudioDevice::PersistSampleRate(ULONG rate) { PersistAsioValue(kRateValue, rate); }

void CUsbAudioDevice::SignalResetEvents() {
    for (PLIST_ENTRY entry = asioClients_.Flink; entry != &asioClients_; entry = entry->Flink) {
        auto* client = CONTAINING_RECORD(entry, asio::ClientRecord, links);
        if (client->resetEvent != nullptr) KeSetEvent(client->resetEvent, IO_SOUND_INCREMENT, FALSE);
    }
}
