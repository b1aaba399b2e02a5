// The engine's isochronous requests: the three lookaside lists, the pool of
// ten requests and its slots, sending, completion, the outstanding count and
// its idle event, and the data-path records. Everything here but building
// and releasing the pool runs at up to DISPATCH_LEVEL and never allocates.
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/kernel/interlocked.h"
#include "platform/usb/usb_ioctl.h"

NTSTATUS CUsbStreamEngine::CreateLookasideLists(ULONG urbBytes, ULONG bufferBytes) {
    if (urbBytes == 0 || bufferBytes == 0) return STATUS_INVALID_PARAMETER;
    ExInitializeNPagedLookasideList(&urbList_, nullptr, nullptr, 0, urbBytes, usb_tags::kUrb, 0);
    ExInitializeNPagedLookasideList(&requestList_, nullptr, nullptr, 0, sizeof(IsoRequest), usb_tags::kUrb, 0);
    ExInitializeNPagedLookasideList(&bufferList_, nullptr, nullptr, 0, bufferBytes, usb_tags::kUrb, 0);
    listsCreated_ = true;
    transferBufferBytes_ = bufferBytes;
    return STATUS_SUCCESS;
}

void CUsbStreamEngine::DeleteLookasideLists() {
    if (!listsCreated_) return;
    ExDeleteNPagedLookasideList(&urbList_);
    ExDeleteNPagedLookasideList(&requestList_);
    ExDeleteNPagedLookasideList(&bufferList_);
    listsCreated_ = false;
}

NTSTATUS CUsbStreamEngine::AllocIrpContext(ULONG slot, IsoRequest** created) {
    *created = nullptr;
    auto* request = static_cast<IsoRequest*>(ExAllocateFromNPagedLookasideList(&requestList_));
    auto* urb = static_cast<PURB>(ExAllocateFromNPagedLookasideList(&urbList_));
    PVOID buffer = ExAllocateFromNPagedLookasideList(&bufferList_);
    PIRP irp = nullptr;
    if (request != nullptr && urb != nullptr && buffer != nullptr) {
        Released<IUsbDeviceIo> usb(UsbDevice());
        if (usb) irp = usb->AllocateIrp();
    }
    if (irp == nullptr) {
        if (buffer != nullptr) ExFreeToNPagedLookasideList(&bufferList_, buffer);
        if (urb != nullptr) ExFreeToNPagedLookasideList(&urbList_, urb);
        if (request != nullptr) ExFreeToNPagedLookasideList(&requestList_, request);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    *request = IsoRequest{.irp = irp, .urb = urb, .engine = this, .transferLength = 0, .buffer = buffer, .slot = slot};
    *created = request;
    return STATUS_SUCCESS;
}

void CUsbStreamEngine::FreeIrpContext(IsoRequest* request) {
    ExFreeToNPagedLookasideList(&bufferList_, request->buffer);
    ExFreeToNPagedLookasideList(&urbList_, request->urb);
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (usb) usb->FreeIrp(request->irp);
    else IoFreeIrp(request->irp);
    ExFreeToNPagedLookasideList(&requestList_, request);
}

NTSTATUS CUsbStreamEngine::CreateRequests() {
    for (ULONG slot = 0; slot < kPoolSlots; ++slot) {
        IsoRequest* request = nullptr;
        const NTSTATUS status = AllocIrpContext(slot, &request);
        if (!NT_SUCCESS(status)) return status;
        pool_[slot].free = request;
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&pool_[slot].busy), nullptr);
    }
    return STATUS_SUCCESS;
}

// Only while nothing is outstanding.
NTSTATUS CUsbStreamEngine::FreeIrps() {
    for (PoolSlot& slot : pool_) {
        if (slot.free != nullptr) FreeIrpContext(slot.free);
        slot.free = nullptr;
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&slot.busy), nullptr);
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::AllocateRing(ULONG bytes) {
    ring_ = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, bytes, ringTag_));
    if (ring_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(ring_, 0, bytes);
    ringBytes_ = bytes;
    ringRead_ = 0;
    ringWrite_ = 0;
    return STATUS_SUCCESS;
}

void CUsbStreamEngine::ReleaseStreamResources() {
    if (listsCreated_) FreeIrps();
    if (ring_ != nullptr) ExFreePoolWithTag(ring_, ringTag_);
    ring_ = nullptr;
    ringBytes_ = 0;
    DeleteLookasideLists();
}

NTSTATUS CUsbStreamEngine::BuildStream(ULONG urbBytes, ULONG bufferBytes, ULONG ringBytes) {
    if (InterlockedCompareExchange(&state_, static_cast<LONG>(StreamState::Open),
                                   static_cast<LONG>(StreamState::Closed)) != static_cast<LONG>(StreamState::Closed))
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = CreateLookasideLists(urbBytes, bufferBytes);
    if (NT_SUCCESS(status)) status = CreateRequests();
    if (NT_SUCCESS(status)) status = AllocateRing(ringBytes);
    if (!NT_SUCCESS(status)) {
        FailedAt(OpenStep::Buffers);
        AbandonStream();
    }
    return status;
}

void CUsbStreamEngine::AbandonStream() {
    ReleaseStreamResources();
    ExchangeState(StreamState::Closed);
}

NTSTATUS CUsbStreamEngine::FinishOpen(UCHAR alternateSetting, EngineClient* client, PULONG currentFrame) {
    const NTSTATUS status = SelectAltSetting(alternateSetting, client);
    if (!NT_SUCCESS(status)) {
        AbandonStream();
        return status;
    }
    if (currentFrame != nullptr) *currentFrame = GetCurrentFrame();
    return STATUS_SUCCESS;
}

IsoRequest* CUsbStreamEngine::PopIrp() {
    SpinLockScope lock(poolLock_);
    for (PoolSlot& slot : pool_) {
        if (slot.free == nullptr) continue;
        if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&slot.busy), slot.free, nullptr) ==
            nullptr)
            return slot.free;
    }
    return nullptr;
}

IsoRequest* CUsbStreamEngine::TakeRequestToSubmitLocked(NTSTATUS* status) {
    *status = DeviceGone() ? STATUS_DEVICE_NOT_CONNECTED
              : !StateIs(StreamState::Running) ? STATUS_INVALID_DEVICE_STATE
                                              : STATUS_SUCCESS;
    if (!NT_SUCCESS(*status)) return nullptr;
    IsoRequest* request = PopIrp();
    if (request == nullptr) *status = kStatusNoFreeRequest;
    return request;
}

void CUsbStreamEngine::PushIrp(IsoRequest* request) {
    SpinLockScope lock(poolLock_);
    if (request->slot >= kPoolSlots) return;
    // Reused before its slot frees it: the next PopIrp may send it at once.
    IoReuseIrp(request->irp, STATUS_NOT_SUPPORTED);
    pool_[request->slot].free = request;
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&pool_[request->slot].busy), nullptr);
}

void CUsbStreamEngine::FillIsoUrb(IsoRequest& request, ULONG packets, ULONG flags, ULONG transferBytes) {
    const ULONG urbBytes = IsoUrbBytes(packets);
    std::memset(request.urb, 0, urbBytes);
    auto& transfer = request.urb->UrbIsochronousTransfer;
    transfer.Hdr.Length = static_cast<USHORT>(urbBytes);
    transfer.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    transfer.PipeHandle = DataPipe();
    transfer.TransferFlags = flags | (explicitStartFrames_ ? 0 : USBD_START_ISO_TRANSFER_ASAP);
    transfer.TransferBufferLength = transferBytes;
    transfer.TransferBuffer = request.buffer;
    transfer.NumberOfPackets = packets;
    if (explicitStartFrames_) {
        transfer.StartFrame = nextStartFrame_;
        nextStartFrame_ += millisecondsPerRequest_;
    }
}

// A start frame the bus has already reached is refused, and the request's
// audio with it. The check is made as the request goes down, not when its
// frame is stamped: filling a request (the client's callback, the unit
// chain) takes time that may eat the lead. A pipeline that fell behind
// (late completions, a slow first fill or restart) goes on with requests the
// bus queues after those it holds: in order, without a gap in the audio,
// until the next Run or Restart sets a start frame again. A bus that cannot
// tell its frame gets no explicit frame either: one reckoned without it is
// a guess.
void CUsbStreamEngine::KeepStartFrameAheadLocked(IsoRequest& request) {
    auto& transfer = request.urb->UrbIsochronousTransfer;
    if ((transfer.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0) return;
    ULONG current = 0;
    if (ReadCurrentFrame(&current) &&
        static_cast<LONG>(transfer.StartFrame - current) >= static_cast<LONG>(kMinStartFrameLead))
        return;
    explicitStartFrames_ = FALSE;
    transfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    transfer.StartFrame = 0;
}

NTSTATUS CUsbStreamEngine::SendRequest(IsoRequest* request, PIO_COMPLETION_ROUTINE routine) {
    KeepStartFrameAheadLocked(*request);
    PIRP irp = request->irp;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = request->urb;
    next->Parameters.Others.Argument2 = nullptr;
    IoSetCompletionRoutine(irp, routine != nullptr ? routine : &CUsbStreamEngine::CompleteIrp, request, TRUE, TRUE,
                           TRUE);
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb && routine == nullptr) {
        PushIrp(request);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    {
        SpinLockScope lock(idleLock_);
        if (InterlockedIncrement(&outstanding_) == 1) KeClearEvent(&idle_);
    }
    if (!usb) {
        // A request of another pool goes back through its own completion,
        // as one the bus refuses at once does.
        irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
        routine(nullptr, irp, request);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    // A request the bus refuses at once (a start frame out of its range, no
    // room in its schedule, the device gone) has already come back through
    // the completion routine; its status also tells the caller, so that Run
    // and Restart fail instead of reporting a stream that never started.
    const NTSTATUS sent = usb->SendIrp(irp);
    return NT_SUCCESS(sent) ? STATUS_SUCCESS : sent;
}

NTSTATUS CUsbStreamEngine::CompleteIrp(PDEVICE_OBJECT, PIRP, PVOID context) {
    auto* request = static_cast<IsoRequest*>(context);
    request->engine->Complete(request);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void CUsbStreamEngine::RequestDone() {
    SpinLockScope lock(idleLock_);
    if (InterlockedDecrement(&outstanding_) == 0) KeSetEvent(&idle_, 0, FALSE);
}

void CUsbStreamEngine::RefillOrWakeWorker(bool good) {
    if (!StateIs(StreamState::Running)) return;
    if (good) {
        // The pipeline refills itself from the completion; while the worker
        // has a request pending, it does the refilling. The flag is only
        // read: marking it for the moment of the check, then clearing it,
        // let a completion on another processor in that moment find it taken
        // and refill nothing (one request fewer in flight for good), and the
        // clearing erased an error raised in between.
        if (InterlockedCompareExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::None),
                                       static_cast<LONG>(WorkerRequest::None)) == static_cast<LONG>(WorkerRequest::None))
            Submit();
        return;
    }
    if (InterlockedExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::Error)) != static_cast<LONG>(WorkerRequest::Error))
        KeSetEvent(&wake_, 0, FALSE);
}

// The engine's own completion, which every variant replaces: the request
// goes back and the worker refills.
NTSTATUS CUsbStreamEngine::Complete(IsoRequest* request) {
    PushIrp(request);
    if (StateIs(StreamState::Running)) {
        InterlockedExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::Refill));
        KeSetEvent(&wake_, 0, FALSE);
    }
    RequestDone();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS CUsbStreamEngine::Submit() { return STATUS_NOT_IMPLEMENTED; }

void CUsbStreamEngine::Publish(CyclicControlRecord& record) {
    SpinLockScope lock(dataPathLock_);
    if (record.client == nullptr) record.client = activeClient_;
    if (dataPath_ != nullptr) ExNotifyCallback(dataPath_, &record, nullptr);
}

void CUsbStreamEngine::PublishBytes(CyclicRecordType type, PVOID buffer, ULONG bytes) {
    CyclicControlRecord record;
    std::memset(&record, 0, sizeof(record));
    record.type = static_cast<ULONG>(type);
    record.buffer = buffer;
    record.bytes = bytes;
    Publish(record);
}

void CUsbStreamEngine::PublishDone(ULONG bytes) {
    CyclicControlRecord record;
    std::memset(&record, 0, sizeof(record));
    record.type = static_cast<ULONG>(CyclicRecordType::Done);
    record.doneBytes = bytes;
    Publish(record);
}

void CUsbStreamEngine::PublishFormatChange(EngineClient* client, bool changed) {
    if (client == nullptr) return;
    CyclicControlRecord record;
    std::memset(&record, 0, sizeof(record));
    record.client = client;
    record.type = static_cast<ULONG>(CyclicRecordType::FormatChange);
    record.formatChange.millisecondsPerRequest = client->millisecondsPerRequest | (changed ? kCyclicFormatChanged : 0);
    record.formatChange.requestsInFlight = client->requestsInFlight;
    Publish(record);
}
