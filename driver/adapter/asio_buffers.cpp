// ASIO's shared buffers: one ring per ASIO engine mapped into the owner's
// process, the ASIO path's own client on each engine, start and stop, and
// the data-path routine that copies between the rings and the transfers.
//
// Requests run at PASSIVE_LEVEL under the ASIO mutex. The data path runs at
// DISPATCH_LEVEL inside the engines' callbacks and takes the device spin
// lock (asioLock_) for ring positions, counters and the owner's buffer
// event; it never allocates and never waits. What the owner writes into a
// ring's header is never read: positions and sizes live in asioRings_.
#include <algorithm>
#include <cstring>

#include "driver/adapter/asio_engines.h"
#include "driver/adapter/engine_client_interface.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/usb_audio_device.h"
#include "driver/adapter/usb_device_ids.h"
#include "platform/io/mdl.h"
#include "platform/io/process_attach.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/structured_exception.h"
#include "platform/usb/usbdlib.h"

namespace {

constexpr UCHAR kStreamingVendorRequest = 7;
constexpr ULONG kPresetMillisecondsPerRequest = 2;

// The engine's client interface for one scope.
class EngineClients {
public:
    explicit EngineClients(CUsbAudioDevice& device, ULONG index) {
        IStreamEngine* engine = nullptr;
        PVOID answer = nullptr;
        if (NT_SUCCESS(device.GetEngine(index, &engine)) && engine != nullptr &&
            NT_SUCCESS(engine->QueryInterface(IID_IEngineClients, &answer)))
            clients_ = static_cast<IEngineClients*>(answer);
    }
    ~EngineClients() {
        if (clients_ != nullptr) clients_->Release();
    }
    EngineClients(const EngineClients&) = delete;
    EngineClients& operator=(const EngineClients&) = delete;
    IEngineClients* operator->() const { return clients_; }
    explicit operator bool() const { return clients_ != nullptr; }

private:
    IEngineClients* clients_ = nullptr;
};

asio::RingHeader* HeaderOf(const asio::EngineRecord& record) {
    return reinterpret_cast<asio::RingHeader*>(record.block);
}
PUCHAR RingOf(const asio::EngineRecord& record) { return record.block + sizeof(asio::RingHeader); }

// Silence is zero in PCM and the idle pattern in DSD.
BYTE SilenceOf(const asio::ClientRecord* owner) {
    return owner != nullptr && owner->mode == asio::kModeDsd ? asio::kDsdSilence : 0;
}

bool ListsProduct(USHORT vendorId, USHORT productId) {
    for (const device_ids::UsbProduct& row : device_ids::kAsioStreamingRequestProducts)
        if (row.vendorId == vendorId && row.productId == productId) return true;
    return false;
}

}  // namespace

asio::RingState CUsbAudioDevice::AsioRingStateOf(ULONG index) {
    SpinLockScope lock(asioLock_);
    return index < asioRecordCount_ ? asioRings_[index] : asio::RingState{};
}

void CUsbAudioDevice::SetAsioOwner(asio::ClientRecord* owner) {
    SpinLockScope lock(asioLock_);
    asioOwner_ = owner;
}

// ---- mapping ----

NTSTATUS CUsbAudioDevice::AsioMapBuffers(PFILE_OBJECT fileObject, const VOID* input, ULONG inputLength,
                                         PVOID output, ULONG outputLength, PULONG returned) {
    PAGED_CODE();
    if (returned != nullptr) *returned = 0;
    if (CheckPort()) return STATUS_INVALID_PARAMETER;
    if (input == nullptr || output == nullptr || returned == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        // Everything the caller sent is checked before anything is mapped:
        // a request that cannot be answered leaves no rings and no owner.
        const ULONGLONG addressBytes = 8ull * AsioEngineCount();
        if (addressBytes == 0) return STATUS_INVALID_PARAMETER;
        if (outputLength < addressBytes) return STATUS_BUFFER_TOO_SMALL;
        if (outputLength != addressBytes) return STATUS_INVALID_PARAMETER;
        if (inputLength < sizeof(asio::MapRequest)) return STATUS_INVALID_PARAMETER;
        asio::MapRequest request{};
        std::memcpy(&request, input, sizeof(request));
        if (sizeof(asio::MapRequest) + sizeof(asio::MapPair) * static_cast<ULONGLONG>(request.pairs) > inputLength)
            return STATUS_INVALID_PARAMETER;
        if (asioOwner_ != nullptr || client.buffersPrepared != 0) return STATUS_INVALID_PARAMETER;
        if ((client.mode == asio::kModeDsd) != (asioSampleRate_ >= asio::kLowestDsdRate))
            return STATUS_INVALID_PARAMETER;
        if (client.mode == asio::kModePcm && !asio::IsKnownType(client.sampleType)) return STATUS_INVALID_PARAMETER;

        SetAsioOwner(&client);
        InterlockedExchange(&asioOwned_, 1);
        NTSTATUS status = CreateRings(client);
        if (NT_SUCCESS(status)) {
            asioBufferFrames_ = request.bufferFrames;
            MarkRequestedChannels(reinterpret_cast<const asio::MapPair*>(static_cast<const BYTE*>(input) +
                                                                         sizeof(asio::MapRequest)),
                                  request.pairs);
            asioStreaming_ = false;
            ChooseNotifyEngine();
            status = OpenEngineClients(client);
        }
        if (!NT_SUCCESS(status)) {
            FreeRings();
            SetAsioOwner(nullptr);
            InterlockedExchange(&asioOwned_, 0);
            return status;
        }
        auto* addresses = static_cast<ULONGLONG*>(output);
        ULONG written = 0;
        for (ULONG index = 0; index < asioRecordCount_; ++index)
            if (asioRings_[index].asio)
                addresses[written++] = reinterpret_cast<ULONG_PTR>(asioRecords_[index].userAddress);
        *returned = written * 8;
        client.buffersPrepared = 1;
        return STATUS_SUCCESS;
    });
}

// One ring per ASIO engine, numbered per direction in engine order, mapped
// into the calling process. A failure leaves what was made for FreeRings.
NTSTATUS CUsbAudioDevice::CreateRings(const asio::ClientRecord& client) {
    ULONG firstChannel[2] = {0, 0};
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        IStreamEngine* engine = nullptr;
        if (!IsAsioEngine(index) || !NT_SUCCESS(GetEngine(index, &engine))) continue;
        asio::RingState& ring = asioRings_[index];
        asio::EngineRecord& record = asioRecords_[index];
        ring = {};
        ring.asio = TRUE;
        ring.direction = engine->GetDirection() == kEngineDirectionRender ? 0 : 1;
        ring.channels = AsioEngineChannels(engine, client.mode);
        ring.firstChannel = firstChannel[ring.direction];
        firstChannel[ring.direction] += ring.channels;
        ring.ringBytes = RingBytes(ring.channels, asioSampleRate_, client.sampleType, client.mode);
        if (ring.ringBytes == 0) return STATUS_INVALID_PARAMETER;
        const ULONG blockBytes = sizeof(asio::RingHeader) + ring.ringBytes;
        record.block = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, blockBytes, pool_tags::kUsbDevice));
        if (record.block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        std::memset(record.block, 0, blockBytes);
        if (client.mode == asio::kModeDsd) std::memset(RingOf(record), asio::kDsdSilence, ring.ringBytes);
        record.mdl = IoAllocateMdl(record.block, blockBytes, FALSE, FALSE, nullptr);
        if (record.mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        MmBuildMdlForNonPagedPool(record.mdl);
        // A user view that cannot be made raises rather than returns null.
        PVOID userAddress = nullptr;
        const NTSTATUS mapped = SehTry([&] {
            userAddress = MmMapLockedPagesSpecifyCache(record.mdl, UserMode, MmCached, nullptr, FALSE,
                                                       HighPagePriority);
        });
        if (!NT_SUCCESS(mapped) || userAddress == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        record.userAddress = userAddress;
        asioViewsProcess_ = IoGetCurrentProcess();
        asio::RingHeader* header = HeaderOf(record);
        header->channels = ring.channels;
        header->ringBytes = ring.ringBytes;
        header->direction = ring.direction;
        header->firstChannel = ring.firstChannel;
    }
    return STATUS_SUCCESS;
}

// A pair naming a channel no ring holds marks nothing.
void CUsbAudioDevice::MarkRequestedChannels(const asio::MapPair* pairs, ULONG count) {
    for (ULONG pair = 0; pair < count; ++pair) {
        asio::MapPair asked{};
        std::memcpy(&asked, &pairs[pair], sizeof(asked));
        const ULONG direction = asked.isInput != 0 ? 1 : 0;
        for (ULONG index = 0; index < asioRecordCount_; ++index) {
            asio::RingState& ring = asioRings_[index];
            if (!ring.asio || ring.direction != direction || asked.channel < ring.firstChannel ||
                asked.channel - ring.firstChannel >= ring.channels)
                continue;
            ring.inUse = TRUE;
            HeaderOf(asioRecords_[index])->inUse = 1;
        }
    }
}

// The last in-use input engine paces the owner; without one, the last
// in-use engine.
void CUsbAudioDevice::ChooseNotifyEngine() {
    ULONG chosen = asioRecordCount_;
    for (ULONG index = 0; index < asioRecordCount_; ++index)
        if (asioRings_[index].inUse && asioRings_[index].direction == 1) chosen = index;
    if (chosen == asioRecordCount_)
        for (ULONG index = 0; index < asioRecordCount_; ++index)
            if (asioRings_[index].inUse) chosen = index;
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        asioRings_[index].notify = index == chosen;
        if (asioRecords_[index].block != nullptr) HeaderOf(asioRecords_[index])->notify = index == chosen ? 1 : 0;
    }
}

NTSTATUS CUsbAudioDevice::OpenEngineClients(const asio::ClientRecord& client) {
    const TransferGroup group = GroupTransfers(asioBufferFrames_, asioSampleRate_, client.mode);
    const ULONG inFlight = group.count >= 3 ? group.count - 1 : group.count;
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        if (!asioRings_[index].inUse) continue;
        WAVEFORMATEXTENSIBLE format{};
        NTSTATUS status = BuildEngineFormat(index, client.sampleType, client.mode, &format);
        EngineClients clients(*this, index);
        if (NT_SUCCESS(status) && !clients) status = STATUS_UNSUCCESSFUL;
        if (NT_SUCCESS(status))
            status = clients->OpenClient(asio::kClientPriority, &format, group.milliseconds, inFlight,
                                         &AsioEngineCallback, this, &asioRecords_[index].client);
        if (!NT_SUCCESS(status)) {
            asioRecords_[index].client = nullptr;
            CloseEngineClients();
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void CUsbAudioDevice::CloseEngineClients() {
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        EngineClient* client = asioRecords_[index].client;
        if (client == nullptr) continue;
        EngineClients clients(*this, index);
        if (clients) clients->CloseClient(client->key);
        SpinLockScope lock(asioLock_);
        asioRecords_[index].client = nullptr;
    }
}

// Unmaps and frees every ring; the engine clients are closed already, so
// no data path reaches a ring any more. The views belong to the process that
// mapped them: the owner's own requests and its file's cleanup run there, a
// close or the device's removal in another process (or none), which attach
// to it for the unmapping.
void CUsbAudioDevice::FreeRings() {
    CloseEngineClients();
    KAPC_STATE attached{};
    const bool attach = asioViewsProcess_ != IoGetCurrentProcess();
    if (attach) KeStackAttachProcess(asioViewsProcess_, &attached);
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        asio::EngineRecord record{};
        {
            SpinLockScope lock(asioLock_);
            record = asioRecords_[index];
            asioRecords_[index] = {};
            asioRings_[index] = {};
        }
        if (record.userAddress != nullptr) MmUnmapLockedPages(record.userAddress, record.mdl);
        if (record.mdl != nullptr) IoFreeMdl(record.mdl);
        if (record.block != nullptr) ExFreePoolWithTag(record.block, pool_tags::kUsbDevice);
    }
    if (attach) KeUnstackDetachProcess(&attached);
    asioViewsProcess_ = nullptr;
}

NTSTATUS CUsbAudioDevice::AsioUnmapBuffers(PFILE_OBJECT fileObject) {
    PAGED_CODE();
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        if (asioOwner_ != &client) return STATUS_INVALID_PARAMETER;
        UnmapOwnerBuffers(&client);
        return STATUS_SUCCESS;
    });
}

// Streaming stops first (a client left running on the engines would keep
// Windows' streams silent for good), and the buffer event goes with it.
void CUsbAudioDevice::UnmapOwnerBuffers(asio::ClientRecord* client) {
    if (asioStreaming_) StopStreaming();
    asioWasStreaming_ = false;
    DropBufferEvent(client);
    FreeRings();
    client->buffersPrepared = 0;
    if (asioOwner_ == client) {
        SetAsioOwner(nullptr);
        InterlockedExchange(&asioOwned_, 0);
    }
}

void CUsbAudioDevice::DropBufferEvent(asio::ClientRecord* client) {
    PKEVENT event = nullptr;
    {
        SpinLockScope lock(asioLock_);
        event = client->bufferEvent;
        client->bufferEvent = nullptr;
    }
    if (event == nullptr) return;
    KeClearEvent(event);
    ObDereferenceObject(event);
}

// ---- start and stop ----

NTSTATUS CUsbAudioDevice::AsioStart(PFILE_OBJECT fileObject, HANDLE handle) {
    PAGED_CODE();
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        if (asioOwner_ != &client || client.bufferEvent != nullptr || client.buffersPrepared == 0)
            return STATUS_INVALID_PARAMETER;
        PKEVENT event = nullptr;
        NTSTATUS status = ReferenceAsioEvent(handle, &event);
        if (!NT_SUCCESS(status)) return status;
        // Armed before any engine starts, so no transfer is served from a
        // ring whose position is not yet set.
        ArmNotifications(event);
        bool prepared = false;
        status = StartStreaming(&prepared);
        // Engines that started keep running until AsioStop, which needs the
        // event; only a start that prepared nothing lets it go.
        if (!prepared) DropBufferEvent(&client);
        return status;
    });
}

NTSTATUS CUsbAudioDevice::StartStreaming(bool* prepared) {
    *prepared = false;
    const ULONG sampleType = asioOwner_ != nullptr ? asioOwner_->sampleType : asioSampleType_;
    const ULONG mode = asioOwner_ != nullptr ? asioOwner_->mode : asio::kModePcm;
    ULONG frame = 0;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG index = 0; index < asioRecordCount_ && NT_SUCCESS(status); ++index) {
        EngineClient* client = asioRecords_[index].client;
        if (!asioRings_[index].inUse || client == nullptr) continue;
        WAVEFORMATEXTENSIBLE format{};
        status = BuildEngineFormat(index, sampleType, mode, &format);
        EngineClients clients(*this, index);
        ULONG milliseconds = 0;
        if (NT_SUCCESS(status)) status = clients ? clients->PrepareClient(client->key, &milliseconds, &frame)
                                                 : STATUS_UNSUCCESSFUL;
    }
    if (!NT_SUCCESS(status)) {
        for (ULONG index = 0; index < asioRecordCount_; ++index) {
            EngineClient* client = asioRecords_[index].client;
            EngineClients clients(*this, index);
            if (client == nullptr || !clients) continue;
            clients->Stop(client->key, nullptr);
            clients->ReleaseClient(client->key);
        }
        return status;
    }
    *prepared = true;
    const ULONG startFrame = frame + asio::kStartFrameLead;
    // Inputs first, so the first captured transfer is there when the
    // outputs' first fill asks for the ring.
    for (ULONG direction : {1u, 0u}) {
        for (ULONG index = 0; index < asioRecordCount_ && NT_SUCCESS(status); ++index) {
            EngineClient* client = asioRecords_[index].client;
            if (!asioRings_[index].inUse || client == nullptr || asioRings_[index].direction != direction) continue;
            EngineClients clients(*this, index);
            ULONG milliseconds = kPresetMillisecondsPerRequest;
            status = clients ? clients->Start(client->key, startFrame, &milliseconds, nullptr) : STATUS_UNSUCCESSFUL;
        }
    }
    asioStreaming_ = true;
    SendVendorStreamingRequest(1);
    return status;
}

void CUsbAudioDevice::StopStreaming() {
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        EngineClient* client = asioRecords_[index].client;
        if (!asioRings_[index].inUse || client == nullptr) continue;
        EngineClients clients(*this, index);
        if (!clients) continue;
        clients->Stop(client->key, nullptr);
        clients->ReleaseClient(client->key);
    }
    asioStreaming_ = false;
    SendVendorStreamingRequest(0);
}

void CUsbAudioDevice::SendVendorStreamingRequest(USHORT value) {
    if (!ListsProduct(vendorId_, productId_)) return;
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0,
                          kStreamingVendorRequest, value, 0, nullptr, nullptr, 0, nullptr);
    SubmitUrbSync(&urb);
}

// Outputs whose buffer is at most two transfers long start a transfer
// behind, so the owner has a whole transfer to write ahead of the driver.
void CUsbAudioDevice::ArmNotifications(PKEVENT event) {
    const ULONG mode = asioOwner_ != nullptr ? asioOwner_->mode : asio::kModePcm;
    const ULONG sampleType = asioOwner_ != nullptr ? asioOwner_->sampleType : asioSampleType_;
    const ULONG bytesPerSample = asio_engines::BytesPerSample(sampleType, mode);
    const TransferGroup group = GroupTransfers(asioBufferFrames_, asioSampleRate_, mode);
    ULONG per = mode == asio::kModeDsd ? asioSampleRate_ / 64000 : asioSampleRate_ / 1000;
    if (per == 0) per = 1;
    SpinLockScope lock(asioLock_);
    for (ULONG index = 0; index < asioRecordCount_; ++index) {
        asio::RingState& ring = asioRings_[index];
        asio::EngineRecord& record = asioRecords_[index];
        if (record.block == nullptr) continue;
        ring.completed = 0;
        ring.position = 0;
        ULONG position2 = 0;
        ULONG lead = 0;
        if (ring.direction == 0) {
            const ULONGLONG transfer = static_cast<ULONGLONG>(bytesPerSample) * ring.channels * group.milliseconds * per;
            ULONG count = group.count;
            if (count <= 2 && transfer < ring.ringBytes) {
                ring.position = position2 = static_cast<ULONG>(ring.ringBytes - transfer);
                count = 3;
            }
            lead = static_cast<ULONG>(transfer * (count - 1));
        }
        asio::RingHeader* header = HeaderOf(record);
        WriteULongRelease(&header->completed, 0);
        WriteULongRelease(&header->position2, position2);
        WriteULongRelease(&header->leadBytes, lead);
        WriteULongRelease(&header->position, ring.position);
    }
    if (asioOwner_ != nullptr) asioOwner_->bufferEvent = event;
}

NTSTATUS CUsbAudioDevice::AsioStop(PFILE_OBJECT fileObject, PIRP irp) {
    PAGED_CODE();
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        if (powerState_ != PowerDeviceD0 && irp != nullptr) return HoldAsioStop(irp);
        return StopOwner(&client);
    });
}

NTSTATUS CUsbAudioDevice::StopOwner(asio::ClientRecord* client) {
    if (asioOwner_ != client || client->bufferEvent == nullptr) return STATUS_INVALID_PARAMETER;
    DropBufferEvent(client);
    if (asioWasStreaming_)
        asioWasStreaming_ = false;
    else
        StopStreaming();
    FillRingsWithSilence();
    return STATUS_SUCCESS;
}

void CUsbAudioDevice::FillRingsWithSilence() {
    const BYTE silence = SilenceOf(asioOwner_);
    for (ULONG index = 0; index < asioRecordCount_; ++index)
        if (asioRings_[index].inUse && asioRecords_[index].block != nullptr)
            std::memset(RingOf(asioRecords_[index]), silence, asioRings_[index].ringBytes);
}

// ---- the data path ----

VOID CUsbAudioDevice::AsioEngineCallback(PVOID context, PVOID argument1, PVOID) {
    auto* record = static_cast<CyclicControlRecord*>(argument1);
    if (context == nullptr || record == nullptr || record->client == nullptr || !record->client->active) return;
    static_cast<CUsbAudioDevice*>(context)->ServeAsioRecord(*record);
}

void CUsbAudioDevice::ServeAsioRecord(const CyclicControlRecord& record) {
    // The engine delivers records under its data-path spin lock.
    DpcSpinLockScope lock(asioLock_);
    ULONG index = 0;
    while (index < asioRecordCount_ && asioRecords_[index].client != record.client) ++index;
    if (index == asioRecordCount_ || asioRecords_[index].block == nullptr) return;
    asio::RingState& ring = asioRings_[index];
    asio::RingHeader* header = HeaderOf(asioRecords_[index]);
    switch (static_cast<CyclicRecordType>(record.type)) {
        case CyclicRecordType::Fill:
        case CyclicRecordType::Captured: {
            if (record.buffer == nullptr) return;
            // A transfer the ring cannot fill is not copied: the device
            // plays silence rather than whatever its buffer held before.
            if (record.bytes >= ring.ringBytes) {
                if (record.type == static_cast<ULONG>(CyclicRecordType::Fill))
                    std::memset(record.buffer, SilenceOf(asioOwner_), record.bytes);
                return;
            }
            // Below the ring size, a count wraps at most once: the piece up
            // to the ring's end, then the rest from its start.
            PUCHAR start = RingOf(asioRecords_[index]);
            PUCHAR at = start + ring.position;
            auto* transfer = static_cast<PUCHAR>(record.buffer);
            const ULONG first = std::min(record.bytes, ring.ringBytes - ring.position);
            const ULONG rest = record.bytes - first;
            if (record.type == static_cast<ULONG>(CyclicRecordType::Fill)) {
                std::memcpy(transfer, at, first);
                if (rest != 0) std::memcpy(transfer + first, start, rest);
            } else {
                std::memcpy(at, transfer, first);
                if (rest != 0) std::memcpy(start, transfer + first, rest);
            }
            const ULONG next = ring.position + record.bytes;
            ring.position = next >= ring.ringBytes ? next - ring.ringBytes : next;
            // Published after the copy: the owner may write the bytes behind
            // the position once it sees it.
            WriteULongRelease(&header->position, ring.position);
            return;
        }
        case CyclicRecordType::Done:
            WriteULongRelease(&header->completed, ++ring.completed);
            if (ring.notify && asioOwner_ != nullptr && asioOwner_->bufferEvent != nullptr)
                KeSetEvent(asioOwner_->bufferEvent, IO_SOUND_INCREMENT, FALSE);
            return;
        case CyclicRecordType::FormatChange: return;
    }
}
