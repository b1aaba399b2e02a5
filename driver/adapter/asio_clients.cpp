// The ASIO interface's clients: one record per open file object on a
// checked list, its reset event, and closing a client as its file closes
// (or as the device goes, for every client still listed).
#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/kernel/object_manager.h"

namespace {

// The handle as a referenced kernel event of the calling process.
NTSTATUS ReferenceUserEvent(HANDLE handle, PKEVENT* event) {
    PVOID object = nullptr;
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    *event = NT_SUCCESS(status) ? static_cast<PKEVENT>(object) : nullptr;
    return status;
}

}  // namespace

NTSTATUS CUsbAudioDevice::ReferenceAsioEvent(HANDLE handle, PKEVENT* event) {
    return ReferenceUserEvent(handle, event);
}

asio::ClientRecord* CUsbAudioDevice::FindAsioClient(PFILE_OBJECT fileObject) {
    if (fileObject == nullptr) return nullptr;
    for (PLIST_ENTRY entry = asioClients_.Flink; entry != &asioClients_; entry = entry->Flink) {
        auto* client = CONTAINING_RECORD(entry, asio::ClientRecord, links);
        if (client->fileObject == fileObject) return client;
    }
    return nullptr;
}

NTSTATUS CUsbAudioDevice::AsioOpen(PFILE_OBJECT fileObject) {
    PAGED_CODE();
    if (fileObject == nullptr) return STATUS_UNSUCCESSFUL;
    auto* client = static_cast<asio::ClientRecord*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(asio::ClientRecord), pool_tags::kUsbDevice));
    if (client == nullptr) return STATUS_UNSUCCESSFUL;
    std::memset(client, 0, sizeof(*client));
    client->fileObject = fileObject;
    KernelMutexScope lock(asioPowerMutex_);
    client->sampleType = asioSampleType_;
    client->latencyIndex = asioLatencyIndex_;
    client->sampleRate = asioSampleRate_;
    client->mode = asio::kModePcm;
    InsertHeadList(&asioClients_, &client->links);
    return STATUS_SUCCESS;
}

NTSTATUS CUsbAudioDevice::AsioReserved(PFILE_OBJECT) { return STATUS_UNSUCCESSFUL; }

NTSTATUS CUsbAudioDevice::AsioClose(PFILE_OBJECT fileObject) {
    PAGED_CODE();
    KernelMutexScope lock(asioPowerMutex_);
    asio::ClientRecord* client = FindAsioClient(fileObject);
    if (client == nullptr) return STATUS_UNSUCCESSFUL;
    CloseAsioClient(client);
    return STATUS_SUCCESS;
}

// The owner's requested sample type becomes effective (and stored) as it
// leaves, or as any client leaves while nobody owns the buffers.
void CUsbAudioDevice::CloseAsioClient(asio::ClientRecord* client) {
    if (client->buffersPrepared != 0) UnmapOwnerBuffers(client);
    const bool wasOwner = asioOwner_ == client;
    if (wasOwner) {
        SetAsioOwner(nullptr);
        InterlockedExchange(&asioOwned_, 0);
    }
    if (wasOwner || asioOwner_ == nullptr) {
        asioSampleType_ = asioRequestedType_;
        PersistSampleType(asioRequestedType_);
    }
    if (client->resetEvent != nullptr) ObDereferenceObject(client->resetEvent);
    client->resetEvent = nullptr;
    RemoveEntryList(&client->links);
    ExFreePoolWithTag(client, pool_tags::kUsbDevice);
}

// The device is going: every client still open is closed as its file's
// close would, so no ring stays mapped, no engine client open and no event
// referenced once the variant is released.
void CUsbAudioDevice::CloseAllAsioClients() {
    KernelMutexScope lock(asioPowerMutex_);
    while (!IsListEmpty(&asioClients_))
        CloseAsioClient(CONTAINING_RECORD(asioClients_.Flink, asio::ClientRecord, links));
}

NTSTATUS CUsbAudioDevice::AsioSetEvent(PFILE_OBJECT fileObject, HANDLE event) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        if (client.resetEvent != nullptr) return STATUS_INVALID_PARAMETER;
        return ReferenceAsioEvent(event, &client.resetEvent);
    });
}

NTSTATUS CUsbAudioDevice::AsioReleaseEvent(PFILE_OBJECT fileObject) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        PKEVENT event = client.resetEvent;
        client.resetEvent = nullptr;
        if (event == nullptr) return STATUS_INVALID_PARAMETER;
        ObDereferenceObject(event);
        return STATUS_SUCCESS;
    });
}
