// The stream's states (Run, Halt, Close), the worker thread, and what it does
// after a transfer error: Recover and Restart. All at PASSIVE_LEVEL under the
// engine mutex.
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/zw_close.h"

namespace {

constexpr KPRIORITY kWorkerCreatedPriority = 31;
constexpr KPRIORITY kWorkerPriority = 24;
constexpr ULONG kRestartFrameDelay = 2;

}  // namespace

NTSTATUS CUsbStreamEngine::CreateWorker() {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE thread = nullptr;
    NTSTATUS status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr,
                                           &CUsbStreamEngine::WorkerEntry, this);
    if (!NT_SUCCESS(status)) return status;
    status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, nullptr, KernelMode,
                                       reinterpret_cast<PVOID*>(&worker_), nullptr);
    if (NT_SUCCESS(status)) {
        KeSetPriorityThread(worker_, kWorkerCreatedPriority);
        KeSetPriorityThread(worker_, kWorkerPriority);
    } else {
        // A thread nobody can wait for by object: it is ended by its events.
        worker_ = nullptr;
        KeSetEvent(&terminate_, 0, FALSE);
        KeWaitForSingleObject(&workerExited_, Executive, KernelMode, FALSE, nullptr);
    }
    ZwClose(thread);
    return status;
}

// The thread sets workerExited_ before it returns and still runs driver
// code after it: only its thread object says that it is gone.
void CUsbStreamEngine::StopWorker() {
    if (worker_ == nullptr) return;
    KeSetEvent(&terminate_, 0, FALSE);
    KeWaitForSingleObject(worker_, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(worker_);
    worker_ = nullptr;
}

VOID CUsbStreamEngine::WorkerEntry(PVOID context) {
    auto* engine = static_cast<CUsbStreamEngine*>(context);
    engine->WorkerThread();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

VOID CUsbStreamEngine::WorkerThread() {
    PVOID objects[] = {&wake_, &terminate_};
    for (;;) {
        const NTSTATUS wait =
            KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
        const bool terminating = wait != STATUS_WAIT_0;
        {
            KernelMutexScope lock(mutex_);
            if (!terminating && StateIs(StreamState::Running)) {
                const LONG flag = InterlockedCompareExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::None),
                                                             static_cast<LONG>(WorkerRequest::Refill));
                if (flag == static_cast<LONG>(WorkerRequest::Refill)) {
                    while (StateIs(StreamState::Running) && NT_SUCCESS(Submit())) {
                    }
                } else if (flag == static_cast<LONG>(WorkerRequest::Error)) {
                    DbgPrint("Error_ErrorOccur, m_StreamState = %d\n", static_cast<int>(State()));
                    if (StateIs(StreamState::Running)) {
                        const NTSTATUS status = Recover();
                        if (status == STATUS_DEVICE_NOT_CONNECTED) KeSetEvent(&terminate_, 0, FALSE);
                        DbgPrint("Error_ErrorOccur ntStatus = %x\n", static_cast<ULONG>(status));
                    }
                }
            }
        }
        if (terminating) break;
    }
    KeSetEvent(&workerExited_, 0, FALSE);
}

void CUsbStreamEngine::ClearWorkerRequest() {
    InterlockedExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::None));
}

void CUsbStreamEngine::WaitForIdle() { KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr); }

NTSTATUS CUsbStreamEngine::FillPipeline() {
    for (ULONG i = 0; i < requestsInFlight_; ++i) {
        const NTSTATUS status = Submit();
        if (status == kStatusNoFreeRequest) return STATUS_SUCCESS;
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::Run(ULONG startFrame, BOOLEAN explicitStartFrames) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    if (!StateIs(StreamState::Open)) {
        DbgPrint("CUsbStreamEngine: interface %u: a run of a stream that is not open refused (%08lX)\n",
                 interfaceNumber_, static_cast<ULONG>(STATUS_UNSUCCESSFUL));
        return STATUS_UNSUCCESSFUL;
    }
    InterlockedExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::None));
    {
        SpinLockScope submit(submitLock_);
        if (limiter_ != nullptr) limiter_->SetFormat(currentFormat_);
        nextStartFrame_ = startFrame;
        explicitStartFrames_ = explicitStartFrames;
        runExplicitStartFrames_ = explicitStartFrames;
    }
    KeClearEvent(&wake_);
    ExchangeState(StreamState::Running);
    NTSTATUS status = SetUnitFormats(&currentFormat_);
    if (NT_SUCCESS(status)) status = FillPipeline();
    if (!NT_SUCCESS(status)) {
        ExchangeState(StreamState::Open);
        { SpinLockScope barrier(submitLock_); }
        WaitForIdle();
        DbgPrint("CUsbStreamEngine: interface %u: the run from frame %lu failed (%08lX)\n", interfaceNumber_,
                 startFrame, static_cast<ULONG>(status));
    }
    return status;
}

NTSTATUS CUsbStreamEngine::Halt() {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    if (InterlockedCompareExchange(&state_, static_cast<LONG>(StreamState::Open),
                                   static_cast<LONG>(StreamState::Running)) != static_cast<LONG>(StreamState::Running))
        return STATUS_UNSUCCESSFUL;
    // A Submit that saw Running before the change has sent its request (and
    // counted it) once the lock is free; later ones see Open.
    { SpinLockScope barrier(submitLock_); }
    WaitForIdle();
    ResetUnits();
    if (limiter_ != nullptr) {
        SpinLockScope submit(submitLock_);
        limiter_->Reset();
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::Close() {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    if (!StateIs(StreamState::Open)) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = SelectAltSetting(0, nullptr);
    FreeIrps();
    ExchangeState(StreamState::Closed);
    ReleaseStreamResources();
    if (interface_ != nullptr) ExFreePoolWithTag(interface_, usb_tags::kUrb);
    interface_ = nullptr;
    if (DeviceGone()) status = STATUS_SUCCESS;
    return status;
}

NTSTATUS CUsbStreamEngine::SelectIdleSetting() { return SelectAltSetting(0, nullptr); }

NTSTATUS CUsbStreamEngine::Recover() {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    WaitForIdle();
    InterlockedExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::None));
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb || usb->CheckPort()) {
        InterlockedExchange(&deviceGone_, 1);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    LARGE_INTEGER pause;
    pause.QuadPart = -static_cast<LONGLONG>(kRecoverPauseMilliseconds) * 10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &pause);
    NTSTATUS status = SelectIdleSetting();
    if (NT_SUCCESS(status)) {
        EngineClient* active = nullptr;
        {
            SpinLockScope data(dataPathLock_);
            active = activeClient_;
        }
        PublishFormatChange(active, true);
        status = Restart();
    }
    if (!NT_SUCCESS(status)) {
        // A cycled port comes back as a new device: this stream has nothing
        // in flight and nothing left to serve.
        usb->CyclePort();
        InterlockedExchange(&deviceGone_, 1);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    return status;
}

NTSTATUS CUsbStreamEngine::Restart() {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    WAVEFORMATEXTENSIBLE format = currentFormat_;
    EngineClient* active = nullptr;
    {
        SpinLockScope data(dataPathLock_);
        active = activeClient_;
        if (active != nullptr) format = active->format;
    }
    UCHAR alternateSetting = 0;
    NTSTATUS status = FindAltSetting(&format, &alternateSetting);
    if (NT_SUCCESS(status)) status = SelectAltSetting(alternateSetting, active);
    if (!NT_SUCCESS(status)) return status;
    ringRead_ = 0;
    ringWrite_ = 0;
    KeClearEvent(&wake_);
    const ULONG frame = GetCurrentFrame() + kRestartFrameDelay;
    {
        SpinLockScope submit(submitLock_);
        nextStartFrame_ = frame;
        explicitStartFrames_ = runExplicitStartFrames_;
        ResetPacing();
    }
    InterlockedExchange(&workerFlag_, static_cast<LONG>(WorkerRequest::None));
    return FillPipeline();
}

// The base selects the setting without a rate; the variants add theirs.
NTSTATUS CUsbStreamEngine::SelectAltSetting(ULONG alternateSetting, EngineClient* client) {
    if (alternateSetting > 0xFF || (alternateSetting != 0 && client == nullptr)) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status =
        SelectInterfaceSetting(static_cast<UCHAR>(alternateSetting), GetDirection() == kEngineDirectionCapture);
    CountStream(NT_SUCCESS(status) && alternateSetting != 0);
    return status;
}

NTSTATUS CUsbStreamEngine::OpenStream(EngineClient*, PULONG) { return STATUS_UNSUCCESSFUL; }

NTSTATUS CUsbStreamEngine::AbortPipe() {
    PAGED_CODE();
    const USBD_PIPE_HANDLE pipe = DataPipe();
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (pipe == nullptr || !usb) return STATUS_INVALID_DEVICE_STATE;
    _URB_PIPE_REQUEST request{};
    request.Hdr.Length = sizeof(request);
    request.Hdr.Function = URB_FUNCTION_ABORT_PIPE;
    request.PipeHandle = pipe;
    return usb->SubmitUrbSync(reinterpret_cast<PURB>(&request));
}

void CUsbStreamEngine::CountStream(bool selected) {
    if (selected == counted_) return;
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb) return;
    if (selected) usb->AddStream();
    else usb->RemoveStream();
    counted_ = selected;
}
