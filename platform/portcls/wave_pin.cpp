#include "platform/portcls/wave_pin.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/io/irp.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/timer.h"
#include "platform/portcls/ks_dispatch.h"
#include "platform/portcls/unknown_base.h"

namespace portcls {
namespace {

bool InRange(const KSDATAFORMAT& format, const KSDATARANGE& range) {
    auto fits = [](const GUID& asked, const GUID& offered) { return offered == GUID_NULL || asked == offered; };
    return fits(format.MajorFormat, range.MajorFormat) && fits(format.SubFormat, range.SubFormat) &&
           fits(format.Specifier, range.Specifier);
}

class WavePin final : public UnknownBase, public IServiceSink, public FileContext {
public:
    WavePin(PortBase& port, FilterContext& filter, ULONG pinId, bool capture, const KSDATAFORMAT& format)
        : port_(port), filter_(filter), pinId_(pinId), capture_(capture),
          format_(reinterpret_cast<const UCHAR*>(&format), reinterpret_cast<const UCHAR*>(&format) + format.FormatSize) {
        port_.Unknown()->AddRef();
        ++filter_.PinInstances(pinId_);
    }

    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object, {{&IID_IUnknown, this}, {&IID_IServiceSink, this}});
    }

    NTSTATUS Start(const MiniportInUse& held, PKSDATAFORMAT format) {
        auto* miniport = static_cast<PMINIPORTWAVECYCLIC>(held.Miniport());
        NTSTATUS status = miniport->NewStream(&stream_, nullptr, NonPagedPool, pinId_, capture_, format, &dma_, &group_);
        if (!NT_SUCCESS(status)) return status;
        if (stream_ == nullptr || dma_ == nullptr || group_ == nullptr) return STATUS_UNSUCCESSFUL;
        ULONG framing = 0;
        stream_->SetNotificationFreq(10, &framing);
        return group_->AddMember(this);
    }

    NTSTATUS DeviceControl(PIRP irp) override {
        const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
        if (!port_.Initialized()) return CompleteKsRequest(irp, STATUS_DEVICE_REMOVED);
        if (code == IOCTL_KS_PROPERTY) {
            const MiniportInUse miniport(port_);
            if (!miniport) return CompleteKsRequest(irp, STATUS_DEVICE_REMOVED);
            ULONG_PTR information = 0;
            const NTSTATUS status = Property(miniport, irp, information);
            return CompleteKsRequest(irp, status, information);
        }
        if ((code == IOCTL_KS_WRITE_STREAM && !capture_) || (code == IOCTL_KS_READ_STREAM && capture_))
            return QueueStream(irp);
        return CompleteKsRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    }

    void Close() override {
        SetState(KSSTATE_STOP);
        PSERVICEGROUP group;
        PMINIPORTWAVECYCLICSTREAM stream;
        PDMACHANNEL dma;
        std::vector<PIRP> cancelled;
        {
            // A service already on its way sees no stream and does nothing.
            std::unique_lock guard(lock_);
            group = std::exchange(group_, nullptr);
            stream = std::exchange(stream_, nullptr);
            dma = std::exchange(dma_, nullptr);
            // Buffers queued while the pin never left STOP are still here;
            // those being cancelled leave by their routines, which must be
            // done with this pin before it goes.
            TakeClaimableLocked(cancelled);
            cancelDone_.wait(guard, [this] { return queue_.empty(); });
        }
        for (PIRP irp : cancelled) CompleteKsRequest(irp, STATUS_CANCELLED);
        if (group != nullptr) {
            group->RemoveMember(this);
            group->Release();
        }
        // The stopped stream's last timer DPC, or a service it queued, may
        // still be on the DPC queue; let them finish before the stream goes.
        KeFlushQueuedDpcs();
        if (stream != nullptr) stream->Release();
        if (dma != nullptr) dma->Release();
        --filter_.PinInstances(pinId_);
        port_.Unknown()->Release();
        Release();
    }

    // Runs after each Notify, on the DPC thread: the part of the cyclic
    // buffer the device has passed since the last time is refilled (render)
    // or handed to the client (capture).
    void RequestService() override {
        std::vector<PIRP> done;
        {
            std::lock_guard guard(lock_);
            ULONG position = 0;
            if (!StreamPosition(&position)) return;
            const ULONG passed = BytesSinceService(position);
            Move(lastPosition_, passed, done);
            lastPosition_ = position;
            playedBytes_ += passed;
        }
        for (PIRP irp : done) CompleteKsRequest(irp, STATUS_SUCCESS, sizeof(KSSTREAM_HEADER));
    }

private:
    NTSTATUS Property(const MiniportInUse& miniport, PIRP irp, ULONG_PTR& information) {
        const KsRequest request = RequestOf(irp);
        if (request.input == nullptr || request.inputLength < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
        KSPROPERTY property;
        std::memcpy(&property, request.input, sizeof(property));
        const bool get = (property.Flags & KSPROPERTY_TYPE_GET) != 0;
        const bool set = (property.Flags & KSPROPERTY_TYPE_SET) != 0;
        if (property.Set == KSPROPSETID_Connection && property.Id == KSPROPERTY_CONNECTION_STATE) {
            if (request.outputLength < sizeof(KSSTATE) || request.output == nullptr) return STATUS_BUFFER_TOO_SMALL;
            if (set) return SetState(*static_cast<PKSSTATE>(request.output));
            if (!get) return STATUS_INVALID_DEVICE_REQUEST;
            std::lock_guard guard(lock_);
            return AnswerValue(request, &state_, sizeof(state_), information);
        }
        if (property.Set == KSPROPSETID_Connection && property.Id == KSPROPERTY_CONNECTION_DATAFORMAT && get)
            return AnswerValue(request, format_.data(), static_cast<ULONG>(format_.size()), information);
        if (property.Set == KSPROPSETID_Audio && property.Id == KSPROPERTY_AUDIO_POSITION && get) {
            std::lock_guard guard(lock_);
            // The device moves on between services: the play offset is where
            // the stream is now.
            ULONG now = 0;
            const ULONG ahead = StreamPosition(&now) ? BytesSinceService(now) : 0;
            const KSAUDIO_POSITION position{playedBytes_ + ahead, writtenBytes_};
            return AnswerValue(request, &position, sizeof(position), information);
        }
        const PCAUTOMATION_TABLE* table = PinAt(miniport.Descriptor(), pinId_)->AutomationTable;
        return DispatchAutomationProperty(miniport, table, ULONG(-1), sizeof(KSPROPERTY), stream_, irp, information);
    }

    // The running stream's position in the cyclic buffer; false when there
    // is none. Caller holds lock_.
    bool StreamPosition(ULONG* position) {
        if (state_ != KSSTATE_RUN || stream_ == nullptr) return false;
        const ULONG size = dma_->BufferSize();
        if (size == 0 || !NT_SUCCESS(stream_->GetPosition(position))) return false;
        *position %= size;
        return true;
    }
    ULONG BytesSinceService(ULONG position) const {
        const ULONG size = dma_->BufferSize();
        return (position + size - lastPosition_) % size;
    }

    NTSTATUS QueueStream(PIRP irp) {
        const KsRequest request = RequestOf(irp);
        if (request.output == nullptr || request.outputLength < sizeof(KSSTREAM_HEADER))
            return CompleteKsRequest(irp, STATUS_INVALID_BUFFER_SIZE);
        auto* header = static_cast<PKSSTREAM_HEADER>(request.output);
        if (header->Size < sizeof(KSSTREAM_HEADER) || (header->Data == nullptr && header->FrameExtent != 0))
            return CompleteKsRequest(irp, STATUS_INVALID_PARAMETER);
        if (!capture_ && header->DataUsed > header->FrameExtent)
            return CompleteKsRequest(irp, STATUS_INVALID_PARAMETER);
        if (capture_) header->DataUsed = 0;
        IoMarkIrpPending(irp);
        // A paused pin may hold a buffer for ever: a cancel (CancelIo, the
        // requesting process ending) takes it out of the queue.
        irp->Tail.Overlay.DriverContext[0] = this;
        std::unique_lock guard(lock_);
        IoSetCancelRoutine(irp, &CancelQueued);
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
            guard.unlock();  // cancelled on its way in
            CompleteKsRequest(irp, STATUS_CANCELLED);
            return STATUS_PENDING;
        }
        queue_.push_back(irp);
        return STATUS_PENDING;
    }

    // A queued buffer's cancel routine, entered with the cancel spin lock
    // held. The buffer is still queued: whoever else takes buffers out
    // leaves those whose cancel routine is on its way (ClaimLocked).
    static VOID CancelQueued(PDEVICE_OBJECT, PIRP irp) {
        IoReleaseCancelSpinLock(irp->CancelIrql);
        auto* pin = static_cast<WavePin*>(irp->Tail.Overlay.DriverContext[0]);
        {
            std::lock_guard guard(pin->lock_);
            auto found = std::find(pin->queue_.begin(), pin->queue_.end(), irp);
            if (found == pin->queue_.begin()) pin->headOffset_ = 0;
            if (found != pin->queue_.end()) pin->queue_.erase(found);
            pin->cancelDone_.notify_all();
        }
        CompleteKsRequest(irp, STATUS_CANCELLED);
    }

    // True when the caller may take `irp` out of the queue and complete it;
    // false when its cancel routine runs and will. Caller holds lock_.
    static bool ClaimLocked(PIRP irp) { return IoSetCancelRoutine(irp, nullptr) != nullptr; }

    // Takes every buffer it can claim out of the queue into `taken`; those
    // being cancelled stay for their routines. Caller holds lock_.
    void TakeClaimableLocked(std::vector<PIRP>& taken) {
        std::deque<PIRP> kept;
        for (PIRP irp : queue_) {
            if (ClaimLocked(irp)) taken.push_back(irp);
            else kept.push_back(irp);
        }
        queue_.swap(kept);
        headOffset_ = 0;
    }

    // Moves `count` bytes between the cyclic buffer at `offset` and the
    // queued client buffers, wrapping at the buffer's end.
    void Move(ULONG offset, ULONG count, std::vector<PIRP>& done) {
        const ULONG size = dma_->BufferSize();
        auto* cyclic = static_cast<UCHAR*>(dma_->SystemAddress());
        while (count != 0) {
            const ULONG piece = std::min(count, size - offset);
            ULONG moved = 0;
            while (moved < piece && !queue_.empty()) {
                auto* header = static_cast<PKSSTREAM_HEADER>(queue_.front()->UserBuffer);
                auto* client = static_cast<UCHAR*>(header->Data);
                const ULONG left = capture_ ? header->FrameExtent - header->DataUsed : header->DataUsed - headOffset_;
                const ULONG take = std::min(piece - moved, left);
                if (capture_) {
                    dma_->CopyFrom(client + header->DataUsed, cyclic + offset + moved, take);
                    header->DataUsed += take;
                } else {
                    dma_->CopyTo(cyclic + offset + moved, client + headOffset_, take);
                    headOffset_ += take;
                    writtenBytes_ += take;
                }
                moved += take;
                if (take == left) {
                    // A head being cancelled leaves through its routine.
                    if (!ClaimLocked(queue_.front())) break;
                    done.push_back(queue_.front());
                    queue_.pop_front();
                    headOffset_ = 0;
                }
            }
            if (moved < piece && !capture_) stream_->Silence(cyclic + offset + moved, piece - moved);
            count -= piece;
            offset = (offset + piece) % size;
        }
    }

    // Steps one state at a time, as the stream expects. Entering RUN for the
    // first time fills the whole cyclic buffer for a render stream; the pin
    // counts as running while its stream enters RUN, and while it leaves
    // RUN, so the last service before the pause refills up to the position
    // where the stream stopped. The
    // stream changes state without lock_: leaving RUN it may wait for its
    // engine's DPCs, and a service DPC of this pin may be among them.
    NTSTATUS SetState(KSSTATE target) {
        std::lock_guard stateGuard(stateLock_);
        std::vector<PIRP> done;
        std::vector<PIRP> cancelled;
        NTSTATUS status = STATUS_SUCCESS;
        for (;;) {
            KSSTATE next;
            PMINIPORTWAVECYCLICSTREAM stream;
            {
                std::lock_guard guard(lock_);
                if (state_ == target || stream_ == nullptr) break;
                next = static_cast<KSSTATE>(state_ < target ? state_ + 1 : state_ - 1);
                if (next == KSSTATE_RUN && !primed_ && !capture_) {
                    Move(0, dma_->BufferSize(), done);
                    primed_ = true;
                }
                stream = stream_;
                // Services count from the stream's first record on, which
                // may come before its SetState returns: one that found the
                // pin still paused would leave what was played meanwhile
                // unrefilled, a lap of it if this thread is held up for as
                // long as the buffer lasts.
                if (next == KSSTATE_RUN) state_ = KSSTATE_RUN;
            }
            status = stream->SetState(next);
            if (!NT_SUCCESS(status)) {
                std::lock_guard guard(lock_);
                if (next == KSSTATE_RUN) state_ = KSSTATE_PAUSE;
                break;
            }
            std::lock_guard guard(lock_);
            state_ = next;
            if (state_ == KSSTATE_STOP) {
                primed_ = false;
                lastPosition_ = 0;
                TakeClaimableLocked(cancelled);
            }
        }
        for (PIRP irp : done) CompleteKsRequest(irp, STATUS_SUCCESS, sizeof(KSSTREAM_HEADER));
        for (PIRP irp : cancelled) CompleteKsRequest(irp, STATUS_CANCELLED);
        return status;
    }

    PortBase& port_;
    FilterContext& filter_;
    ULONG pinId_;
    bool capture_;
    std::vector<UCHAR> format_;
    PMINIPORTWAVECYCLICSTREAM stream_ = nullptr;
    PDMACHANNEL dma_ = nullptr;
    PSERVICEGROUP group_ = nullptr;
    std::mutex stateLock_;  // one state change at a time
    std::mutex lock_;
    std::condition_variable cancelDone_;  // a cancel routine left the queue
    KSSTATE state_ = KSSTATE_STOP;
    bool primed_ = false;
    ULONG lastPosition_ = 0;
    ULONG headOffset_ = 0;
    ULONGLONG playedBytes_ = 0;
    ULONGLONG writtenBytes_ = 0;
    std::deque<PIRP> queue_;
};

}  // namespace

NTSTATUS CreateWavePin(PortBase& port, FilterContext& filter, const MiniportInUse& miniport,
                       const KSPIN_CONNECT& connect, PKSDATAFORMAT format, PFILE_OBJECT file, PVOID* context) {
    PAGED_CODE();
    (void)file;
    const PCFILTER_DESCRIPTOR& descriptor = miniport.Descriptor();
    if (connect.PinId >= descriptor.PinCount) return STATUS_INVALID_PARAMETER;
    const PCPIN_DESCRIPTOR& pin = *PinAt(descriptor, connect.PinId);
    const KSPIN_DESCRIPTOR& ks = pin.KsPinDescriptor;
    if (ks.Communication != KSPIN_COMMUNICATION_SINK && ks.Communication != KSPIN_COMMUNICATION_BOTH)
        return STATUS_INVALID_DEVICE_REQUEST;  // bridge pins are not instantiated
    if (filter.PinInstances(connect.PinId) >= pin.MaxFilterInstanceCount) return STATUS_INSUFFICIENT_RESOURCES;
    bool matched = false;
    for (ULONG i = 0; i < ks.DataRangesCount && !matched; ++i) matched = InRange(*format, *ks.DataRanges[i]);
    if (!matched) return STATUS_NO_MATCH;
    auto* pinContext = new WavePin(port, filter, connect.PinId, ks.DataFlow == KSPIN_DATAFLOW_OUT, *format);
    NTSTATUS status = pinContext->Start(miniport, format);
    // A subdevice unregistered while its miniport made the stream leaves a
    // pin no request could reach: it goes at once.
    if (NT_SUCCESS(status) && !port.Initialized()) status = STATUS_DEVICE_REMOVED;
    if (!NT_SUCCESS(status)) {
        pinContext->Close();
        return status;
    }
    *context = static_cast<FileContext*>(pinContext);
    return STATUS_SUCCESS;
}

}  // namespace portcls
