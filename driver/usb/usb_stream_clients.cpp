// The engine's clients: opening, preparing, starting, stopping, releasing and
// closing, and the arbitration that serves the highest priority. A later
// client goes in front of an earlier one of equal priority. Every operation
// holds the engine mutex (PASSIVE_LEVEL).
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/kernel/debug_print.h"

namespace {

// Frames between the current frame and the first request of a stream that
// resumes after a hand-over.
constexpr ULONG kResumeFrameDelay = 5;

bool AcceptableFormat(const WAVEFORMATEXTENSIBLE* format) {
    return format != nullptr && format->Format.nChannels <= CStreamEngine::kMaxChannels &&
           format->Format.nBlockAlign != 0;
}

constexpr struct {
    CUsbStreamEngine::OpenStep step;
    const char* name;
} kOpenStepNames[] = {
    {CUsbStreamEngine::OpenStep::Request, "the client's format and setting"},
    {CUsbStreamEngine::OpenStep::Buffers, "its requests and buffers"},
    {CUsbStreamEngine::OpenStep::ClockRate, "the clock's rate"},
    {CUsbStreamEngine::OpenStep::SelectInterface, "the select of its interface setting"},
    {CUsbStreamEngine::OpenStep::DataPipe, "the setting's data pipe"},
    {CUsbStreamEngine::OpenStep::RateRequest, "the rate request"},
    {CUsbStreamEngine::OpenStep::ChipRegisters, "the chip's stream registers"},
};

const char* OpenStepName(CUsbStreamEngine::OpenStep step) {
    for (const auto& row : kOpenStepNames)
        if (row.step == step) return row.name;
    return "an unnamed step";
}

}  // namespace

EngineClient* CUsbStreamEngine::NewClientRecord(ULONG priority, const WAVEFORMATEXTENSIBLE* format,
                                                ULONG milliseconds, ULONG inFlight) {
    auto* client = static_cast<EngineClient*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(EngineClient), usb_tags::kStreamEngine));
    if (client == nullptr) return nullptr;
    std::memset(client, 0, sizeof(*client));
    client->priority = priority;
    client->millisecondsPerRequest = milliseconds;
    client->requestsInFlight = inFlight;
    client->format = *format;
    client->direction = GetDirection();
    return client;
}

void CUsbStreamEngine::FreeClientRecord(EngineClient* client) {
    if (client->key != nullptr) UnregisterCallback(client->key);
    ExFreePoolWithTag(client, usb_tags::kStreamEngine);
}

bool CUsbStreamEngine::Park(EngineClient* client) {
    for (EngineClient*& slot : parked_) {
        if (slot != nullptr) continue;
        slot = client;
        return true;
    }
    return false;
}

EngineClient* CUsbStreamEngine::Unpark(PVOID key) {
    for (EngineClient*& slot : parked_) {
        if (slot == nullptr || slot->key != key) continue;
        EngineClient* client = slot;
        slot = nullptr;
        return client;
    }
    return nullptr;
}

NTSTATUS CUsbStreamEngine::OpenClient(ULONG priority, const WAVEFORMATEXTENSIBLE* format, ULONG milliseconds,
                                      ULONG inFlight, PCALLBACK_FUNCTION routine, PVOID context,
                                      EngineClient** client) {
    PAGED_CODE();
    if (client == nullptr || routine == nullptr || !AcceptableFormat(format)) return STATUS_INVALID_PARAMETER;
    *client = nullptr;
    KernelMutexScope lock(mutex_);
    if (!initialised_ || dataPath_ == nullptr) return STATUS_UNSUCCESSFUL;
    WAVEFORMATEXTENSIBLE lookup = *format;
    NTSTATUS status = FindFormat(&lookup.Format);
    if (!NT_SUCCESS(status)) return status;
    EngineClient* record = NewClientRecord(priority, format, milliseconds, inFlight);
    if (record == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    record->key = ExRegisterCallback(dataPath_, routine, context);
    if (record->key == nullptr || !NT_SUCCESS(AppendOpenClient(record))) {
        FreeClientRecord(record);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *client = record;
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::CloseClient(PVOID key) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    EngineClient* client = RemoveOpenClient(key);
    if (client == nullptr) client = Unpark(key);
    if (client == nullptr) return STATUS_UNSUCCESSFUL;
    FreeClientRecord(client);
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::ReopenFor(EngineClient* top, PULONG currentFrame) {
    failedStep_ = OpenStep::Request;
    const NTSTATUS status = OpenStream(top, currentFrame);
    if (!NT_SUCCESS(status)) {
        const WAVEFORMATEX& format = top->format.Format;
        DbgPrint("CUsbStreamEngine: interface %u: the open for %lu Hz, %u channels, %u bits failed at %s (%08lX)\n",
                 interfaceNumber_, format.nSamplesPerSec, format.nChannels, format.wBitsPerSample,
                 OpenStepName(failedStep_), static_cast<ULONG>(status));
        return status;
    }
    preparedClient_ = top;
    SetCurrentFormat(top->format);
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::PrepareClient(PVOID key, PULONG milliseconds, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    EngineClient* client = FindOpenClient(key);
    if (client == nullptr) return STATUS_INVALID_PARAMETER;
    if (!NT_SUCCESS(InsertPreparedClient(client))) return STATUS_INSUFFICIENT_RESOURCES;
    EngineClient* top = GetFirstPreparedClient();
    ULONG frame = 0;
    if (top != preparedClient_) {
        if (preparedClient_ != nullptr) {
            if (StateIs(StreamState::Running)) Halt();
            Close();
            preparedClient_ = nullptr;
        }
        const NTSTATUS status = ReopenFor(top, &frame);
        if (!NT_SUCCESS(status)) {
            RemovePreparedClient(key);
            // A client that was streaming before this one came must not be
            // left silent by its failure.
            ResumeStartedClient();
            return status;
        }
    }
    if (milliseconds != nullptr) *milliseconds = top->millisecondsPerRequest;
    if (currentFrame != nullptr) *currentFrame = frame;
    RemoveOpenClient(key);
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::ReleaseClient(PVOID key) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    EngineClient* client = RemovePreparedClient(key);
    if (client == nullptr) return STATUS_INVALID_PARAMETER;
    EngineClient* top = GetFirstPreparedClient();
    NTSTATUS status = STATUS_SUCCESS;
    if (top == nullptr) {
        if (StateIs(StreamState::Running)) Halt();
        Close();
        preparedClient_ = nullptr;
    } else if (top != preparedClient_) {
        if (StateIs(StreamState::Running)) Halt();
        Close();
        preparedClient_ = nullptr;
        status = ReopenFor(top, nullptr);
        if (!NT_SUCCESS(status)) {
            Close();
            preparedClient_ = top;
        }
    }
    // A higher priority that prepared and left (or failed to start) stopped
    // the stream of a client that is still started.
    if (NT_SUCCESS(status)) status = ResumeStartedClient();
    if (!NT_SUCCESS(AppendOpenClient(client)) && !Park(client)) {
        // Nowhere to keep it: the client still holds the record, so it is
        // not freed; the debug output names it.
        DbgPrint("CUsbStreamEngine: client %p kept without a list\n", client->key);
    }
    return status;
}

NTSTATUS CUsbStreamEngine::ResumeStartedClient() {
    EngineClient* started = GetFirstRunningClient();
    if (started == nullptr || StateIs(StreamState::Running)) return STATUS_SUCCESS;
    ULONG frame = 0;
    if (StateIs(StreamState::Closed)) {
        EngineClient* top = GetFirstPreparedClient();
        if (top == nullptr) return STATUS_SUCCESS;
        const NTSTATUS status = ReopenFor(top, &frame);
        if (!NT_SUCCESS(status)) return status;
    } else {
        frame = GetCurrentFrame();
    }
    const NTSTATUS status = RunFor(started, frame + kResumeFrameDelay);
    if (!NT_SUCCESS(status)) Close();
    return status;
}

NTSTATUS CUsbStreamEngine::RunFor(EngineClient* top, ULONG frame) {
    SetActiveClient(top);
    SetCurrentFormat(top->format);
    PublishFormatChange(top, true);
    return Run(frame, TRUE);
}

void CUsbStreamEngine::SetActiveFlag(EngineClient* client, BOOLEAN active) {
    SpinLockScope lock(dataPathLock_);
    client->active = active;
}

void CUsbStreamEngine::SetActiveClient(EngineClient* client) {
    SpinLockScope lock(dataPathLock_);
    activeClient_ = client;
}

void CUsbStreamEngine::SetCurrentFormat(const WAVEFORMATEXTENSIBLE& format) {
    SpinLockScope lock(dataPathLock_);
    currentFormat_ = format;
    m_CurrentWaveFormat = format;
}

NTSTATUS CUsbStreamEngine::Start(PVOID key, ULONG startFrame, PULONG milliseconds, IStreamProcessor* processor) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    if (StateIs(StreamState::Closed)) return STATUS_INVALID_PARAMETER;
    EngineClient* client = FindPreparedClient(key);
    if (client == nullptr) return STATUS_INVALID_PARAMETER;
    if (!NT_SUCCESS(InsertRunningClient(client))) return STATUS_INSUFFICIENT_RESOURCES;
    EngineClient* top = GetFirstRunningClient();
    if (top == activeClient_) {
        PublishFormatChange(top, false);
        SetActiveFlag(client, TRUE);
    } else {
        EngineClient* previous = activeClient_;
        const WAVEFORMATEXTENSIBLE previousFormat = currentFormat_;
        SetActiveClient(top);
        SetCurrentFormat(top->format);
        PublishFormatChange(top, true);
        SetActiveFlag(client, TRUE);
        const NTSTATUS status = Run(startFrame, TRUE);
        if (!NT_SUCCESS(status)) {
            Close();
            RemoveRunningClient(top->key);
            SetActiveFlag(client, FALSE);
            SetActiveClient(previous);
            if (previous != nullptr) {
                SetCurrentFormat(previousFormat);
                PublishFormatChange(previous, false);
            }
            return status;
        }
    }
    AddClientProcessor(client, processor);
    if (milliseconds != nullptr) *milliseconds = activeClient_->millisecondsPerRequest;
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::Stop(PVOID key, IStreamProcessor* processor) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    EngineClient* client = nullptr;
    {
        // Checked before anything changes, so a refused call leaves the
        // client started.
        EngineClient* listed = FindPreparedClient(key);
        if (processor != nullptr && listed != nullptr && listed->priority != 1 && listed->priority != 2)
            return STATUS_INVALID_PARAMETER;
    }
    client = RemoveRunningClient(key);
    if (client == nullptr) return STATUS_INVALID_PARAMETER;
    if (processor != nullptr) RemoveClientProcessor(client, processor);
    EngineClient* top = GetFirstRunningClient();
    if (top == nullptr) {
        Halt();
        SetActiveFlag(client, FALSE);
        SetActiveClient(nullptr);
        return STATUS_SUCCESS;
    }
    if (top == activeClient_) {
        SetActiveFlag(client, FALSE);
        return STATUS_SUCCESS;
    }
    Halt();
    SetActiveFlag(client, FALSE);
    Close();
    preparedClient_ = nullptr;
    SetActiveClient(top);
    ULONG frame = 0;
    NTSTATUS status = ReopenFor(top, &frame);
    if (!NT_SUCCESS(status)) {
        Close();
        return status;
    }
    PublishFormatChange(top, true);
    status = Run(frame + kResumeFrameDelay, TRUE);
    if (!NT_SUCCESS(status)) Close();
    return status;
}

// Render engines run a priority-1 client's processor after the units and a
// priority-2 client's before; capture engines the other way round.
void CUsbStreamEngine::AddClientProcessor(EngineClient* client, IStreamProcessor* processor) {
    if (processor == nullptr || (client->priority != 1 && client->priority != 2)) return;
    const bool pre = (client->priority == 2) == (GetDirection() == kEngineDirectionRender);
    if (pre) AddPreProcessor(processor);
    else AddPostProcessor(processor);
}

NTSTATUS CUsbStreamEngine::RemoveClientProcessor(EngineClient* client, IStreamProcessor* processor) {
    const bool pre = (client->priority == 2) == (GetDirection() == kEngineDirectionRender);
    return pre ? RemovePreProcessor(processor) : RemovePostProcessor(processor);
}

void CUsbStreamEngine::SetClientRequestsInFlight(EngineClient* client, ULONG requests) {
    SpinLockScope lock(dataPathLock_);
    client->requestsInFlight = requests;
}

NTSTATUS CUsbStreamEngine::CheckStreamRequest(const EngineClient* client, PUCHAR alternateSetting,
                                              PULONG packetsPerMs) {
    if (client == nullptr || !AcceptableFormat(&client->format) || client->format.Format.nSamplesPerSec == 0)
        return STATUS_INVALID_PARAMETER;
    WAVEFORMATEXTENSIBLE lookup = client->format;
    NTSTATUS status = FindFormat(&lookup.Format);
    if (NT_SUCCESS(status)) status = FindAltSetting(&client->format, alternateSetting);
    if (!NT_SUCCESS(status)) return status;
    const ULONG packets = GetPacketsPerMs(*alternateSetting);
    const ULONGLONG perRequest = ULONGLONG{packets} * client->millisecondsPerRequest;
    if (packets == 0 || perRequest == 0 || perRequest > kMaxPacketsPerRequest || client->requestsInFlight == 0)
        return STATUS_INVALID_PARAMETER;
    *packetsPerMs = packets;
    return STATUS_SUCCESS;
}
