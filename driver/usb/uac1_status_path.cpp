// The status path of the version 1.0 layer: on Start the AudioControl
// interface is selected and, when it has an interrupt IN endpoint of packet
// size 2, a thread keeps one 2-byte transfer pending on it; every status
// word from the AudioControl interface names the entity that changed.
// Stop ends the path before it returns: the transfer is aborted (and
// cancelled) and waited for, and the thread is gone.
#include <cstring>

#include "driver/usb/hal_event.h"
#include "driver/usb/in_transfer_irp.h"
#include "driver/usb/select_interface_urb.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/io/irp.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/usbdlib.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr ULONG kStatusBytes = 2;
constexpr USHORT kStatusPacketSize = 2;
using uac::kDirectionIn;
constexpr UCHAR kOriginatorMask = 0x0F;  // bStatusType's low bits: 0 is the AudioControl interface

}  // namespace

// Everything one run of the status thread holds.
class CUac1StatusPath {
public:
    explicit CUac1StatusPath(CUac1AudioHal& hal) : hal_(hal) {}

    void Run();

private:
    static NTSTATUS OnComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
        KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    bool Acquire();
    NTSTATUS Send();
    void AbortTransfer();
    void Release();

    CUac1AudioHal& hal_;
    PKEVENT done_ = nullptr;
    PURB transfer_ = nullptr;
    PURB abort_ = nullptr;
    PIRP irp_ = nullptr;
    UCHAR status_[kStatusBytes] = {};
    bool pending_ = false;
};

bool CUac1StatusPath::Acquire() {
    done_ = static_cast<PKEVENT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KEVENT), usb_tags::kUac1));
    if (done_ == nullptr) return false;
    KeInitializeEvent(done_, NotificationEvent, TRUE);
    IUsbDeviceIo* usb = hal_.UsbDevice();
    transfer_ = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), usb_tags::kUac1));
    abort_ = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_PIPE_REQUEST), usb_tags::kUac1));
    if (usb != nullptr) {
        irp_ = usb->AllocateIrp();
        usb->Release();
    }
    return transfer_ != nullptr && abort_ != nullptr && irp_ != nullptr;
}

NTSTATUS CUac1StatusPath::Send() {
    const USBD_PIPE_INFORMATION& pipe = hal_.statusInterface_->Pipes[hal_.statusEndpointIndex_];
    PrepareInTransfer(irp_, transfer_, pipe.PipeHandle, status_, kStatusBytes, &CUac1StatusPath::OnComplete, done_);
    KeClearEvent(done_);
    pending_ = true;
    // The device object is asked for each use and released at once, so the
    // thread never keeps it alive.
    IUsbDeviceIo* usb = hal_.UsbDevice();
    const NTSTATUS status = usb != nullptr ? usb->SendIrp(irp_) : STATUS_UNSUCCESSFUL;
    if (usb != nullptr) usb->Release();
    if (!NT_SUCCESS(status) && status != STATUS_PENDING) {
        // The routine has run, or never will: either way the event is set.
        KeSetEvent(done_, 0, FALSE);
        pending_ = false;
    }
    return status;
}

// The pending transfer comes back: aborted on its pipe, and cancelled in
// case the pipe is already gone.
void CUac1StatusPath::AbortTransfer() {
    if (!pending_) return;
    std::memset(abort_, 0, sizeof(_URB_PIPE_REQUEST));
    abort_->UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    abort_->UrbPipeRequest.Hdr.Function = URB_FUNCTION_ABORT_PIPE;
    abort_->UrbPipeRequest.PipeHandle = hal_.statusInterface_->Pipes[hal_.statusEndpointIndex_].PipeHandle;
    if (IUsbDeviceIo* usb = hal_.UsbDevice(); usb != nullptr) {
        usb->SubmitUrbSync(abort_);
        usb->Release();
    }
    IoCancelIrp(irp_);
    KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, nullptr);
    pending_ = false;
}

void CUac1StatusPath::Release() {
    if (done_ != nullptr) KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, nullptr);
    if (irp_ != nullptr) {
        IUsbDeviceIo* usb = hal_.UsbDevice();
        if (usb != nullptr) {
            usb->FreeIrp(irp_);
            usb->Release();
        } else {
            IoFreeIrp(irp_);
        }
    }
    if (transfer_ != nullptr) ExFreePoolWithTag(transfer_, usb_tags::kUac1);
    if (abort_ != nullptr) ExFreePoolWithTag(abort_, usb_tags::kUac1);
    if (done_ != nullptr) ExFreePoolWithTag(done_, usb_tags::kUac1);
}

void CUac1StatusPath::Run() {
    if (Acquire() && NT_SUCCESS(Send())) {
        // Every entity whose id falls in 0 .. count − 1 is handled once.
        const ULONG count = hal_.GetEntityCount();
        for (ULONG id = 0; id < count; ++id) hal_.OnStatusInterrupt(id);
        PVOID objects[] = {done_, &hal_.stopEvent_};
        for (;;) {
            const NTSTATUS wait = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr,
                                                           nullptr);
            if (wait != STATUS_WAIT_0) {
                AbortTransfer();
                break;
            }
            pending_ = false;
            if (!NT_SUCCESS(irp_->IoStatus.Status)) break;
            const ULONG received = transfer_->UrbBulkOrInterruptTransfer.TransferBufferLength;
            if (received >= kStatusBytes && (status_[0] & kOriginatorMask) == 0) hal_.OnStatusInterrupt(status_[1]);
            IoReuseIrp(irp_, STATUS_NOT_SUPPORTED);
            if (!NT_SUCCESS(Send())) break;
        }
    }
    Release();
}

VOID CUac1AudioHal::StatusThreadEntry(PVOID context) {
    auto* hal = static_cast<CUac1AudioHal*>(context);
    hal->RunStatusThread();
    KeSetEvent(&hal->exitEvent_, 0, FALSE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void CUac1AudioHal::RunStatusThread() {
    CUac1StatusPath path(*this);
    path.Run();
}

NTSTATUS CUac1AudioHal::CreateHalThread(PHANDLE threadHandle, PKSTART_ROUTINE entry, PVOID context) {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return PsCreateSystemThread(threadHandle, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr, entry, context);
}

NTSTATUS CUac1AudioHal::CreateStatusThread(PHANDLE threadHandle) {
    return CreateHalThread(threadHandle, &CUac1AudioHal::StatusThreadEntry, this);
}

// Selects alternate setting 0 of the AudioControl interface and keeps a copy
// of the interface information; STATUS_NOT_FOUND when it has no endpoints.
NTSTATUS CUac1AudioHal::SelectControlInterface(IUsbDeviceIo* usb, PUSBD_INTERFACE_INFORMATION* copy) {
    PUSB_CONFIGURATION_DESCRIPTOR configuration = usb->GetConfigurationDescriptor();
    if (configuration == nullptr) return STATUS_UNSUCCESSFUL;
    PUSB_INTERFACE_DESCRIPTOR control =
        USBD_ParseConfigurationDescriptorEx(configuration, configuration, controlInterfaceNumber_, 0, -1, -1, -1);
    if (control == nullptr || control->bNumEndpoints == 0) return STATUS_NOT_FOUND;
    const ULONG endpoints = control->bNumEndpoints;
    PURB urb = select_interface::NewUrb(endpoints, usb->GetConfigurationHandle(), controlInterfaceNumber_, 0);
    if (urb == nullptr) return STATUS_NOT_FOUND;
    NTSTATUS status = usb->SubmitUrbSync(urb);
    if (NT_SUCCESS(status)) {
        *copy = select_interface::CopyAnswer(*urb, endpoints);
        if (*copy == nullptr) status = STATUS_INSUFFICIENT_RESOURCES;
    }
    select_interface::FreeUrb(urb);
    return status;
}

NTSTATUS CUac1AudioHal::Start() {
    PAGED_CODE();
    if (StatusThreadRunning()) return CAudioHal::Start();
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return CAudioHal::Start();
    NTSTATUS status = SelectControlInterface(usb, &statusInterface_);
    usb->Release();
    if (status == STATUS_NOT_FOUND) return CAudioHal::Start();
    if (!NT_SUCCESS(status)) return status;
    for (ULONG i = 0; i < statusInterface_->NumberOfPipes; ++i) {
        const USBD_PIPE_INFORMATION& pipe = statusInterface_->Pipes[i];
        if (pipe.PipeType == UsbdPipeTypeInterrupt && (pipe.EndpointAddress & kDirectionIn) != 0 &&
            pipe.MaximumPacketSize == kStatusPacketSize) {
            statusEndpointIndex_ = static_cast<UCHAR>(i);
            break;
        }
    }
    if (statusEndpointIndex_ == kNoStatusEndpoint) {
        ExFreePoolWithTag(statusInterface_, usb_tags::kUrb);
        statusInterface_ = nullptr;
        return CAudioHal::Start();
    }
    KeClearEvent(&stopEvent_);
    KeClearEvent(&exitEvent_);
    HANDLE thread = nullptr;
    status = CreateStatusThread(&thread);
    status = KeepThread(status, thread, kStatusThreadPriority, &statusThread_, &stopEvent_, &exitEvent_);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(statusInterface_, usb_tags::kUrb);
        statusInterface_ = nullptr;
        statusEndpointIndex_ = kNoStatusEndpoint;
        DbgPrint("%s: no status thread: %08lX\n", HalName(), static_cast<ULONG>(status));
        return status;
    }
    return CAudioHal::Start();
}

NTSTATUS CUac1AudioHal::KeepThread(NTSTATUS created, HANDLE thread, KPRIORITY priority, PKTHREAD* object,
                                   PKEVENT stopEvent, PKEVENT exitEvent) {
    NTSTATUS status = created;
    if (NT_SUCCESS(status)) {
        status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, nullptr, KernelMode,
                                           reinterpret_cast<PVOID*>(object), nullptr);
        if (NT_SUCCESS(status)) KeSetPriorityThread(*object, priority);
        ZwClose(thread);
    }
    // A thread that runs without its object is told to stop and waited for,
    // so that Stop has nothing to wait for.
    if (!NT_SUCCESS(status) && *object == nullptr && thread != nullptr) {
        KeSetEvent(stopEvent, 0, FALSE);
        KeWaitForSingleObject(exitEvent, Executive, KernelMode, FALSE, nullptr);
    }
    return status;
}

// Under the subdevice lock: a selection's reinstall or the D0 update may be
// changing the same wave filters on another thread.
NTSTATUS CUac1AudioHal::UpdateEverySubdevice() {
    KernelMutexScope hold(SubdeviceLock());
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < GetEngineCount() && NT_SUCCESS(status); ++i) {
        IStreamEngine* engine = nullptr;
        status = GetEngine(i, &engine);
        if (NT_SUCCESS(status))
            status = engine->UpdateSubdevice(functionalDeviceObject_, nullptr, static_cast<IAdapterCommon*>(this));
    }
    return status;
}

void CUac1AudioHal::EndThread(PKTHREAD* object, PKEVENT stopEvent, PKEVENT exitEvent) {
    KeSetEvent(stopEvent, 0, FALSE);
    KeWaitForSingleObject(exitEvent, Executive, KernelMode, FALSE, nullptr);
    if (*object != nullptr) {
        KeWaitForSingleObject(*object, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(*object);
        *object = nullptr;
    }
    KeClearEvent(stopEvent);
    KeClearEvent(exitEvent);
}

void CUac1AudioHal::StopStatusThread() {
    if (statusEndpointIndex_ == kNoStatusEndpoint) return;
    EndThread(&statusThread_, &stopEvent_, &exitEvent_);
    if (statusInterface_ != nullptr) ExFreePoolWithTag(statusInterface_, usb_tags::kUrb);
    statusInterface_ = nullptr;
    statusEndpointIndex_ = kNoStatusEndpoint;
}

NTSTATUS CUac1AudioHal::Stop() {
    PAGED_CODE();
    CAudioHal::Stop();
    StopStatusThread();
    return STATUS_SUCCESS;
}

NTSTATUS CUac1AudioHal::OnStatusInterrupt(ULONG originatorId) {
    PAGED_CODE();
    CUacEntity* entity = nullptr;
    NTSTATUS status = FindEntityById(originatorId, &entity);
    if (!NT_SUCCESS(status)) return status;
    const ULONG kind = entity->GetKind();
    ULONG nodeId = 0;
    if (kind == kSubtypeInputTerminal || kind == kSubtypeOutputTerminal) {
        // From the terminal's re-read (which may select the device's new
        // output type) to the last filter's update, no KS selection comes
        // between.
        KernelMutexScope serialised(SubdeviceLock());
        status = entity->GetNodeForControl(0, 0, &nodeId);
        if (!NT_SUCCESS(status)) return status;
        return UpdateEverySubdevice();
    }
    status = entity->GetNodeForControl(0, 0, &nodeId);
    if (!NT_SUCCESS(status)) return status;
    ULONG count = 0;
    entity->GetNodeCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(entity->GetNode(i, &node))) continue;
        status = node->SaveAll();
        if (NT_SUCCESS(status)) PublishControlChange(callbackObject_, node->GetId());
    }
    return status;
}
